/*
 * Builds a plain-text problem report from the user's form, system and account details and six
 * logs, posts it to the support script and decides whether it was accepted. Sources::current
 * collects the paths and version details, and reportText reads the files behind them, so the
 * report shows their contents at that moment. send wraps the finished text with requestBody, waits
 * for the reply through SynchronousWrapper and leaves the verdict to judgeReply. The remaining
 * functions derive account details from dictionaries handed to them.
 */
#include "common/report/ProblemReport.h"

#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QUrl>

const char* const ProblemReport::kScriptPath = "/cgi-bin/Notify_unicode";

namespace {

const char* const kLogHeaders[6] = {
    "-------------- Daemon Session Log ----------\n",    "-------------- Interactive Session Log ----------\n",
    "-------------- Interactive Trace Log ----------\n", "-------------- Daemon Trace Log ----------\n",
    "-------------- Monitor Trace Log ----------\n",     "-------------- Web Management Log ----------\n",
};
// Shares its index with kLogHeaders and Sources::logPaths: entry i names the path of the log
// printed under header i. Reordering one array means reordering the other, and reportText also
// relies on index 1 being the interactive session log.
const char* const kLogKeys[6] = {"ScheduledBackupLog",  "InteractiveSessionLog", "InteractiveTraceFilePath",
                                 "DaemonTraceFilePath", "MonitorTraceFilePath",  "WebManagementLogFilePath"};

// "NAME" and "VERSION_ID" of an os-release file; quotes around a value are dropped.
QVariantMap osRelease(const QString& path) {
  QVariantMap values;
  const QString text = QString::fromUtf8(platform::readWholeFile(path));
  for (const QString& line : text.split(u'\n')) {
    const qsizetype eq = line.indexOf(u'=');
    // Skips lines without "=" and lines that begin with it, as neither has a key.
    if (eq <= 0) continue;
    QString value = line.mid(eq + 1).trimmed();
    // One matching pair of quotes is removed, so VERSION_ID="12.4" yields 12.4. The length test
    // stops a lone quote character from counting as both the opening and the closing one. Escapes
    // inside the value stay as written.
    if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.front()))
      value = value.mid(1, value.size() - 2);
    values.insert(line.left(eq).trimmed(), value);
  }
  return values;
}

// A missing key or an empty dictionary converts to 0, so the report then says the connection is
// direct.
bool proxyEnabled(const QVariantMap& settings) {
  return settings.value(QLatin1String(ProxyController::kEnableKey)).toInt() != 0;
}

// The first read is made for its state alone: unless the file was really read, both lines are left
// out, so the report does not claim a quota of 0 MB that nobody measured. A negative used figure
// is shown as 0, and amounts are rounded to whole megabytes.
QString quotaLines(const QString& path) {
  settings::ReadState state = settings::ReadState::Missing;
  settings::readSharedDictionary(path, &state);
  if (path.isEmpty() || state != settings::ReadState::Read) return {};
  const QVariantMap quota = settings::QuotaDetails::getQuotaDetails(path);
  const double total = quota.value(settings::QuotaDetails::kTotalKey).toDouble();
  const double used = std::max(0.0, quota.value(settings::QuotaDetails::kUsedKey).toDouble());
  return QString::asprintf("User's Quota: %0.0lf MB\n", total) +
         QString::asprintf("User's Used Space: %0.0lf MB\n", used);
}

// Accepts both shapes an exclusion list may have: a dictionary, whose keys are the entries and
// come out in sorted order, or an array of strings. A missing value gives an empty list.
QStringList listEntries(const QVariant& value) {
  if (value.typeId() == QMetaType::QVariantMap) return value.toMap().keys();
  QStringList entries;
  for (const QVariant& entry : value.toList()) entries << entry.toString();
  return entries;
}

}  // namespace

// The user name given here selects the quota file, while the name printed in the report comes from
// the form. The os-release path, the label override and the session log hook are not set here and
// keep their defaults.
ProblemReport::Sources ProblemReport::Sources::current(const QString& vudizuvUserName) {
  Sources sources;
  sources.firstBrand = isVudizuvApplication();
  const QVariantMap info = platform::plist::readDictionary(platform::bundle::pathForResource("Info", "plist"));
  sources.version = info.value(QStringLiteral("CFBundleVersion")).toString();
  sources.releaseDate = info.value(QStringLiteral("ReleaseDate")).toString();
  sources.proxySettingsPath = ProxyController::settingsFilePath();
  sources.quotaDetailsPath =
      settings::applicationFilePath(QStringLiteral("UserDetailsPath"), settings::path_form::kUser, vudizuvUserName);
  for (int i = 0; i < 6; ++i) sources.logPaths[i] = localizedPath(QLatin1String(kLogKeys[i]));
  return sources;
}

// Text from the user is either appended or passed as an argument in a single substitution, so a
// "%1" or "%2" typed into the name or the message stays literal. Chaining .arg() calls on the same
// template would lose that.
QString ProblemReport::reportText(const Form& form, const Sources& sources) {
  QString text;
  text += QStringLiteral("<<< USER FEEDBACK FROM %1 version %2 >>>\n")
              .arg(sources.firstBrand ? QStringLiteral("DIVIVIZ ERA ZID") : QStringLiteral("DARUDOR ORU VAR"),
                   sources.version);
  const QVariantMap os = osRelease(sources.osReleasePath);
  text += QStringLiteral("User's Operating System: %1 \n").arg(os.value("NAME").toString());
  text += QStringLiteral("OS Version: %1\n").arg(os.value("VERSION_ID").toString());
  const bool viaProxy = proxyEnabled(platform::plist::readDictionary(sources.proxySettingsPath));
  text +=
      QStringLiteral("Does the user connect through a proxy server? %1\n")
          .arg(viaProxy ? QStringLiteral("Connected via Proxy server") : QStringLiteral("Direct (No Proxy Server)"));
  // An explicit label wins; otherwise the brand picks it.
  const QString label = !sources.userNameLabel.isEmpty() ? sources.userNameLabel
                        : sources.firstBrand             ? QStringLiteral("Vudizuv Username:")
                                                         : QStringLiteral("Derivud Username:");
  text += QStringLiteral("%1 %2 \n").arg(label, form.userName);
  text += quotaLines(sources.quotaDetailsPath);
  text += QStringLiteral("User's e-mail address: (%1) \n").arg(form.email);
  text += QStringLiteral("User's Contact Phone Number: (%1) \n").arg(form.phone);
  text += QStringLiteral("TroubleTicketNumber(if any) : (%1) \n").arg(form.ticket);
  text += QStringLiteral("\nUser 's technical issues/comments/suggestions:\n\n");
  text += form.message + u'\n';
  for (int i = 0; i < 6; ++i) {
    text += QLatin1String(kLogHeaders[i]) + u'\n';
    // Runs right before the interactive session log is read, so whatever the hook writes to that
    // file still gets into this report. It must stay ahead of the read below.
    if (i == 1 && sources.beforeInteractiveSessionTail) sources.beforeInteractiveSessionTail();
    text += KVLogger::getUTT8StringFromFile(sources.logPaths[i]) + QStringLiteral("\n\n");
  }
  text += QStringLiteral("Release Date : %1\n").arg(sources.releaseDate);
  text += QString(96, u'*') + u'\n';
  return text;
}

// Keeps the report inside its form field: a bare "&" in a log line would end CONTENT early and
// start another field. "a=1&b" becomes "a%3D1%26b". The order of the two replacements does not
// matter, because neither inserts a character the other looks for.
QString ProblemReport::replaceSpecialCharacters(const QString& text) {
  QString escaped = text;
  escaped.replace(u'&', QStringLiteral("%26"));
  escaped.replace(u'=', QStringLiteral("%3D"));
  return escaped;
}

QString ProblemReport::userAgent(bool firstBrand) {
  return firstBrand ? QStringLiteral("Diviviz Era Zid") : QStringLiteral("Darudor Oru Var");
}

// The fields are joined as text first and converted to UTF-8 once, as a whole.
QByteArray ProblemReport::requestBody(const Form& form, const QString& report) {
  return (QStringLiteral("EMAIL=%1&").arg(localizedString(QStringLiteral("SupportEmailAddress"))) +
          QStringLiteral("SUBJECT=%1&").arg(form.subject) +
          QStringLiteral("CONTENT=%1&").arg(replaceSpecialCharacters(report)) +
          QStringLiteral("user_email=%1").arg(form.email))
      .toUtf8();
}

QString ProblemReport::userNameFromLoginDetails(const QVariantMap& details, bool firstBrand) {
  return details.value(firstBrand ? QStringLiteral("VudizuvUsername") : QStringLiteral("DerivudUserName")).toString();
}

QString ProblemReport::architectureLine(const QVariantMap& details) {
  const QString tav = QStringLiteral("tav");
  const QString server = details.value(QStringLiteral("serverName")).toString();
  // A two-step lookup: the value under "DerivudUserName" is itself a key of the same dictionary.
  // With "DerivudUserName" = "u1" and "u1" = "tav3", the account counts as new even if
  // "serverName" is missing. The prefix test is case-sensitive.
  const QString named = details.value(details.value(QStringLiteral("DerivudUserName")).toString()).toString();
  return server.startsWith(tav) || named.startsWith(tav) ? QStringLiteral("New Architecture")
                                                         : QStringLiteral("Old Architecture");
}

QStringList ProblemReport::exclusionTraceLines(const QVariantMap& accountDictionary) {
  QStringList lines;
  if (accountDictionary.isEmpty()) return lines;
  const std::pair<const char*, const char*> lists[] = {{"User specified Exclusion", "User selection exclusion list:"},
                                                       {"Partial File Exclusion", "Partial exclusion list:"}};
  // Each list that has entries gives its title, the entries and a line with one blank as a
  // separator. An empty list leaves out its title too, so an account without exclusions adds no
  // lines.
  for (const auto& [key, title] : lists) {
    const QStringList entries = listEntries(accountDictionary.value(QLatin1String(key)));
    if (entries.isEmpty()) continue;
    lines << QLatin1String(title);
    lines << entries;
    lines << QStringLiteral(" ");
  }
  return lines;
}

// The path begins with a slash, so the localized host string has to supply the scheme and end
// without one.
QString ProblemReport::scriptUrl() {
  return localizedString(QStringLiteral("NotificationHost")) + QLatin1String(kScriptPath);
}

// Blocks until the request ends, while the calling thread's event loop keeps running; callers must
// expect their own timers and windows to fire meanwhile. The wrapper's default time and size
// limits apply, and the reply body is not examined.
ProblemReport::Result ProblemReport::send(const Form& form, const QString& report, bool firstBrand, QString* detail) {
  URLRequest request{QUrl(scriptUrl())};
  request.method = "POST";
  request.setValue("User-Agent", userAgent(firstBrand).toUtf8());
  request.setValue("Content-Type", "application/x-www-form-urlencoded");
  request.body = requestBody(form, report);

  SynchronousWrapper wrapper;
  const QVariantMap proxy = platform::plist::readDictionary(ProxyController::settingsFilePath());
  const QString passwordKey = QLatin1String(ProxyController::kPasswordKey);
  // The wrapper finds the proxy by itself, but its credentials have to be set here, before the
  // request starts. They are passed on when the proxy and its authentication are both enabled and
  // a password is stored; the stored form is decrypted first.
  if (!proxy.isEmpty() && proxy.value(QLatin1String(ProxyController::kEnableKey)).toInt() == 1 &&
      proxy.value(QLatin1String(ProxyController::kAuthEnableKey)).toInt() == 1 && proxy.contains(passwordKey)) {
    wrapper.setUserName(proxy.value(QLatin1String(ProxyController::kUserNameKey)).toString(),
                        decryptedString(proxy.value(passwordKey).toString()));
  }
  platform::Error error;
  wrapper.connectRequest(request, &error);
  return judgeReply(error, wrapper.lastStatusCode(), detail);
}

// Both tests are needed. The wrapper reports a 404 or 500 without an error, so the status must be
// checked as well, while a reply cut short is an error even if its status was 200. `detail` may be
// null and is left untouched on success, so its text has meaning only after Failed.
ProblemReport::Result ProblemReport::judgeReply(const platform::Error& error, int statusCode, QString* detail) {
  if (error.isError()) {
    if (detail) *detail = error.description;
    return Result::Failed;
  }
  // A refusal (or a reply that is no answer of the script) means the service did not take the
  // report: the user's text must stay in the form for another try.
  if (statusCode < 200 || statusCode >= 300) {
    if (detail) *detail = QStringLiteral("HTTP status %1").arg(statusCode);
    return Result::Failed;
  }
  return Result::Sent;
}
