/*
 * Keeps one shared controller that builds a window-modal notice the first time it is shown and
 * reuses that dialog afterwards. Each showing refills the link and both messages before the dialog
 * opens, so a changed brand flag takes effect then, while the icon is read only when the sheet is
 * built. The labels are children of the dialog and live just as long as it does.
 */
#include "widgets/VPTimeMachineController.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "common/text/KVLocalizedString.h"

namespace {

// The static is made on first use, starts out null and is destroyed at program exit.
std::unique_ptr<VPTimeMachineController>& current() {
  static std::unique_ptr<VPTimeMachineController> controller;
  return controller;
}

// The texts are written for the first brand; for the other one the product name and the account
// name are swapped. Both replacements match exact, case-sensitive phrases, so a reworded message
// has to keep those phrases whole.
QString forBrand(QString text, bool firstBrand) {
  if (firstBrand) return text;
  return text.replace(QStringLiteral("Diviviz era Zid"), QStringLiteral("Darudor oru Var"))
      .replace(QStringLiteral("Vudizuv account"), QStringLiteral("Derivud account"));
}

}  // namespace

// The new controller is made before the old one is destroyed, and the old one takes its sheet with
// it. References and pointers from earlier calls are invalid afterwards.
VPTimeMachineController& VPTimeMachineController::sharedTimeMachineController(const QVariantList& objects) {
  current() = std::make_unique<VPTimeMachineController>(objects);
  return *current();
}

VPTimeMachineController* VPTimeMachineController::sharedController() { return current().get(); }

// A missing entry reads as an invalid variant, so a short list gives an empty icon path and a flag
// of false, not the member's default of true.
VPTimeMachineController::VPTimeMachineController(const QVariantList& objects)
    : icon_(objects.value(0).toString()), isVudizuvApplication_(objects.value(1).toBool()) {}

VPTimeMachineController::~VPTimeMachineController() {
  // The shared controller is destroyed when the program ends, after the application object: a
  // sheet still open then must be left alone, as deleting it without its application crashes.
  if (QCoreApplication::instance()) delete timeMachineMsgWindow_.data();
}

QString VPTimeMachineController::firstMessage(bool firstBrand) {
  // The run of 35 blanks leaves room for the link laid over it.
  return forBrand(QStringLiteral("Diviviz era Zid can now backup the Time Machine data to your online account. "
                                 "This is to provide an additional protection to your Mac, including system files, "
                                 "applications, accounts, preferences, music, photos, movies, and documents. You can "
                                 "recover your Mac / data directly by downloading the Time Machine folder from your "
                                 "Vudizuv account. You can also request a drive to be shipped to you via our") +
                      QString(35, QLatin1Char(' ')) + QStringLiteral("containing Time Machine data."),
                  firstBrand);
}

QString VPTimeMachineController::secondMessage(bool firstBrand) {
  return forBrand(QStringLiteral("The Time Machine folder in your Vudizuv account will be in sync with your Time "
                                 "Machine data. This means, data removed from your local Time Machine folder will "
                                 "also be removed from the online account. This is necessary to maintain the "
                                 "integrity of the Time Machine folder data and to insure that the folder size will "
                                 "not grow out of control."),
                  firstBrand);
}

void VPTimeMachineController::loadNib() {
  if (!isNibLoaded_) {
    // The parent is null when no window is active; the destructor then is what deletes the dialog.
    auto* dialog = new QDialog(QApplication::activeWindow());
    dialog->setWindowModality(Qt::WindowModal);
    iconView_ = new QLabel(dialog);
    iconView_->setPixmap(QPixmap(icon_));
    timeMachineMessage1_ = new QLabel(dialog);
    timeMachineMessage2_ = new QLabel(dialog);
    timeMachineDashmoor_ = new QLabel(dialog);
    for (QLabel* label : {timeMachineMessage1_, timeMachineMessage2_}) label->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    // With the dialog as context, the connection ends when the dialog is deleted.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this] { timeMachineOK(); });
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(iconView_);
    layout->addWidget(timeMachineMessage1_);
    layout->addWidget(timeMachineDashmoor_);
    layout->addWidget(timeMachineMessage2_);
    layout->addWidget(buttons);
    timeMachineMsgWindow_ = dialog;
    isNibLoaded_ = true;
  }
  setHyperlinkWithTextField();
  setMessages();
  // Returns at once: the caller goes on while the sheet is still up, and the OK button closes it
  // later.
  timeMachineMsgWindow_->open();
}

void VPTimeMachineController::setMessages() {
  // Before the sheet is built there is nothing to fill; loadNib picks up the current flag when it
  // runs.
  if (!timeMachineMessage1_) return;
  timeMachineMessage1_->setText(firstMessage(isVudizuvApplication_));
  timeMachineMessage2_->setText(secondMessage(isVudizuvApplication_));
}

void VPTimeMachineController::setHyperlinkWithTextField() {
  if (!timeMachineDashmoor_) return;
  const QString link = localizedString(QStringLiteral("TimeMachineInfoLink"));
  timeMachineDashmoor_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // The label opens a clicked link itself instead of emitting linkActivated.
  timeMachineDashmoor_->setOpenExternalLinks(true);
  QFont font = timeMachineDashmoor_->font();
  font.setPointSize(12);
  timeMachineDashmoor_->setFont(font);
  // The address lands inside a quoted attribute, where a bare quote or ampersand would break the
  // markup, hence the escaping.
  timeMachineDashmoor_->setText(
      QStringLiteral("<a href=\"%1\" style=\"color: blue\">Dashmoor program</a>").arg(link.toHtmlEscaped()));
}

void VPTimeMachineController::timeMachineOK() {
  if (timeMachineMsgWindow_) timeMachineMsgWindow_->close();
}

QDialog* VPTimeMachineController::window() const { return timeMachineMsgWindow_.data(); }

// Index 0 is the first message and every other index the second; the answer is empty until the
// sheet is built.
QString VPTimeMachineController::messageText(int index) const {
  QLabel* label = index == 0 ? timeMachineMessage1_ : timeMachineMessage2_;
  return label ? label->text() : QString();
}

// Gives the whole rich text with its anchor markup, not just the visible words.
QString VPTimeMachineController::linkText() const {
  return timeMachineDashmoor_ ? timeMachineDashmoor_->text() : QString();
}
