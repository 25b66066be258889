/*
 * Turns a job's report dictionary into a desktop notification and brings the user's clicks back to
 * the owner. show() gives the notifier two continuations: one records the notification's id in
 * `sent_`, the other falls back to the panel. Clicks on the panel and on the notification end in
 * the same two callbacks, which are read at click time and so may be set after construction.
 */
#include "daemon/reports/DesktopReports.h"

#include "daemon/reports/ReportTexts.h"

namespace reports {

DesktopReports::DesktopReports(QObject* parent) : QObject(parent) {
  panel_.onViewLogs = [this] {
    if (onViewLogs) onViewLogs();
  };
  panel_.onUpgrade = [this] {
    if (onUpgrade) onUpgrade();
  };
  connect(&notifier_, &platform::DesktopNotifier::actionInvoked, this, [this](quint32 id, const QString& key) {
    if (!sent_.contains(id)) return;  // another program's notification
    if (key == kViewLogsAction && onViewLogs) onViewLogs();
    if (key == kUpgradeAction && onUpgrade) onUpgrade();
  });
}

platform::DesktopNotification DesktopReports::notificationFor(const QVariantMap& info, const QString& appName) {
  platform::DesktopNotification n;
  n.appName = appName;
  n.summary = info.value(QStringLiteral("Title")).toString();
  QStringList body{info.value(QStringLiteral("Message")).toString()};
  for (const char* key : {"Subtitle1", "Subtitle2", "Subtitle3"}) {
    const QString line = info.value(QLatin1String(key)).toString();
    if (!line.isEmpty()) body << line;
  }
  n.body = body.join(QLatin1Char('\n'));
  n.actions = {kViewLogsAction, QStringLiteral("View Logs")};
  // The "Upgrade" action depends on the opening words of the message, so a reworded quota text
  // would lose it.
  if (info.value(QStringLiteral("Message")).toString().startsWith(QStringLiteral("You have exceeded")))
    n.actions << kUpgradeAction << QStringLiteral("Upgrade");
  n.expireTimeoutMs = kExpireMs;
  return n;
}

void DesktopReports::show(const QVariantMap& info, const QString& appName) {
  notifier_.notify(
      notificationFor(info, appName), [this](quint32 id) { sent_.insert(id); },
      [this, info](const QString& reason) {
        // `trace` is optional; the panel shows the report with or without it.
        if (trace) trace(QStringLiteral("No notification server answered (%1): the panel shows it").arg(reason));
        panel_.displayMessage(info);
      });
}

}  // namespace reports
