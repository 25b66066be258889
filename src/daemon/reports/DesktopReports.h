#pragma once
// The desktop side of a job's report: a notification through the desktop's notification server,
// with the actions "View Logs" and (for the quota message) "Upgrade", kept 120 s; when no server
// answers, the daemon's own panel shows the same dictionary.
#include "daemon/windows/NotificationPanel.h"
#include "platform/DesktopNotifications.h"

#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <functional>

namespace reports {

class DesktopReports : public QObject {
  Q_OBJECT
 public:
  static constexpr int kExpireMs = 120000;
  inline static const QString kViewLogsAction = QStringLiteral("view-logs");
  inline static const QString kUpgradeAction = QStringLiteral("upgrade");

  explicit DesktopReports(QObject* parent = nullptr);

  // Shows the notification dictionary ("Title", "Message", "Subtitle1" to "Subtitle3",
  // "UsedQuota") as `appName`'s.
  void show(const QVariantMap& info, const QString& appName);
  // The notification as the server gets it.
  static platform::DesktopNotification notificationFor(const QVariantMap& info, const QString& appName);

  DisplayController& panel() { return panel_; }
  std::function<void()> onViewLogs;
  std::function<void()> onUpgrade;
  // Where a line about a notification that could not be shown goes.
  std::function<void(const QString&)> trace;

 private:
  platform::DesktopNotifier notifier_;
  DisplayController panel_;
  QSet<quint32> sent_;
};

}  // namespace reports
