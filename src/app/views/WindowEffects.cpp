#include "app/views/WindowEffects.h"

#include "common/logs/KVBackupProgressLogger.h"
#include "platform/ClockTimer.h"

#include <QGraphicsOpacityEffect>

#include <functional>
#include <memory>

namespace windoweffects {
namespace {

struct Steps {
  QPointer<QWidget> target;
  int count;
  qint64 intervalMs;
  std::function<void(QWidget*, int)> step;
  std::function<void(QWidget*)> done;
};

// Runs step `index` and schedules the next one; the pending timer holds the steps, so nothing
// outlives the last one, and a window that goes away ends them.
void runFrom(const std::shared_ptr<Steps>& steps, int index) {
  if (!steps->target) return;
  if (index >= steps->count) {
    if (steps->done) steps->done(steps->target);
    return;
  }
  steps->step(steps->target, index);
  platform::ClockTimer::singleShot(steps->intervalMs, steps->target, [steps, index] { runFrom(steps, index + 1); });
}

// Runs `step` for 0, 1, ... `count` - 1, one step per `intervalMs`, the first at once.
void runSteps(QWidget* window, int count, qint64 intervalMs, std::function<void(QWidget*, int)> step,
              std::function<void(QWidget*)> done = {}) {
  runFrom(std::make_shared<Steps>(Steps{window, count, intervalMs, std::move(step), std::move(done)}), 0);
}

}  // namespace

void animateView(QWidget* view, bool shouldHide) {
  if (!view) return;
  auto* effect = new QGraphicsOpacityEffect(view);
  effect->setOpacity(shouldHide ? 1.0 : 0.0);
  view->setGraphicsEffect(effect);  // replaces (and deletes) a running fade's effect
  if (!shouldHide) view->show();
  constexpr int kSteps = 10;
  runSteps(
      view, kSteps, kFadeStepMs,
      [shouldHide](QWidget* v, int index) {
        if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(v->graphicsEffect())) {
          const double done = double(index + 1) / kSteps;
          e->setOpacity(shouldHide ? 1.0 - done : done);
        }
      },
      [shouldHide](QWidget* v) {
        v->setGraphicsEffect(nullptr);
        if (shouldHide) v->hide();
      });
}

void gradualFadeLoginWindow(QWidget* window) {
  if (!window) return;
  runSteps(window, 9, kFadeStepMs, [](QWidget* w, int i) { w->setWindowOpacity((10 - i) / 10.0); });
}

void animateWindowForInvalidLogin(QWidget* window) {
  if (!window) return;
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(
      QStringLiteral("Start of animateWindowForInvalidLogin:  "), false);
  const QPoint start = window->pos();
  // Even steps: 10 right of the start; odd steps: 30 left of it.
  runSteps(
      window, 6, kShakeStepMs / 2, [start](QWidget* w, int i) { w->move(start + QPoint(i % 2 == 0 ? 10 : -30, 0)); },
      [start](QWidget* w) {
        w->move(start);
        KVBackupProgressLogger::progressLogger().logInteractiveTrace(
            QStringLiteral("Exit of animateWindowForInvalidLogin:  "), false);
      });
}

}  // namespace windoweffects
