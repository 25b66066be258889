#pragma once
// Every question a window asks the user goes through this one function family: alerts (a
// title, a text and buttons) and modal sessions (a dialog run until it is answered).
//
// Every program installs a presenter at start-up: the programs with windows one that shows real
// windows (QMessageBox, QDialog), a program without windows `answerWithoutDisplay`. Unit tests
// install a responder, which answers instead and sees every request, so no unit test blocks on a
// dialog. Without either, a request is answered as `answerWithoutDisplay` answers it.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// Answers as the platform reports them: the first button is 1000, the second 1001, ...
inline constexpr int kAlertFirstButtonReturn = 1000;
inline constexpr int kAlertSecondButtonReturn = 1001;
inline constexpr int kAlertThirdButtonReturn = 1002;
// Modal sessions end with one of these unless the dialog gives its own code.
inline constexpr int kModalResponseOK = 1;
inline constexpr int kModalResponseCancel = 0;

struct AlertRequest {
  enum class Kind { Alert, Modal };
  enum class Style { Informational, Warning, Critical };
  Kind kind = Kind::Alert;
  Style style = Style::Warning;
  QString title;        // the alert's message text, or the modal session's name
  QString text;         // the informative text
  QStringList buttons;  // "OK" when empty
  // The index of the button that changes nothing (keeps the files, the run, the program going):
  // the default button (the one Return presses), the answer taken when no one can be asked, and
  // the one Escape presses. Every question that deletes, quits or cancels names it. -1: the
  // first button, which is then the default.
  int safeButton = -1;
  // A box under the text (e.g. "Apply to all"), unticked at first; its state when the question
  // was answered goes to `checkBoxChecked` (a responder sets it as the person would).
  QString checkBoxText;
  bool* checkBoxChecked = nullptr;
  bool sheet = false;         // attached to a window rather than application-modal
  QObject* window = nullptr;  // the parent window of a sheet or session, when there is one
  // A modal session's own dialog, run by the presenter (set by runModalSession).
  std::function<int()> present;
};

using AlertHandler = std::function<int(const AlertRequest&)>;

// Shows an alert and returns kAlertFirstButtonReturn + the index of the chosen button.
int runAlert(const AlertRequest& request);
int runAlert(const QString& title, const QString& text, const QStringList& buttons = {},
             AlertRequest::Style style = AlertRequest::Style::Warning);

// Runs a modal session. `present` shows the real dialog and returns its code; a responder, when
// installed, answers instead.
int runModalSession(const AlertRequest& request, const std::function<int()>& present);

// The answer when no one can be asked (no display): the safe button of an alert (its index as a
// return code), Cancel for a modal session. The question is logged with the answer taken.
int answerWithoutDisplay(const AlertRequest& request);
// The index of the button `answerWithoutDisplay` takes.
int safeButtonIndex(const AlertRequest& request);

void setAlertPresenter(AlertHandler presenter);
bool hasAlertPresenter();
// Installed by tests; an empty handler removes it. Takes precedence over the presenter.
void setAlertResponder(AlertHandler responder);

}  // namespace platform
