#include "monitor/MonitorFileTable.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/text/KVLocalizedString.h"

#include <array>

namespace {

using settings::PathForm;

// How a table returns an id: a path in one of the shared forms, a template left with its "%@",
// or the string table's value as it is (a program's name).
enum class Kind { None, Path, Template, Value };

struct Entry {
  const char* key;
  Kind kind;
  PathForm form;
};

constexpr Entry kNone{nullptr, Kind::None, PathForm::Raw};

QString resolve(const Entry& entry) {
  const QString key = QString::fromLatin1(entry.key);
  switch (entry.kind) {
    case Kind::None:
      return QString();
    case Kind::Value:
      return KVLocalizedString(key);
    case Kind::Template:
      return settings::applicationFilePath(key, PathForm::Raw);
    case Kind::Path:
      return settings::applicationFilePath(key, entry.form);
  }
  return QString();
}

template <std::size_t N>
QString lookUp(const std::array<Entry, N>& table, int id) {
  if (id < 0 || id >= static_cast<int>(N)) return QString();
  return resolve(table[static_cast<std::size_t>(id)]);
}

const std::array<Entry, 36> kMonitorTable = [] {
  std::array<Entry, 36> t;
  t.fill(kNone);
  t[0] = {"UserDetailsPath", Kind::Template, PathForm::Raw};
  t[2] = {"LastUserLoginDetailsFilePath", Kind::Path, PathForm::Standardized};
  t[3] = {"SessionLogsFolderPath", Kind::Path, PathForm::Raw};
  t[4] = {"SchedulerState", Kind::Path, PathForm::Raw};
  t[5] = {"ApplicationStatusPath", Kind::Path, PathForm::Raw};
  t[6] = {"ApplicationExecName", Kind::Value, PathForm::Raw};
  t[7] = {"ApplicationExecPath", Kind::Path, PathForm::Raw};
  t[29] = {"SchedulerSettingsFile", Kind::Path, PathForm::Raw};
  t[30] = {"SchedulerProgress", Kind::Path, PathForm::Raw};
  t[31] = {"BackupFailCountFilePath", Kind::Template, PathForm::Raw};
  t[32] = {"ApplicationPreferenceFile", Kind::Path, PathForm::Raw};
  t[35] = {"CDPFilePath", Kind::Template, PathForm::Raw};
  return t;
}();

const std::array<Entry, 35> kSchedulerTable = [] {
  std::array<Entry, 35> t;
  t.fill(kNone);
  t[0] = {"UserDetailsPath", Kind::Template, PathForm::Raw};
  t[2] = {"LastUserLoginDetailsFilePath", Kind::Path, PathForm::Standardized};
  t[3] = {"SessionLogsFolderPath", Kind::Path, PathForm::Raw};
  t[4] = {"SchedulerState", Kind::Path, PathForm::Raw};
  t[5] = {"ApplicationStatusPath", Kind::Path, PathForm::Raw};
  t[6] = {"ApplicationExecName", Kind::Value, PathForm::Raw};
  t[7] = {"ApplicationExecPath", Kind::Path, PathForm::Raw};
  t[8] = {"ApplicationRootFolderPath", Kind::Path, PathForm::Raw};
  t[10] = {"DeamonPreferencePath", Kind::Path, PathForm::Raw};
  t[13] = {"ApplicationPreferenceFile", Kind::Path, PathForm::Standardized};
  t[14] = {"BackupsetPath", Kind::Template, PathForm::Raw};
  t[15] = {"MultiplePCStateFilePath", Kind::Path, PathForm::Raw};
  t[16] = {"InteractiveTraceFilePath", Kind::Path, PathForm::Raw};
  t[17] = {"MonitorTraceFilePath", Kind::Path, PathForm::Raw};
  t[18] = {"DaemonTraceFilePath", Kind::Path, PathForm::Raw};
  t[19] = {"InteractiveSessionLog", Kind::Path, PathForm::Raw};
  t[20] = {"ScheduledBackupLog", Kind::Path, PathForm::Raw};
  t[21] = {"LogsFolderPath", Kind::Path, PathForm::Raw};
  t[29] = {"SchedulerSettingsFile", Kind::Path, PathForm::Raw};
  t[32] = {"ApplicationPreferenceFile", Kind::Path, PathForm::Raw};
  t[33] = {"SchedulerPreferencesFilePath", Kind::Path, PathForm::Raw};
  t[34] = {"WebManagementLogFilePath", Kind::Path, PathForm::Raw};
  return t;
}();

const char* userKey(int id) {
  switch (id) {
    case monitorfile::UserDetailsPath: return "UserDetailsPath";
    case monitorfile::BackupFailCountFilePath: return "BackupFailCountFilePath";
    case monitorfile::CDPFilePath: return "CDPFilePath";
    default: return nullptr;
  }
}

}  // namespace

namespace monitorfile {

QString pathForApplicationFile(int id) { return lookUp(kMonitorTable, id); }

QString userFilePath(int id, const QString& account) {
  const char* key = userKey(id);
  if (!key) return QString();
  return settings::applicationFilePath(QString::fromLatin1(key), PathForm::UserStandardized, account);
}

}  // namespace monitorfile

namespace schedulerfile {

QString pathForApplicationFile(int id) { return lookUp(kSchedulerTable, id); }

QString backupSetPath(const QString& account) {
  return settings::applicationFilePath(QStringLiteral("BackupsetPath"), PathForm::UserStandardized, account);
}

}  // namespace schedulerfile
