#pragma once
// The daemon's notification panel: a small borderless panel at the top right of the screen with
// a job's outcome, the account's quota use and the next scheduled job. It stays on top without
// taking the focus, rings the desktop's bell and closes by itself after 120 s (on the daemon's
// clock). At most one is open: a new one closes the previous. Shown when the desktop has no
// notification server.
#include "common/logs/SessionLogList.h"
#include "platform/ClockTimer.h"

#include <QLabel>
#include <QPushButton>
#include <QVariantMap>
#include <QWidget>

#include <QPointer>

#include <functional>
#include <memory>

class SessionLogWindow;
class VudizuvSchedulerController;

// The quota bar: the used part bright, the rest covered, "<n> %" in the middle.
class ProgressView : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressView(QWidget* parent = nullptr);
  void setProgressValue(int percent);
  int progressValue() const { return value_; }
  QString text() const { return QStringLiteral("%1 %").arg(value_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int value_ = 0;
};

// The panel's dark background with rounded corners and a white outline.
class RoundedCornersView : public QWidget {
  Q_OBJECT
 public:
  explicit RoundedCornersView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class DisplayWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 428;
  static constexpr int kHeight = 264;

  explicit DisplayWindow(const QVariantMap& info);

  QString message() const { return messageField_->text(); }
  QString nextJob() const { return titleField_->text(); }
  QString subField(int n) const;
  const ProgressView& progressView() const { return *progressView_; }
  bool hasUpgradeButton() const { return upgradeButton_->isVisible(); }

 Q_SIGNALS:
  void closeRequested();
  void viewLogsRequested();
  void upgradeRequested();

 private:
  QLabel* label(const QRect& geometry, const QString& text);

  QLabel *titleField_, *messageField_, *subFields_[3];
  ProgressView* progressView_;
  QPushButton* upgradeButton_;
};

class DisplayController : public QObject {
  Q_OBJECT
 public:
  explicit DisplayController(QObject* parent = nullptr);
  ~DisplayController() override;

  // Shows the panel for a notification dictionary ("Title", "Message", "Subtitle1" to
  // "Subtitle3", "UsedQuota"), closing an open one.
  void displayMessage(const QVariantMap& info);
  void close();
  DisplayWindow* displayWindow() const { return window_.get(); }

  // The session-log list of `folder`, newest first, the first row selected; View opens the
  // selected logs with the desktop's application, else in the log viewer; Delete removes them.
  void didClickViewLogs(const QString& folder);
  SessionLogWindow* sessionLogWindow() const;
  const QList<SessionLogRecord>& sessionLogArray() const { return sessionLogs_.records(); }
  void openSelectedSessionLogs();
  void deleteSelectedSessionLogs();

  // What the panel's buttons ask of the daemon.
  std::function<void()> onViewLogs;
  std::function<void()> onUpgrade;

 private:
  std::unique_ptr<DisplayWindow> window_;
  platform::ClockTimer timer_;
  SessionLogList sessionLogs_;
  QPointer<SessionLogWindow> sessionLogWindow_;
  std::unique_ptr<VudizuvSchedulerController> logViewer_;
};
