// Single requests: quota, folder listing, rename and transfer rate.
#include "Operations.h"
#include "Records.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace tool {

int printQuota(Run& run, Link& link) {
  const QJsonObject answer = link.require(QStringLiteral("/xfer/quota"), {});
  // The counters go through double because toInt() returns its default of 0 for a number beyond
  // int's range, such as 5368709120. Absent fields print as 0.
  run.record(record(run.options().xmlOutput, QStringLiteral("quota"),
                    {{"quota_used", QString::number(qint64(answer.value("used").toDouble()))},
                     {"files_count", QString::number(qint64(answer.value("count").toDouble()))}}));
  return 0;
}

int printListing(Run& run, Link& link, const Remote& remote) {
  const QJsonObject answer = link.require(QStringLiteral("/xfer/list"), {{"path", remote.path}});
  // These two lines use out(), so a "stdout:" directive replaces only the entries below, not this
  // heading.
  run.out(QStringLiteral("authenticated as ") + remote.user);
  run.out(QStringLiteral("listing of ") + answer.value("path").toString());
  const bool xml = run.options().xmlOutput;
  // With a "stdout:" directive, the first entry prints all the replacement lines and later ones
  // print nothing. An empty folder makes no record() call, so the replacement is then left to
  // endRecords().
  for (const QJsonValue& value : answer.value("entries").toArray()) {
    const QJsonObject e = value.toObject();
    // The mode strings below are fixed texts; only this flag selects between them.
    const bool folder = e.value("folder").toBool();
    const QString size = QString::number(qint64(e.value("size").toDouble()));
    const QString version = QString::number(e.value("version").toInt());
    const QString time = formatTime(qint64(e.value("mtime").toDouble()));
    const QString name = e.value("name").toString();
    // The attribute form uses the alternate key names (restype, ver, lmd, resname).
    if (xml)
      run.record(attributeRecord(
          QStringLiteral("res"),
          {{"restype", folder ? "0" : "1"}, {"size", size}, {"ver", version}, {"lmd", time}, {"resname", name}}));
    else
      run.record(bracketRecord({folder ? "drwxr-xr-x" : "-rw-r--r--", size, version, time, name}));
  }
  return 0;
}

int renameItem(Run& run, Link& link) {
  const QString to = run.options().newPath.value_or(QString());
  const QJsonObject answer =
      link.call(QStringLiteral("/xfer/rename"), {{"old", run.options().oldPath.value_or(QString())}, {"new", to}});
  // A missing or non-boolean "ok" reads as false, so it is handled like a refusal.
  if (!answer.value("ok").toBool()) link.stopWith(answer);
  run.out(record(run.options().xmlOutput, QStringLiteral("rename"), {{"op", "renamed"}, {"fname", to}}));
  return 0;
}

int printRate(Run& run, Link& link, bool upload) {
  // The service's link speed, unless a slow-link directive set this run's.
  const double configured = link.require(QStringLiteral("/xfer/rate"), {}).value("kbps").toDouble();
  // The run's own speed wins over the service's, which is requested either way. Zero in both leads
  // to the measurement below.
  double kbps = run.linkKBps() > 0 ? run.linkKBps() : configured;
  if (kbps <= 0) {
    // No configured link speed: measure one round of 4 MiB.
    constexpr qint64 kProbe = 4 << 20;
    QElapsedTimer clock;
    clock.start();
    // The probe moves its bytes in the direction being asked about: zeros in the request body for
    // an upload, a requested size for a download.
    if (upload)
      link.raw("POST", QStringLiteral("/xfer/probe"), {}, QByteArray(kProbe, '\0'));
    else
      link.raw("GET", QStringLiteral("/xfer/probe"), {{"size", QString::number(kProbe)}}, {});
    // 4 MiB is 4096 KB, so a call that takes 2 s gives 2048.00KB/s. The 1 ms floor rules out a
    // division by zero and caps the result at 4096000.
    kbps = double(kProbe) / 1024.0 / std::max<double>(0.001, double(clock.nsecsElapsed()) / 1e9);
  }
  run.out(record(run.options().xmlOutput, QStringLiteral("rate"),
                 {{"trf_type", upload ? "upload" : "download"},
                  {"trf_rate", QString::number(kbps, 'f', 2) + QStringLiteral("KB/s")}}));
  return 0;
}

}  // namespace tool
