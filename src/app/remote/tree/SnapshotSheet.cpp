/*
 * Builds the sheet when it is first needed and then only hides it, so reopening it on the same
 * window just changes the text and restarts the indicator.
 */
#include "app/remote/tree/SnapshotSheet.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

SnapshotSheet::~SnapshotSheet() {
  // Widgets cannot be deleted once the application object is gone, so the dialog is then left
  // alone.
  if (QCoreApplication::instance()) delete sheet_.data();
}

void SnapshotSheet::open(QWidget* window, const QString& status) {
  // A sheet belongs to its parent window, so another window needs a new one.
  if (!sheet_ || sheet_->parentWidget() != window) {
    delete sheet_.data();
    sheet_ = new QDialog(window);
    sheet_->setObjectName(QStringLiteral("snapshotModalWindow"));
    sheet_->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(sheet_);
    status_ = new QLabel(sheet_);
    status_->setObjectName(QStringLiteral("snapshotModalWindowProgressTitleField"));
    column->addWidget(status_);
    indicator_ = new QProgressBar(sheet_);
    indicator_->setTextVisible(false);
    column->addWidget(indicator_);
  }
  status_->setText(status);
  indicator_->setRange(0, 0);  // running
  if (!sheet_->isVisible()) sheet_->open();
}

void SnapshotSheet::close() {
  if (!sheet_) return;
  indicator_->setRange(0, 1);  // stopped
  if (sheet_->isVisible()) sheet_->hide();
}

QString SnapshotSheet::status() const { return status_ ? status_->text() : QString(); }
