#pragma once
// Fades of a top-level window's opacity, driven by a 0.1-second timer of the main event loop (so
// they go on while a modal dialog runs). A window has at most one fade: starting one stops the
// running one. A window destroyed during a fade ends it.
#include <optional>

class QWidget;

namespace widgets {

// Window levels: normal windows, and floating ones that stay above them.
enum class WindowLevel { Normal, Floating };

WindowLevel windowLevel(const QWidget* window);
// Moves the window to `level`; a shown window stays shown.
void setWindowLevel(QWidget* window, WindowLevel level);

// From opacity 0, shown and raised, up to 1 over `seconds`.
void fadeInWithDuration(QWidget* window, double seconds);
// From opacity 1 down to 0 over `seconds`; then hidden, its opacity back at 1.
void fadeOutWithDuration(QWidget* window, double seconds);
// Out over half of `seconds`, to `level`, and back in over the other half.
void fadeToLevel(QWidget* window, WindowLevel level, double seconds);

// One step of the window's fade (what its timer does every 0.1 seconds); nothing without one.
void fadeInOneStep(QWidget* window);
void fadeOutOneStep(QWidget* window);

// The opacity change per step of a fade over `seconds`.
double fadeStepSize(double seconds);

// A running fade as its registry entry holds it. The opacity is kept here exactly, as the window
// itself keeps it only in steps of 1/255.
struct FadeState {
  bool fadingIn = false;
  double stepSize = 0.0;
  double opacity = 0.0;
  std::optional<WindowLevel> newLevel;
};
std::optional<FadeState> pendingFade(const QWidget* window);
int pendingFadeCount();

}  // namespace widgets
