/*
 * Supplies what a run of the transfer tool needs, such as program paths, environment, remote
 * addresses and options, and interprets the output it leaves. Passwords are handed over in
 * environment variables. Those for proxies sit in one table shared by the whole process:
 * rememberProxyPassword fills it, and addProxyPassword looks up the proxy named in the arguments,
 * so remembering has to come before the environment is prepared. The other functions work from
 * their parameters and constant texts.
 */
#include "common/tool/TransferTool.h"

#include "common/text/KVLocalizedString.h"
#include "platform/FileSystem.h"

#include <QHash>
#include <QMutex>

namespace transfertool {

QString executerPath() { return localizedPath(QStringLiteral("ExecuterPath")); }
QString schedulerExecuterPath() { return localizedPath(QStringLiteral("SchedulerExecuterPath")); }
QString executerPathTAV() { return localizedPath(QStringLiteral("ExecuterPathTAV")); }

QString passwordVariable(Tool tool) {
  return QLatin1String(tool == Tool::Tav ? kTavPasswordVariable : kClassicPasswordVariable);
}

QProcessEnvironment environmentWithPassword(Tool tool, const QString& password, const QProcessEnvironment& base) {
  QProcessEnvironment environment = base;
  // An empty password adds nothing, and a value that base already has under this variable then
  // stays in the copy.
  if (!password.isEmpty()) environment.insert(passwordVariable(tool), password);
  return environment;
}

namespace {

struct ProxyPasswords {
  QMutex mutex;
  QHash<QString, QString> byOption;
};

ProxyPasswords& proxyPasswords() {
  // Built on the first call, which C++ makes thread-safe; after that the mutex guards the table,
  // and both users hold it while they touch byOption.
  static ProxyPasswords passwords;
  return passwords;
}

}  // namespace

void rememberProxyPassword(const QString& proxy, const QString& password) {
  ProxyPasswords& p = proxyPasswords();
  const QMutexLocker lock(&p.mutex);
  // An empty password means forgetting the proxy; the lookup treats a missing entry and an empty
  // one alike.
  if (password.isEmpty())
    p.byOption.remove(proxy);
  else
    p.byOption.insert(proxy, password);
}

void addProxyPassword(QProcessEnvironment& environment, const QStringList& arguments) {
  static const QString option = QStringLiteral("--proxy=");
  const QString variable = QString::fromLatin1(kTavProxyPasswordVariable);
  // Removed before the search, so a value inherited from the caller's environment does not reach a
  // run without a proxy, or one whose proxy has no remembered password.
  environment.remove(variable);
  for (const QString& argument : arguments) {
    if (!argument.startsWith(option)) continue;
    ProxyPasswords& p = proxyPasswords();
    const QMutexLocker lock(&p.mutex);
    // The key is everything after "--proxy=", compared exactly, so rememberProxyPassword must have
    // been given the very same text, case included.
    const QString password = p.byOption.value(argument.mid(option.size()));
    if (!password.isEmpty()) environment.insert(variable, password);
    // The first proxy argument decides, even when no password was found for it.
    return;
  }
}

QString destination(const QString& user, const QString& server, const QString& path) {
  // No separator is put before the path, so it has to bring its own slash: "u", "h" and "/Docs"
  // give "u@h::derivud/Docs".
  return user + QLatin1Char('@') + server + QStringLiteral("::derivud") + path;
}

QString tunnelDestination(const QString& user, const QString& path) {
  return destination(user, QStringLiteral("localhost"), path);
}

QString rootDestination(const QString& user, const QString& server) {
  return destination(user, server, QStringLiteral("/"));
}

QString portOption(const QString& port) { return QStringLiteral("--port=") + port; }
QString filesFromOption(const QString& listFile) { return QStringLiteral("--files-from=") + listFile; }
QString cancelFileOption(const QString& path) { return QStringLiteral("--chk-cancel=") + path; }
QString throttleFileOption(const QString& path) { return QStringLiteral("--bw-file=") + path; }
QString errorFileOption(const QString& path) { return QStringLiteral("--errlog-from=") + path; }
QString tempFolderOption(const QString& path) { return QStringLiteral("--temp=") + path; }
QString privateKeyOption(const QString& path) { return QStringLiteral("--pvt-key=") + path; }

bool writeControlFile(const QString& path, const QString& value, QString* error) {
  // The text goes out as UTF-8 with no line end added.
  return platform::writeFileAtomically(path, value.toUtf8(), error);
}

const QStringList& knownErrorTexts() {
  static const QStringList texts = {QLatin1String(kClassicErrorPrefix),
                                    QLatin1String(kTavErrorPrefix),
                                    QLatin1String(kProtocolMismatch),
                                    QLatin1String(kAccountExpired),
                                    QLatin1String(kAccountCancelled),
                                    QLatin1String(kAccountMaintenance),
                                    QLatin1String(kQuotaOverLimit),
                                    QLatin1String(kSkippedOverLimit),
                                    QLatin1String(kEncryptionVerificationFailed),
                                    QLatin1String(kConnectionRefused)};
  return texts;
}

QString knownErrorIn(const QString& line) {
  // The order of the list matters: a line holding several of the texts yields the one listed
  // first. The match is case-sensitive and may lie anywhere in the line, and the result is the
  // known text, not the line.
  for (const QString& text : knownErrorTexts())
    if (line.contains(text)) return text;
  return {};
}

std::optional<int> exitCodeFromVerboseOutput(const QString& output) {
  static const QString kMarker = QStringLiteral("_exit_cleanup(code=");
  qsizetype from = 0;
  // When no newline is left, end is the size and from becomes size + 1, which ends the loop.
  // Equality is allowed, so the empty piece after a final newline is still looked at, harmlessly.
  while (from <= output.size()) {
    qsizetype end = output.indexOf(QLatin1Char('\n'), from);
    if (end < 0) end = output.size();
    const QStringView line = QStringView(output).mid(from, end - from);
    // The marker must open the line. "_exit_cleanup(code=23, file=" leaves "23, file=", whose
    // comma at 2 gives the code 23.
    if (line.startsWith(kMarker)) {
      const QStringView rest = line.mid(kMarker.size());
      const qsizetype comma = rest.indexOf(QLatin1Char(','));
      // The first marker line settles the answer: without a comma or a valid number the result is
      // nullopt, and later lines are not tried.
      if (comma < 0) return std::nullopt;
      bool ok = false;
      const int code = rest.left(comma).trimmed().toInt(&ok);
      if (!ok) return std::nullopt;
      return code;
    }
    from = end + 1;
  }
  return std::nullopt;
}

}  // namespace transfertool
