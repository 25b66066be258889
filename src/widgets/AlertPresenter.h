#pragma once
// The presenter of the programs with windows: every alert becomes a QMessageBox and every modal
// session runs its own dialog, on the main thread even when a worker asks, and the asker waits for
// the answer. A sheet is window-modal on its window; any other alert is application-modal.
//
// Where no window can be shown (no widget application, or the "minimal" platform a program is
// started on before the desktop is there) the question is never answered with a button that
// deletes, quits or cancels: `platform::answerWithoutDisplay` takes the safe answer and logs it.
#include "platform/Alerts.h"

namespace widgets {

// Installs the presenter for this program; call once after the application object exists.
void installAlertPresenter();

// Whether this program can show a window to a person.
bool canShowWindows();

// Shows `request` and waits for the answer (the presenter itself).
int presentAlert(const platform::AlertRequest& request);

}  // namespace widgets
