/*
 * Opens and closes a small window beside an info button. Each click on the button goes through
 * toggleInfoWindow, which builds the contents afresh or closes the window that is open; the link
 * inside leads to viewExcludedFiles, which asks the host whether it may go on. The tracked pointer
 * window_ is the only record of whether the pop-up is open.
 */
#include "app/local/ExclusionInfoPopup.h"

#include "common/text/KVLocalizedString.h"
#include "widgets/MAAttachedWindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kSide = 9;  // the attached-window kit's side numbering

}  // namespace

// The button is also the QObject parent, so this object is deleted along with it and needs no
// other owner.
ExclusionInfoPopup::ExclusionInfoPopup(QAbstractButton* infoButton, Host host)
    : QObject(infoButton), button_(infoButton), host_(std::move(host)) {
  if (button_) connect(button_, &QAbstractButton::clicked, this, [this] { toggleInfoWindow(); });
}

ExclusionInfoPopup::~ExclusionInfoPopup() { closeInfoWindow(); }

void ExclusionInfoPopup::toggleInfoWindow() {
  // window_ is a QPointer: if the window is destroyed elsewhere it reads as null, and the next
  // click opens a new one.
  if (window_) {
    closeInfoWindow();
    return;
  }
  if (!button_) return;
  // The view the pop-up holds: two lines of text and the link to the exclusion settings.
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("mInfoView"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(6, 6, 6, 6);
  text_ =
      new QLabel(localizedString(QStringLiteral("Some files and folders are excluded from your backup set.")), view);
  text_->setObjectName(QStringLiteral("mInfoTextField"));
  text1_ = new QLabel(localizedString(QStringLiteral("Excluded items are not backed up.")), view);
  text1_->setObjectName(QStringLiteral("mInfoTextField1"));
  const QColor textColour = QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.85f);
  for (QLabel* label : {text_.data(), text1_.data()}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textColour);
    label->setPalette(palette);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  auto* link = new QPushButton(localizedString(QStringLiteral("View Excluded Files")), view);
  link->setObjectName(QStringLiteral("viewExcludedFiles:"));
  link->setFlat(true);
  layout->addWidget(link);
  connect(link, &QPushButton::clicked, this, [this] { viewExcludedFiles(); });
  view->adjustSize();
  view_ = view;

  QWidget* window = button_->window();
  const QRect frame = button_->geometry();
  // geometry() is relative to the button's parent, so the corner is mapped into the window. A
  // button 20 wide at (200, 10), in a parent at (0, 500), gives (200, 510), and the pop-up is
  // attached at the button's top right, (220, 510).
  const QPoint corner =
      button_->parentWidget() ? button_->parentWidget()->mapTo(window, frame.topLeft()) : frame.topLeft();
  window_ = MAAttachedWindow::create(view, QPointF(corner.x() + frame.width(), corner.y()), window, kSide, 0);
  if (!window_) return;
  window_->setBorderColor(Qt::white);
  window_->setBackgroundColor(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.85f));
  window_->setHasArrow(false);
  window_->setViewMargin(3.0);
  window_->setBorderWidth(1.5);
  window_->setCornerRadius(10.0);
  window_->setDrawsRoundCornerBesideArrow(false);
  window_->setArrowBaseWidth(10.0);
  window_->setArrowHeight(3.0);
  window_->show();
  window_->raise();
}

void ExclusionInfoPopup::closeInfoWindow() {
  if (!window_) return;
  window_->hide();
  // Deletion is deferred because closing can be set off by a click on the link in the pop-up,
  // whose signal is still being delivered. Clearing window_ at once makes the pop-up count as
  // closed already.
  window_->deleteLater();
  window_ = nullptr;
}

void ExclusionInfoPopup::viewExcludedFiles() {
  // While the host reports work in progress the click does nothing and the pop-up stays open. A
  // host without this function is taken as idle.
  if (host_.isJobsInProgress && host_.isJobsInProgress()) return;
  closeInfoWindow();
  if (host_.showExclusionSettings) host_.showExclusionSettings();
}
