/*
 * Fades windows in and out by changing their opacity on a repeating timer, and can switch a
 * window's stacking level while it is faded out. Starting a fade puts an entry in a map shared by
 * the whole file; each tick looks the entry up, moves its opacity one step and removes it at the
 * end. A level change runs as two fades, out and then in, with the flags changed between them.
 */
#include "widgets/WindowFade.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <limits>
#include <unordered_map>

namespace widgets {
namespace {

constexpr int kStepMilliseconds = 100;
constexpr double kStepSeconds = 0.1;

struct Fade {
  FadeState state;
  QTimer* timer = nullptr;
  QMetaObject::Connection watch;  // ends the fade when the window is destroyed
};

// Keyed by the window; an entry lives exactly as long as its fade runs.
std::unordered_map<const QWidget*, Fade>& pendingFades() {
  static std::unordered_map<const QWidget*, Fade> fades;
  return fades;
}

// Does nothing for a window without a fade. The pointer serves only as a key, so the call also
// works while the window is being destroyed.
void endFade(const QWidget* window) {
  auto& fades = pendingFades();
  const auto found = fades.find(window);
  if (found == fades.end()) return;
  found->second.timer->stop();
  // A step running inside this timer's own timeout can get here, so deleting the timer at once
  // would destroy it during its signal.
  found->second.timer->deleteLater();
  QObject::disconnect(found->second.watch);
  fades.erase(found);
}

void startFade(QWidget* window, const FadeState& state) {
  // Replaces a running fade, so a window never has two timers.
  endFade(window);
  Fade fade;
  fade.state = state;
  fade.timer = new QTimer;
  fade.timer->setInterval(kStepMilliseconds);
  const bool in = state.fadingIn;
  QObject::connect(fade.timer, &QTimer::timeout, fade.timer, [window, in] {
    if (in)
      fadeInOneStep(window);
    else
      fadeOutOneStep(window);
  });
  fade.watch = QObject::connect(window, &QObject::destroyed, [window] { endFade(window); });
  fade.timer->start();
  pendingFades()[window] = fade;
}

}  // namespace

WindowLevel windowLevel(const QWidget* window) {
  return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? WindowLevel::Floating : WindowLevel::Normal;
}

void setWindowLevel(QWidget* window, WindowLevel level) {
  if (windowLevel(window) == level) return;
  const bool shown = window->isVisible();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, level == WindowLevel::Floating);
  if (shown) window->show();  // changing the flags hides a window
}

// Opacity change per tick: 0.4 seconds gives 1 / (0.4 / 0.1) = 0.25, four ticks. The infinite step
// passes either limit on the first tick.
double fadeStepSize(double seconds) {
  // A fade without time takes one step.
  return seconds > 0 ? 1.0 / (seconds / kStepSeconds) : std::numeric_limits<double>::infinity();
}

void fadeInWithDuration(QWidget* window, double seconds) {
  window->setWindowOpacity(0.0);
  window->show();
  window->raise();
  startFade(window, {true, fadeStepSize(seconds), 0.0, std::nullopt});
}

void fadeOutWithDuration(QWidget* window, double seconds) {
  window->setWindowOpacity(1.0);
  startFade(window, {false, fadeStepSize(seconds), 1.0, std::nullopt});
}

// Each half gets half the time: 0.8 seconds means 0.4 out and 0.4 in, both with step 0.25.
void fadeToLevel(QWidget* window, WindowLevel level, double seconds) {
  window->setWindowOpacity(1.0);
  startFade(window, {false, fadeStepSize(seconds * 0.5), 1.0, level});
}

void fadeInOneStep(QWidget* window) {
  auto& fades = pendingFades();
  const auto found = fades.find(window);
  if (found == fades.end() || !found->second.state.fadingIn) return;
  const double opacity = found->second.state.opacity + found->second.state.stepSize;
  if (opacity >= 1.0) {
    endFade(window);
    window->setWindowOpacity(1.0);
  } else {
    found->second.state.opacity = opacity;
    window->setWindowOpacity(opacity);
  }
}

void fadeOutOneStep(QWidget* window) {
  auto& fades = pendingFades();
  const auto found = fades.find(window);
  if (found == fades.end() || found->second.state.fadingIn) return;
  // A copy, because endFade erases the entry that `found` points to.
  const FadeState state = found->second.state;
  const double opacity = state.opacity - state.stepSize;
  if (opacity > 0.0) {
    found->second.state.opacity = opacity;
    window->setWindowOpacity(opacity);
    return;
  }
  endFade(window);
  if (state.newLevel) {
    startFade(window, {true, state.stepSize, 0.0, state.newLevel});
    setWindowLevel(window, *state.newLevel);
    window->setWindowOpacity(0.0);
  } else {
    window->hide();
    // Restored after hiding, so a later plain show() is not invisible.
    window->setWindowOpacity(1.0);
  }
}

std::optional<FadeState> pendingFade(const QWidget* window) {
  const auto found = pendingFades().find(window);
  if (found == pendingFades().end()) return std::nullopt;
  return found->second.state;
}

int pendingFadeCount() { return int(pendingFades().size()); }

}  // namespace widgets
