/*
 * Builds the main window in code and leaves its behaviour to others, who reach the buttons, check
 * box and outline through accessors. Each remote column carries an identifier in the header item,
 * and both listing and hiding columns go through these identifiers rather than positions or
 * titles. Closing is decided by a handler that can be installed from outside.
 */
#include "app/main/MainWindow.h"

#include "common/text/KVLocalizedString.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Column identifiers of the remote outline and their titles.
const QList<QPair<QString, QString>> kRemoteColumns = {
    {QStringLiteral("RemoteExpandableColumn"), QString(QChar(0x2A00))},
    {QStringLiteral("RemoteNameColumn"), QString()},
    {QStringLiteral("RemoteFileSize"), QStringLiteral("Size")},
    {QStringLiteral("RemoteFileDate"), QStringLiteral("Date Modified")},
    {QStringLiteral("RemoteFileVersion"), QStringLiteral("Version")},
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mKVMainWindow"));
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  auto* toolbar = new QHBoxLayout;
  shareButton_ = new QPushButton(KVLocalizedString(QStringLiteral("Share")), central);
  trashButton_ = new QPushButton(KVLocalizedString(QStringLiteral("Trash")), central);
  cdpCheckBox_ = new QCheckBox(KVLocalizedString(QStringLiteral("Continuous Backup")), central);
  toolbar->addWidget(shareButton_);
  toolbar->addWidget(trashButton_);
  toolbar->addStretch();
  toolbar->addWidget(cdpCheckBox_);
  layout->addLayout(toolbar);

  // The local side (trees, backup set) and the remote outline side by side.
  auto* split = new QSplitter(Qt::Horizontal, central);
  auto* localSide = new QWidget(split);
  // This pane stays empty here; the object name lets other code find it and fill it.
  localSide->setObjectName(QStringLiteral("localSide"));
  remoteOutline_ = new QTreeWidget(split);
  remoteOutline_->setObjectName(QStringLiteral("remoteOutline"));
  QStringList titles;
  for (const auto& column : kRemoteColumns) titles << column.second;
  // Setting the labels also creates the columns, so it comes before the loop that attaches an
  // identifier to each.
  remoteOutline_->setHeaderLabels(titles);
  for (int i = 0; i < kRemoteColumns.size(); ++i)
    remoteOutline_->headerItem()->setData(i, Qt::UserRole, kRemoteColumns[i].first);
  // With this policy the outline emits customContextMenuRequested instead of showing a menu
  // itself, so a receiver has to supply one.
  remoteOutline_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The stretch of 1 gives the splitter the spare height, while the button row keeps its own.
  layout->addWidget(split, 1);
  setCentralWidget(central);
  resize(960, 640);
}

QStringList MainWindow::remoteColumns() const {
  QStringList ids;
  const QTreeWidgetItem* header = remoteOutline_->headerItem();
  // Goes by logical index, so the result keeps the order of kRemoteColumns even after the user
  // drags a header section elsewhere.
  for (int i = 0; i < remoteOutline_->columnCount(); ++i)
    if (!remoteOutline_->isColumnHidden(i)) ids << header->data(i, Qt::UserRole).toString();
  return ids;
}

// An identifier that matches no column changes nothing.
void MainWindow::setRemoteColumnShown(const QString& identifier, bool shown) {
  for (int i = 0; i < remoteOutline_->columnCount(); ++i)
    if (remoteOutline_->headerItem()->data(i, Qt::UserRole).toString() == identifier)
      remoteOutline_->setColumnHidden(i, !shown);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // With no handler installed the window simply closes; a handler that returns false has the event
  // ignored, which keeps the window open.
  if (closeHandler_ && !closeHandler_()) {
    event->ignore();
    return;
  }
  event->accept();
}
