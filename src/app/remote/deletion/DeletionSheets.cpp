/*
 * Builds the progress sheet and the confirmation list on first use and keeps both for later
 * deletions on the same window. The two open calls go through build(), which makes both sheets
 * together, so the close calls only hide them. A button does nothing to its sheet by itself: the
 * click goes out through Actions, and the owner answers with a close call. deletionAlert stands
 * apart from the sheets and hands back the user's answer.
 */
#include "app/remote/deletion/DeletionSheets.h"

#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Title, text and buttons pass through localizedString here, so callers hand in the untranslated
// text. Compare the result with platform::kAlertFirstButtonReturn to recognise the first button.
int deletionAlert(const QString& message, const QStringList& buttons, bool sheet) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(message);
  for (const QString& button : buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons)
    request.buttons << localizedString(button);
  request.sheet = sheet;
  return platform::runAlert(request);
}

DeletionSheets::DeletionSheets(Actions actions) : actions_(std::move(actions)) {}

// The sheets are children of the main window, which may have deleted them already; the QPointers
// are null then and delete does nothing. Without an application object, widgets must not be
// touched any more.
DeletionSheets::~DeletionSheets() {
  if (!QCoreApplication::instance()) return;
  delete progress_.data();
  delete confirmation_.data();
}

// A second call for the same window keeps the sheets. Another window gets a new pair, and the
// plain pointers to labels, buttons and text are set anew, since those widgets died with their
// sheet.
void DeletionSheets::build(QWidget* window) {
  if (progress_ && progress_->parentWidget() == window) return;
  delete progress_.data();
  delete confirmation_.data();

  progress_ = new QDialog(window);
  progress_->setObjectName(QStringLiteral("deleteRemoteFolderModalWindow"));
  progress_->setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(progress_);
  heading_ = new QLabel(progress_);
  spinner_ = new QProgressBar(progress_);
  // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
  spinner_->setRange(0, 0);
  label_ = new QLabel(progress_);
  // The label shows file paths; a name such as "<b>a</b>" would otherwise be rendered as rich
  // text.
  label_->setTextFormat(Qt::PlainText);
  cancel_ = new QPushButton(localizedString(QStringLiteral("Cancel")), progress_);
  column->addWidget(heading_);
  column->addWidget(spinner_);
  column->addWidget(label_);
  column->addWidget(cancel_, 0, Qt::AlignRight);
  // With progress_ as context the connection ends together with the sheet. The test matters
  // because calling an empty std::function throws.
  QObject::connect(cancel_, &QPushButton::clicked, progress_, [this] {
    if (actions_.cancelProgress) actions_.cancelProgress();
  });

  confirmation_ = new QDialog(window);
  confirmation_->setObjectName(QStringLiteral("remoteDeletionWindow"));
  confirmation_->setWindowModality(Qt::WindowModal);
  auto* list = new QVBoxLayout(confirmation_);
  list->addWidget(
      new QLabel(localizedString(QStringLiteral("The following file(s)/folder(s) will be deleted:")), confirmation_));
  text_ = new QPlainTextEdit(confirmation_);
  text_->setReadOnly(true);
  list->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  auto* no = new QPushButton(localizedString(QStringLiteral("Cancel")), confirmation_);
  auto* ok = new QPushButton(localizedString(QStringLiteral("OK")), confirmation_);
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(no);
  buttons->addWidget(ok);
  list->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, confirmation_, [this] {
    if (actions_.confirm) actions_.confirm();
  });
  QObject::connect(no, &QPushButton::clicked, confirmation_, [this] {
    if (actions_.cancelConfirm) actions_.cancelConfirm();
  });
  // Closing the sheet by its window button is its Cancel.
  QObject::connect(confirmation_, &QDialog::rejected, confirmation_, [this] {
    // Escape ends here too, because QDialog answers it with reject().
    if (actions_.cancelConfirm) actions_.cancelConfirm();
  });
}

void DeletionSheets::openProgress(QWidget* window, const QString& heading, const QString& label) {
  build(window);
  heading_->setText(heading);
  label_->setText(label);
  cancel_->setVisible(true);
  // open() returns at once, so the deletion can go on while the sheet is shown.
  progress_->open();
}

void DeletionSheets::setLabel(const QString& label) {
  if (label_) label_->setText(label);
}

void DeletionSheets::closeProgress() {
  // Nothing was opened yet, or the window took the sheet with it. The check covers cancel_ and
  // heading_ as well, which are children of the sheet.
  if (!progress_) return;
  progress_->hide();
  cancel_->setVisible(true);
  heading_->setText(localizedString(QStringLiteral("Deleting...")));
}

void DeletionSheets::openConfirmation(QWidget* window, const QString& text) {
  build(window);
  text_->setPlainText(text);
  confirmation_->open();
}

void DeletionSheets::closeConfirmation() {
  if (!confirmation_) return;
  text_->clear();
  confirmation_->hide();  // hiding is no rejection: Cancel is not called again
}
