/*
 * Shows a job notification as a small timed panel and manages the window that lists session logs.
 * DisplayController owns at most one DisplayWindow: displayMessage closes the old one, builds the
 * next from the dictionary, connects its signals and starts the timer, whose timeout ends in the
 * same close() as the panel's own button. The other buttons reach the daemon through the two
 * callbacks. The log list is a separate window, filled from sessionLogs_, and its row numbers
 * serve as indices into those records.
 */
#include "daemon/windows/NotificationPanel.h"

#include "daemon/windows/HudFrames.h"
#include "platform/Opener.h"
#include "widgets/BezierPathAdditions.h"
#include "widgets/Compositor.h"
#include "widgets/SessionLogWindow.h"
#include "widgets/VudizuvSchedulerController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace {

constexpr qint64 kPanelSeconds = 120;
const QColor kTextColor = QColor::fromRgbF(0.84f, 0.84f, 0.84f, 1.0f);
// The upgrade button depends on the message starting with exactly this text, case included, so a
// reworded quota message must be changed here too.
const QString kQuotaTextStart = QStringLiteral("You have exceeded");

}  // namespace

// ---- the quota bar ----

ProgressView::ProgressView(QWidget* parent) : QWidget(parent) {}

// The clamp keeps the used width in paintEvent within the bar. It also affects the text: 130 is
// shown as "100 %".
void ProgressView::setProgressValue(int percent) {
  value_ = std::clamp(percent, 0, 100);
  update();
}

void ProgressView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a point in on every side, so that the one-point outline falls on whole pixels instead of
  // being smeared over two.
  const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath outline = widgets::bezierPathWithRoundedRect(bar, 1.0);
  painter.setClipPath(outline);
  QLinearGradient gradient(bar.topLeft(), bar.topRight());
  gradient.setColorAt(0, QColor::fromRgbF(0.85f, 0.85f, 0.85f, 1.0f));
  gradient.setColorAt(1, QColor::fromRgbF(0.35f, 0.35f, 0.35f, 0.7f));
  painter.fillRect(bar, gradient);
  // The gradient already fills the whole bar; the unused part is then darkened. With a widget 115
  // wide the bar is 114, so at 50 % the dark part starts 57 in from the left.
  const qreal usedWidth = bar.width() * value_ / 100.0;
  painter.fillRect(QRectF(bar.left() + usedWidth, bar.top(), bar.width() - usedWidth, bar.height()),
                   QColor::fromRgbF(0, 0, 0, 0.7f));
  // The outline is centred on the clip path, so with the clip still on its outer half would be cut
  // away.
  painter.setClipping(false);
  painter.setPen(QPen(QColor::fromRgbF(0.85f, 0.85f, 0.85f, 1.0f), 1.0));
  painter.drawPath(outline);
  QFont font = painter.font();
  font.setPointSize(8);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- the background ----

RoundedCornersView::RoundedCornersView(QWidget* parent) : QWidget(parent) {}

void RoundedCornersView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(widgets::bezierPathWithRoundedRect(QRectF(rect()), 9.0), QColor::fromRgbF(0, 0, 0, 0.7f));
  painter.setPen(QPen(Qt::white, 2.5));
  // The pen reaches 1.25 to each side of the path; pulling the path in by 1 keeps nearly all of
  // the line inside the widget.
  painter.drawPath(widgets::bezierPathWithRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9.0));
}

// ---- the panel ----

DisplayWindow::DisplayWindow(const QVariantMap& info)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus) {
  // Together with the WindowDoesNotAcceptFocus flag this leaves the keyboard with the application
  // the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  widgets::setTranslucentBackground(this,
                                    [](const QRect& r) { return widgets::bezierPathWithRoundedRect(QRectF(r), 9.0); });
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  // 448 less the width of 428 leaves a margin of 20: on a screen 1920 wide starting at x 0, the
  // panel spans 1472 to 1900.
  setGeometry(screen.x() + screen.width() - 448, screen.y() + 40, kWidth, kHeight);
  setWindowTitle(info.value(QStringLiteral("Title")).toString());

  // Created first because later siblings are stacked above earlier ones; made after the labels, it
  // would cover them.
  auto* background = new RoundedCornersView(this);
  background->setGeometry(0, 0, kWidth, kHeight);
  const int w = kWidth;
  subFields_[0] = label({17, 52, 375, 14}, info.value(QStringLiteral("Subtitle1")).toString());
  messageField_ = label({17, 73, w - 34, 64}, info.value(QStringLiteral("Message")).toString());
  messageField_->setWordWrap(true);
  messageField_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  subFields_[1] = label({17, 130, 375, 14}, info.value(QStringLiteral("Subtitle2")).toString());
  progressView_ = new ProgressView(this);
  progressView_->setGeometry(303, 132, 115, 12);
  // A missing entry, or text that is not a whole number, converts to 0 and gives an empty bar.
  progressView_->setProgressValue(info.value(QStringLiteral("UsedQuota")).toString().trimmed().toInt());
  auto* line = new CustomBox(this);
  line->setGeometry(21, 155, 393, 1);
  label({17, 165, 375, 18}, QStringLiteral("Next scheduled job details:"));
  titleField_ = label({17, 188, w - 34, 36}, info.value(QStringLiteral("Title")).toString());
  titleField_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  subFields_[2] = label({17, 212, 475, 14}, info.value(QStringLiteral("Subtitle3")).toString());

  const auto button = [this](const QRect& geometry, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setGeometry(geometry);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QPushButton { color: rgb(214, 214, 214); background: rgba(0, 0, 0, 178); "
                                    "border: 1px solid rgba(214, 214, 214, 120); border-radius: 3px; }"));
    return b;
  };
  connect(button({6, 6, 24, 24}, QStringLiteral("×")), &QPushButton::clicked, this, &DisplayWindow::closeRequested);
  connect(button({325, 228, 85, 20}, QStringLiteral("View Logs")), &QPushButton::clicked, this,
          &DisplayWindow::viewLogsRequested);
  upgradeButton_ = button({w / 2 - 42, 106, 85, 20}, QStringLiteral("Upgrade"));
  connect(upgradeButton_, &QPushButton::clicked, this, &DisplayWindow::upgradeRequested);
  // The quota message is centred above its upgrade button; no other message has one.
  const bool quota = messageField_->text().startsWith(kQuotaTextStart);
  if (quota) messageField_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Hidden explicitly, so showing the panel does not bring the button back. hasUpgradeButton()
  // asks isVisible(), which is true only while the panel itself is shown.
  upgradeButton_->setVisible(quota);
}

// The panel is the parent and deletes the label with itself. Geometry is in fixed panel
// coordinates, as no layout is used.
QLabel* DisplayWindow::label(const QRect& geometry, const QString& text) {
  auto* field = new QLabel(text, this);
  field->setGeometry(geometry);
  QPalette palette = field->palette();
  palette.setColor(QPalette::WindowText, kTextColor);
  field->setPalette(palette);
  QFont font = field->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  field->setFont(font);
  return field;
}

// Counts from 1, as the "Subtitle1" to "Subtitle3" keys do; any other number gives an empty
// string.
QString DisplayWindow::subField(int n) const { return n >= 1 && n <= 3 ? subFields_[n - 1]->text() : QString(); }

// ---- the controller ----

DisplayController::DisplayController(QObject* parent) : QObject(parent) {
  connect(&timer_, &platform::ClockTimer::timeout, this, &DisplayController::close);
}

// The list window has no parent, so it is deleted here. The guarded pointer is null if the window
// is already gone, and deleting null does nothing.
DisplayController::~DisplayController() { delete sessionLogWindow_.data(); }

void DisplayController::displayMessage(const QVariantMap& info) {
  // Also stops the running timer, so the time left for the previous panel cannot cut the new one
  // short.
  close();
  window_ = std::make_unique<DisplayWindow>(info);
  connect(window_.get(), &DisplayWindow::closeRequested, this, &DisplayController::close);
  // The callback is looked up at the click, so it may be set or replaced while the panel is open;
  // an empty one is skipped.
  connect(window_.get(), &DisplayWindow::viewLogsRequested, this, [this] {
    if (onViewLogs) onViewLogs();
  });
  connect(window_.get(), &DisplayWindow::upgradeRequested, this, [this] {
    if (onUpgrade) onUpgrade();
  });
  window_->show();
  window_->raise();
  QApplication::beep();
  timer_.start(kPanelSeconds * 1000, false);
}

// Can be called with no panel open. Hiding takes the panel off the screen at once, and releasing
// the pointer makes displayWindow() null although the object lives until the event loop deletes
// it.
void DisplayController::close() {
  timer_.stop();
  if (!window_) return;
  window_->hide();
  // Deleted later: close() may run from one of the panel's own buttons.
  window_.release()->deleteLater();
}

// ---- the session-log list ----

void DisplayController::didClickViewLogs(const QString& folder) {
  // The window is made once and reused, and the connections belong inside this branch: repeated on
  // each call, one click would run the slots several times.
  if (!sessionLogWindow_) {
    sessionLogWindow_ = new SessionLogWindow;
    connect(sessionLogWindow_, &SessionLogWindow::viewRequested, this, &DisplayController::openSelectedSessionLogs);
    connect(sessionLogWindow_, &SessionLogWindow::deleteRequested, this, &DisplayController::deleteSelectedSessionLogs);
  }
  sessionLogs_.reload(folder);
  // The window must get the records in the order sessionLogs_ holds them, because opening and
  // deleting go by row number.
  sessionLogWindow_->setRecords(sessionLogs_.records());
  if (!sessionLogs_.records().isEmpty()) sessionLogWindow_->selectRows({0});
  sessionLogWindow_->show();
  sessionLogWindow_->raise();
  sessionLogWindow_->activateWindow();
}

SessionLogWindow* DisplayController::sessionLogWindow() const { return sessionLogWindow_.data(); }

void DisplayController::openSelectedSessionLogs() {
  if (!sessionLogWindow_) return;
  for (int row : sessionLogWindow_->selectedRows()) {
    // value() returns a default record for a row outside the list instead of failing; an empty
    // path is then passed over below.
    const QString path = sessionLogs_.records().value(row).filePath;
    // The log viewer is the fallback for a file the desktop did not open. It is created at the
    // first such file and kept for later ones.
    if (path.isEmpty() || platform::openFile(path)) continue;
    if (!logViewer_) logViewer_ = std::make_unique<VudizuvSchedulerController>(nullptr, SchedulerFlavour::Monitor);
    logViewer_->openLogViewerForFile(path);
  }
}

void DisplayController::deleteSelectedSessionLogs() {
  if (!sessionLogWindow_) return;
  // The selection is read while the window still shows the list it refers to; the window is
  // refilled afterwards so that its rows match the shortened list.
  sessionLogs_.remove(sessionLogWindow_->selectedRows());
  sessionLogWindow_->setRecords(sessionLogs_.records());
}
