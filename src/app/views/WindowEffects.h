#pragma once
// The login window's two effects, driven by timers that follow platform::Clock, so the main
// thread never sleeps: a gradual fade (opacity 1.0, 0.9, ... 0.2) and the shake after an invalid
// log-in (three times 10 points right of the start, then 30 left of it, a second apart, then back).
#include <QPointer>
#include <QWidget>

namespace windoweffects {

inline constexpr qint64 kFadeStepMs = 20;
inline constexpr qint64 kShakeStepMs = 1000;

void gradualFadeLoginWindow(QWidget* window);
// Fades a view inside a window in (shown, opacity 0 up to 1) or out (down to 0, then hidden),
// in ten steps of kFadeStepMs.
void animateView(QWidget* view, bool shouldHide);
void animateWindowForInvalidLogin(QWidget* window);

}  // namespace windoweffects
