#include "app/remote/tree/RemoteListingSheet.h"

#include "common/text/KVLocalizedString.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

RemoteListingSheet::RemoteListingSheet(std::function<void()> cancel) : cancelAction_(std::move(cancel)) {}

RemoteListingSheet::~RemoteListingSheet() {
  if (QCoreApplication::instance()) delete sheet_.data();
}

void RemoteListingSheet::begin(QWidget* window) {
  if (!sheet_ || sheet_->parentWidget() != window) {
    delete sheet_.data();
    sheet_ = new QDialog(window);
    sheet_->setObjectName(QStringLiteral("remoteFileProgressWin"));
    sheet_->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(sheet_);
    column->addWidget(new QLabel(localizedString(QStringLiteral("Retrieving files/folders...")), sheet_));
    spinner_ = new QProgressBar(sheet_);
    spinner_->setObjectName(QStringLiteral("mfileLoadingIndicator"));
    spinner_->setTextVisible(false);
    column->addWidget(spinner_);
    cancel_ = new QPushButton(localizedString(QStringLiteral("Cancel")), sheet_);
    column->addWidget(cancel_, 0, Qt::AlignRight);
    QObject::connect(cancel_, &QPushButton::clicked, sheet_, [this] {
      if (cancelAction_) cancelAction_();
    });
    // Closing the sheet by its window button is its Cancel.
    QObject::connect(sheet_, &QDialog::rejected, sheet_, [this] {
      if (cancelAction_) cancelAction_();
    });
  }
  spinner_->setRange(0, 0);  // running
  if (sheet_->isVisible()) return;
  // Over its window each time, wherever the window is now (the dialog places itself once only,
  // which may be before its window was shown).
  if (window && window->isVisible()) {
    sheet_->adjustSize();
    QRect frame = sheet_->frameGeometry();
    frame.moveCenter(window->frameGeometry().center());
    sheet_->move(frame.topLeft());
  }
  sheet_->open();
}

void RemoteListingSheet::end() {
  if (!sheet_) return;
  spinner_->setRange(0, 1);  // stopped
  // Taken down without its rejected signal: only the user's close is a Cancel.
  if (sheet_->isVisible()) sheet_->hide();
}
