/*
 * Runs the daemon program as a child process and follows it from outside, through the trace and
 * state files it leaves. start() comes first: it notes how many start-ups the trace already holds,
 * launches the process and waits for one more. The waits read their source afresh at each test of
 * the condition, until it holds or the bound runs out. The schedules and wake requests are plain
 * file access, so they work with no daemon running.
 */
#include "DaemonInstance.h"

#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"

namespace vztest {

namespace {

// The two trailing spaces belong to the text that is searched for.
const QString kStartedUp = QStringLiteral("End of awakeFromNib  ");

}  // namespace

DaemonInstance::DaemonInstance() : process_(QStringLiteral(VZ_BIN_DIR "/VudizuvDaemon")) {}

bool DaemonInstance::start(const QDateTime& clockStart, const QMap<QString, QString>& environment) {
  QMap<QString, QString> extra{{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}};
  if (clockStart.isValid())
    extra.insert(QStringLiteral("VUDIZUV_CLOCK_START"), clockStart.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
  // Inserted last, so a caller's value replaces one set above under the same name, the platform
  // plug-in and the clock included.
  extra.insert(environment);
  // Start-ups are counted in the trace, which a restart appends to.
  startUps_ = int(trace().count(kStartedUp));
  // The count must be taken before the launch, or a quick daemon's line would be counted as an old
  // one. With one start-up already in the trace, startUps_ is 1 and the wait is for 2.
  if (!process_.start(extra)) return false;
  return waitForTrace(kStartedUp, startUps_ + 1, kStartUpBound);
}

QString DaemonInstance::trace() const { return readText(localizedPath(QStringLiteral("DaemonTraceFilePath"))); }

bool DaemonInstance::waitForTrace(const QString& text, int times, std::chrono::milliseconds bound) const {
  // Counts over the whole trace, so lines from before a restart count too; a test waiting for a
  // new one has to ask for the old count plus one.
  return waitUntil([&] { return trace().count(text) >= times; }, bound);
}

QString DaemonInstance::schedulerState() const { return SchedulerState::read().value_or(QString()); }

bool DaemonInstance::waitForSchedulerState(const QString& value, std::chrono::milliseconds bound) const {
  return waitUntil([&] { return schedulerState() == value; }, bound);
}

QString DaemonInstance::schedulesArchivePath() { return VudizuvScheduleItem::pathForApplicationFile(); }

QList<VudizuvScheduleItem> DaemonInstance::schedules() {
  // An archive that yields no value gives an empty list, just like an archive without items.
  return initWithContentsOfArchivedFile(schedulesArchivePath(), kSchedulesKey).value_or(QList<VudizuvScheduleItem>{});
}

bool DaemonInstance::writeSchedules(const QList<VudizuvScheduleItem>& items) {
  return writeToArchivedFile(items, schedulesArchivePath(), kSchedulesKey);
}

QString DaemonInstance::wakeRequestsPath() {
  return settings::applicationFilePath(QStringLiteral("ApplicationRootFolderPath"),
                                       settings::path_form::kStandardized) +
         QStringLiteral("/WakeRequests.plist");
}

QVariantList DaemonInstance::wakeRequests() { return platform::plist::readFile(wakeRequestsPath()).toList(); }

}  // namespace vztest
