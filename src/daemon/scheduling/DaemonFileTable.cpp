/*
 * Resolves a numeric file id to a path in three steps: the id indexes a table row, the row's key
 * fetches a raw template, and the row's fill mode decides which values go into it. A caller first
 * asks argumentsOf which values the id needs, gathers those, and passes them to
 * pathForApplicationFile. An empty string is the answer for an id without a file or an account
 * name that is refused. The table is constant, so the functions share no changing state.
 */
#include "daemon/scheduling/DaemonFileTable.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/text/StringExtensions.h"

#include <QStringList>

#include <array>

namespace daemonfile {
namespace {

// A new mode needs a case in valuesFor and in argumentsOf, and an entry in takesAccount if it uses
// the account. Value is the one mode that skips fillTemplate altogether.
enum class Fill {
  Value,                // the template as it stands
  ConsoleUser,          // console user
  Home,                 // home folder
  Account,              // account
  ConsoleUserAccount,   // console user, account
  NoArgument,           // only "%%" changes
  ObjectKept,           // "%@" passed, so the result keeps a "%@"
  HomeObjectKept,       // home, then "%@"
  AccountStandardized,  // account, then standardized
  AccountChunkKept,     // account, then "%d" kept for the chunk number
};

// The key names the template in the string table; the fill mode belongs to this table, not to the
// template, so the two must suit each other.
struct Entry {
  const char* key;  // nullptr: no file
  Fill fill;
};

// The position of a row is its id, and the numbers at the right are mere remarks, so rows must
// stay in the order of the Id enum. Inserting or removing one in the middle would shift every
// later id to a wrong file. The row for 46 has no key but must stay to hold its place. Too many
// rows fail to compile, while missing ones at the end would silently become rows with a null key.
constexpr std::array<Entry, kCount> kTable = {{
    {"ApplicationRootFolderPath", Fill::Value},                         // 0
    {"ApplicationUserFolderPath", Fill::ConsoleUser},                   // 1
    {"DeamonPreferencePath", Fill::Value},                              // 2
    {"ApplicationPreferenceFile", Fill::Home},                          // 3
    {"ShortcutPreferencePath", Fill::ConsoleUser},                      // 4
    {"ShortcutPath", Fill::ConsoleUser},                                // 5
    {"SourceAFilePath", Fill::ConsoleUserAccount},                      // 6
    {"SourceBFilePath", Fill::ConsoleUserAccount},                      // 7
    {"Engine1ErrorPath", Fill::ConsoleUserAccount},                     // 8
    {"Engine2ErrorPath", Fill::ConsoleUserAccount},                     // 9
    {"SchedulerSourceAFilePath", Fill::Account},                        // 10
    {"SchedulerSourceBFilePath", Fill::Account},                        // 11
    {"SchedulerEngine1ErrorPath", Fill::Account},                       // 12
    {"SchedulerEngine2ErrorPath", Fill::Account},                       // 13
    {"NodeChecklistPath", Fill::Account},                               // 14
    {"BackupsetPath", Fill::Account},                                   // 15
    {"ApplicationStatusPath", Fill::Value},                             // 16
    {"MultiplePCStateFilePath", Fill::Value},                           // 17
    {"InteractiveTraceFilePath", Fill::Value},                          // 18
    {"MonitorTraceFilePath", Fill::Value},                              // 19
    {"DaemonTraceFilePath", Fill::Value},                               // 20
    {"InteractiveSessionLog", Fill::Value},                             // 21
    {"ScheduledBackupLog", Fill::Value},                                // 22
    {"UserDetailsPath", Fill::ObjectKept},                              // 23
    {"LoginDetailsFilePath", Fill::HomeObjectKept},                     // 24
    {"LastUserLoginDetailsFilePath", Fill::Home},                       // 25
    {"BandwidthThrottleFilePath", Fill::Account},                       // 26
    {"BandwidthThrottleFilePathForTav", Fill::AccountStandardized},     // 27
    {"SchedulerBandwidthThrottleFilePath", Fill::Account},              // 28
    {"LogsFolderPath", Fill::Value},                                    // 29
    {"SessionLogsFolderPath", Fill::Value},                             // 30
    {"InteractiveBackupFolderPath", Fill::Account},                     // 31
    {"InteractiveBackupProgressFilePath", Fill::Account},               // 32
    {"InteractiveBackupRequestListA", Fill::Account},                   // 33
    {"InteractiveBackupRequestListB", Fill::Account},                   // 34
    {"InteractiveBackupRequestIncrementListA", Fill::Account},          // 35
    {"InteractiveBackupRequestIncrementListB", Fill::Account},          // 36
    {"InteractiveBackupRequestSizeA", Fill::Account},                   // 37
    {"InteractiveBackupRequestSizeB", Fill::Account},                   // 38
    {"ScheduleBackupRequestListA", Fill::Account},                      // 39
    {"ScheduleBackupRequestListB", Fill::Account},                      // 40
    {"ScheduleBackupRequestIncrementListA", Fill::Account},             // 41
    {"ScheduleBackupRequestIncrementListB", Fill::Account},             // 42
    {"ScheduleBackupRequestSizeA", Fill::Account},                      // 43
    {"ScheduleBackupRequestSizeB", Fill::Account},                      // 44
    {"LoginCheckilePath", Fill::ConsoleUserAccount},                    // 45
    {nullptr, Fill::Value},                                             // 46
    {"UserFolder", Fill::ConsoleUserAccount},                           // 47
    {"RootUserFolder", Fill::Account},                                  // 48
    {"LoginInfo", Fill::ConsoleUser},                                   // 49
    {"SchedulerLoginInfo", Fill::Value},                                // 50
    {"SchedulerProgress", Fill::Value},                                 // 51
    {"UninstallPath", Fill::Value},                                     // 52
    {"STunnelRelativePath", Fill::Value},                               // 53
    {"STunnelPath", Fill::ConsoleUser},                                 // 54
    {"STunnelConfName", Fill::ConsoleUser},                             // 55
    {"STunnelPIDName", Fill::ConsoleUser},                              // 56
    {"SchedulerSTunnelRelativePath", Fill::Value},                      // 57
    {"SchedulerSTunnelPath", Fill::NoArgument},                         // 58
    {"SchedulerSTunnelConfName", Fill::NoArgument},                     // 59
    {"SchedulerSTunnelPIDName", Fill::NoArgument},                      // 60
    {"ScheduleBackupFolderPath", Fill::Account},                        // 61
    {"ScheduleBackupProgressFilePath", Fill::AccountChunkKept},         // 62
    {"SchedulerSettingsFile", Fill::Value},                             // 63
    {"SchedulerState", Fill::Value},                                    // 64
    {"LDBFolder", Fill::Value},                                         // 65
    {"LDBDetailsFilePath", Fill::ObjectKept},                           // 66
    {"LDBTempFolderPath", Fill::Account},                               // 67
    {"BGFilePath", Fill::Value},                                        // 68
    {"LDBMergeFolderPath", Fill::Value},                                // 69
    {"LDBListingFolder", Fill::Value},                                  // 70
    {"LDBSearchMergeFolder", Fill::Value},                              // 71
    {"SyncErrorFile", Fill::ConsoleUserAccount},                        // 72
    {"LogoutStatePath", Fill::Value},                                   // 73
    {"BackupFailCountFilePath", Fill::ObjectKept},                      // 74
    {"MonitorExecPath", Fill::Value},                                   // 75
    {"MonitorExecName", Fill::Value},                                   // 76
    {"LogoutCommandOutputFilePath", Fill::Value},                       // 77
    {"TempdFile", Fill::Account},                                       // 78
    {"TempdFileOne", Fill::Account},                                    // 79
    {"ApplicationStatus", Fill::Value},                                 // 80
    {"ApplicationFolderName", Fill::Value},                             // 81
    {"ProxySetting", Fill::ConsoleUser},                                // 82
    {"RSyncCancelFilePath", Fill::Value},                               // 83
    {"LDBError", Fill::ObjectKept},                                     // 84
    {"LDBSource", Fill::ObjectKept},                                    // 85
    {"LDBDestination", Fill::ObjectKept},                               // 86
    {"LDBRSyncCancelPath", Fill::Value},                                // 87
    {"LDBListingSSLConfFile", Fill::Value},                             // 88
    {"LDBListingSSLPIDFile", Fill::Value},                              // 89
    {"LoggedInUserNamesListPath", Fill::Value},                         // 90
    {"EncryptionKeyPath", Fill::AccountStandardized},                   // 91
    {"DefaultKeyPath", Fill::AccountStandardized},                      // 92
    {"TempEncryptionKeyPath", Fill::AccountStandardized},               // 93
    {"DecryptionKeyPath", Fill::AccountStandardized},                   // 94
    {"TavUserDetails", Fill::AccountStandardized},                      // 95
    {"EncKeyPath", Fill::AccountStandardized},                          // 96
    {"CDPTempFile", Fill::Account},                                     // 97
    {"CDPFilePath", Fill::Account},                                     // 98
}};

// Decides whether the account name is checked before a path is built. A mode that puts in the
// account but is left out here would let an unchecked name into the path.
bool takesAccount(Fill fill) {
  return fill == Fill::Account || fill == Fill::ConsoleUserAccount ||
         fill == Fill::AccountStandardized || fill == Fill::AccountChunkKept;
}

// The order of the values matters, because fillTemplate drops surplus values from the front. With
// {consoleUser, account} and a template of one placeholder, the account is used and the console
// user is left out.
QStringList valuesFor(Fill fill, const Arguments& a) {
  const QString object = QStringLiteral("%@");
  switch (fill) {
    case Fill::Value:
    case Fill::NoArgument:
      return {};
    case Fill::ConsoleUser:
      return {a.consoleUser};
    case Fill::Home:
      return {a.home};
    case Fill::Account:
    case Fill::AccountStandardized:
      return {a.account};
    case Fill::ConsoleUserAccount:
      return {a.consoleUser, a.account};
    case Fill::ObjectKept:
      // Replacing "%@" with itself keeps the placeholder in the result, for the caller to fill
      // later.
      return {object};
    case Fill::HomeObjectKept:
      return {a.home, object};
    case Fill::AccountChunkKept:
      // With two placeholders, "A/%@/B_%@" and account "acc" give "A/acc/B_%d", which the caller
      // completes with a number.
      return {a.account, QStringLiteral("%d")};
  }
  // Not reached for the listed modes; it gives a defined result after the switch.
  return {};
}

}  // namespace

// Works in one pass from left to right, looking one character ahead. Sequences other than "%%" and
// "%@", such as "%d", are copied unchanged.
QString fillTemplate(const QString& pathTemplate, const QStringList& values) {
  // "%%@" is an escaped percent sign followed by a plain "@", yet it also contains "%@", so it is
  // subtracted again. "a%%@b" counts 1 - 1 = 0 placeholders and comes out as "a%@b".
  const qsizetype placeholders = pathTemplate.count(QStringLiteral("%@")) -
                                 pathTemplate.count(QStringLiteral("%%@"));
  // Skips the leading values the template has no room for: two values and one placeholder start at
  // index 1, two and two at index 0. With fewer values than placeholders the difference is
  // negative, and the limit of 0 keeps the index valid.
  qsizetype next = qMax<qsizetype>(0, values.size() - placeholders);
  QString out;
  for (qsizetype i = 0; i < pathTemplate.size(); ++i) {
    const QChar c = pathTemplate.at(i);
    // At the last character there is nothing to look ahead to, so a null character stands in and a
    // final "%" is copied as it is.
    const QChar kind = i + 1 < pathTemplate.size() ? pathTemplate.at(i + 1) : QChar();
    if (c == QLatin1Char('%') && kind == QLatin1Char('%')) {
      out += c;
      // Steps over the second "%", so that it cannot pair with the character after it.
      ++i;
    } else if (c == QLatin1Char('%') && kind == QLatin1Char('@')) {
      // Placeholders beyond the last value become empty text instead of reading past the list.
      out += next < values.size() ? values.at(next) : QString();
      ++next;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Returns a sum of Argument bits, for example 1 + 4 = 5 for console user and account. It must
// agree with valuesFor: a bit missing here makes a caller that relies on it leave that value empty
// in the path.
int argumentsOf(int id) {
  // The key check comes before the table access because it also rejects ids outside 0..98, which
  // must not index kTable.
  if (keyForApplicationFile(id).isEmpty()) return 0;
  switch (kTable[id].fill) {
    case Fill::ConsoleUser:
      return kConsoleUser;
    case Fill::Home:
    case Fill::HomeObjectKept:
      return kHome;
    case Fill::ConsoleUserAccount:
      return kConsoleUser | kAccount;
    case Fill::Account:
    case Fill::AccountStandardized:
    case Fill::AccountChunkKept:
      return kAccount;
    case Fill::Value:
    case Fill::NoArgument:
    // The kept "%@" is a literal, so nothing has to be asked of the system for it.
    case Fill::ObjectKept:
      return 0;
  }
  return 0;
}

QString keyForApplicationFile(int id) {
  // The range tests must stand before the table access. The result here is empty, so callers test
  // with isEmpty.
  if (id < 0 || id >= kCount || !kTable[id].key) return QString::fromLatin1("");
  return QString::fromLatin1(kTable[id].key);
}

// Resolves the key first, so an unknown id ends before kTable is read or a template is fetched.
QString pathForApplicationFile(int id, const Arguments& arguments) {
  const QString key = keyForApplicationFile(id);
  if (key.isEmpty()) return key;
  const Fill fill = kTable[id].fill;
  // Modes without the account skip this check, so they work while no account is set.
  if (takesAccount(fill) && !settings::isSafeAccountName(arguments.account))
    return QString::fromLatin1("");
  // The raw form is needed because the placeholders are filled below, by this table's own rules.
  const QString pathTemplate = settings::applicationFilePath(key, settings::PathForm::Raw);
  // The template goes back untouched here, so a "%%" in it stays doubled; NoArgument is the mode
  // that turns it into "%" without putting in a value.
  if (fill == Fill::Value) return pathTemplate;
  const QString path = fillTemplate(pathTemplate, valuesFor(fill, arguments));
  // Standardizing comes after filling, so it applies to the whole path with the account in it.
  return fill == Fill::AccountStandardized ? standardizedPath(path) : path;
}

}  // namespace daemonfile
