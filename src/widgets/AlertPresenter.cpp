#include "widgets/AlertPresenter.h"

#include "platform/MainThread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>

namespace widgets {
namespace {

QMessageBox::Icon iconFor(platform::AlertRequest::Style style) {
  switch (style) {
    case platform::AlertRequest::Style::Informational:
      return QMessageBox::Information;
    case platform::AlertRequest::Style::Warning:
      return QMessageBox::Warning;
    case platform::AlertRequest::Style::Critical:
      return QMessageBox::Critical;
  }
  return QMessageBox::Warning;
}

// The visible window an alert belongs to: the request's window, or for a sheet without one the
// window in front.
QWidget* parentWindow(const platform::AlertRequest& request) {
  QWidget* window = nullptr;
  if (auto* widget = qobject_cast<QWidget*>(request.window)) window = widget->window();
  if (!window && request.sheet) window = QApplication::activeWindow();
  if (window && !window->isVisible()) window = nullptr;
  return window;
}

// The window manager draws the title in the box's title bar, in a bold face and beside its own
// buttons (the window menu, minimise, maximise and close), and cuts a title that does not fit. The
// box is made as wide as that takes: a spacer across the foot of its layout, added last (the box
// lays itself out afresh whenever its texts or its check box change), makes its least width.
void fitTitle(QMessageBox* box, const QString& title) {
  QFont face = box->font();
  face.setBold(true);
  const QFontMetrics metrics(face);
  // Seven lines' heights: four square buttons with their gaps, and the bar's margins.
  const int width = metrics.horizontalAdvance(title) * 6 / 5 + 7 * metrics.height();
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

int showMessageBox(const platform::AlertRequest& request) {
  QWidget* parent = parentWindow(request);
  QPointer<QMessageBox> box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("alert"));
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  box->setWindowModality(request.sheet && parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->setIcon(iconFor(request.style));
  const QString title = request.title.isEmpty() ? QApplication::applicationDisplayName() : request.title;
  box->setWindowTitle(title);
  if (request.title.isEmpty()) {
    box->setText(request.text);
  } else {
    box->setText(request.title);
    box->setInformativeText(request.text);
  }
  const int safe = platform::safeButtonIndex(request);
  QList<QPushButton*> buttons;
  for (int i = 0; i < request.buttons.size(); ++i) {
    QMessageBox::ButtonRole role = QMessageBox::ActionRole;
    if (i == 0)
      role = QMessageBox::AcceptRole;
    else if (i == safe)
      role = QMessageBox::RejectRole;
    buttons << box->addButton(request.buttons.at(i), role);
  }
  // Return presses the default button: the first one, unless the asker named the answer that
  // changes nothing (a question that deletes, quits or cancels), which then is the default, so a
  // hasty Return never deletes or ends anything.
  box->setDefaultButton(buttons.at(request.safeButton >= 0 ? safe : 0));
  // Escape (and the window's close button) take the answer that changes nothing when the asker
  // named one, or the only button.
  if (request.safeButton >= 0 || buttons.size() == 1) box->setEscapeButton(buttons.at(safe));
  if (!request.checkBoxText.isEmpty()) {
    auto* check = new QCheckBox(request.checkBoxText, box);
    check->setObjectName(QStringLiteral("alertCheckBox"));
    box->setCheckBox(check);
  }
  fitTitle(box, title);
  box->exec();
  if (!box) return platform::kAlertFirstButtonReturn + safe;  // its window went away meanwhile
  if (request.checkBoxChecked && box->checkBox()) *request.checkBoxChecked = box->checkBox()->isChecked();
  const int index = buttons.indexOf(qobject_cast<QPushButton*>(box->clickedButton()));
  delete box.data();
  return platform::kAlertFirstButtonReturn + (index >= 0 ? index : safe);
}

}  // namespace

bool canShowWindows() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  return QGuiApplication::platformName() != QLatin1String("minimal");
}

int presentAlert(const platform::AlertRequest& request) {
  if (!canShowWindows()) return platform::answerWithoutDisplay(request);
  int answer = request.kind == platform::AlertRequest::Kind::Modal ? platform::kModalResponseCancel
                                                                   : platform::kAlertFirstButtonReturn;
  platform::runOnMainThreadAndWait([&] {
    if (request.kind == platform::AlertRequest::Kind::Modal) {
      if (request.present) answer = request.present();
      return;
    }
    answer = showMessageBox(request);
  });
  return answer;
}

void installAlertPresenter() { platform::setAlertPresenter(&presentAlert); }

}  // namespace widgets
