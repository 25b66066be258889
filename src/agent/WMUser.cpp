/*
 * Gathers what the agent knows of the signed-in account from property lists and turns it into the
 * names its requests carry. Constructing a WMUser reads the user-info file, and loadUserInfo ends
 * by deriving the machine name from the multiple-Mac state file or from the computer's own name.
 * Those results stay in members until a setter or a reload replaces them, while serverName and
 * cgiHost go back to the files at each call.
 */
#include "agent/WMUser.h"

#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QSysInfo>

namespace {

// A function-local static is built on first use, so the order in which source files are
// initialized does not matter.
std::function<QString()>& computerNameSource() {
  static std::function<QString()> source;
  return source;
}

QString computerName() { return computerNameSource() ? computerNameSource()() : QSysInfo::machineHostName(); }

}  // namespace

void WMUser::setComputerNameForTesting(std::function<QString()> source) { computerNameSource() = std::move(source); }

WMUser::WMUser(const QString& userInfoPath) : userInfoFile_(userInfoPath) { loadUserInfo(); }

// The order counts: the folder and the machine name are both derived from userName_. A reload also
// overwrites whatever setUserName, setPassword and setMpcName had put there.
void WMUser::loadUserInfo() {
  userInfo_ = userInfoFile_.isEmpty() ? QVariantMap() : platform::plist::readDictionary(userInfoFile_);
  userName_ = userInfo_.value(QStringLiteral("VudizuvUsername")).toString();
  password_ = decryptedString(userInfo_.value(QStringLiteral("VudizuvPassword")).toString());
  const QString root = ResourceFilePath::sharedResourceFilePath().appRootPath();
  rootUserFolder_ = standardizedPath(root + u'/' + userName_);
  loadConfigureMpc(userName_);
}

// With no folder name stored for the account, the computer's name is used: "Ann's iMac (2)"
// becomes "AnnsiMac__MAC".
void WMUser::loadConfigureMpc(const QString& account) {
  const QString file = ResourceFilePath::sharedResourceFilePath().mpcNameFile();
  const QVariantMap state = file.isEmpty() ? QVariantMap() : platform::plist::readDictionary(file);
  const QString folder = state.value(account).toMap().value(QStringLiteral("MultipleMacFolderName")).toString();
  QString name = getRemoteFolderName(folder);
  if (folder.isEmpty()) {
    const QString raw = computerName();
    name = getRemoteFolderName(raw);
    wmLog(QStringLiteral("<nil==mpcName>[%1] %2").arg(raw, name));
  }
  wmLog(QStringLiteral("Host name used %1").arg(name));
  mpcName_ = name + QStringLiteral("__MAC");
}

// Looks under userName_ as it stands now, so a name given to setUserName decides the answer.
QString WMUser::serverName() const {
  const ResourceFilePath& r = ResourceFilePath::sharedResourceFilePath();
  const QString tavFile = r.tavUserFile(userName_);
  if (!tavFile.isEmpty() && QFile::exists(tavFile) &&
      platform::plist::readDictionary(tavFile).value(QStringLiteral("isTavUser")).toString() == QLatin1String("1"))
    return QString::fromUtf8(platform::readWholeFile(r.jspServerFile(userName_)));
  const QVariantMap info = userInfoFile_.isEmpty() ? QVariantMap() : platform::plist::readDictionary(userInfoFile_);
  QString server = info.value(userName_).toString();
  if (server.isEmpty()) server = info.value(info.value(QStringLiteral("Username")).toString()).toString();
  return server;
}

QString WMUser::cgiHost() const { return cgiScriptServer(serverName()); }

// By example, a first label "abc34" gives "web34" and "abc12" gives plain "web". Labels after the
// third are dropped.
QString WMUser::cgiScriptServer(const QString& serverName) {
  static const QString kSecondBrandDomainWord = QStringLiteral("derivud");
  const QStringList labels = serverName.split(QLatin1Char('.'));
  // A first label shorter than four characters (other than "www") or fewer than three labels
  // cannot be read: the name is returned as it came.
  if (labels.size() < 3) return serverName;
  const QString& first = labels.first();
  QString label;
  if (first == QLatin1String("www") || (first.size() >= 4 && (first.at(3) == u'1' || first.at(3) == u'2')))
    label = QStringLiteral("web");
  else if (first.size() >= 4)
    label = QStringLiteral("web") + first.mid(3);
  else
    return serverName;
  return label + u'.' + kSecondBrandDomainWord + u'.' + labels.at(2);
}

QString WMUser::getRemoteFolderName(const QString& name) {
  if (name.isNull()) return {};
  QStringList words = name.split(QLatin1Char(' '));
  QString text = name;
  // A name that consists of just such a word, like "(2)", ends up empty.
  if (!words.isEmpty() && words.last().startsWith(u'(') && words.last().endsWith(u')')) {
    words.removeLast();
    text = words.join(QLatin1Char(' '));
  }
  // The space is among the deleted characters, so the remaining words run together.
  static const QString removed = QStringLiteral(" +|\\/\"'@-.,\u2019><;?][*&#!~`^%$)(");
  QString cleaned;
  for (const QChar c : text)
    if (!removed.contains(c)) cleaned += c;
  // Trim what is not a letter or digit, then symbols, then combining marks, from both ends.
  const auto trim = [&cleaned](const std::function<bool(QChar)>& drop) {
    // The bounds test ends both loops when nothing is left to keep; the result is then empty.
    qsizetype from = 0, to = cleaned.size();
    while (from < to && drop(cleaned.at(from))) ++from;
    while (to > from && drop(cleaned.at(to - 1))) --to;
    cleaned = cleaned.mid(from, to - from);
  };
  trim([](QChar c) { return !c.isLetterOrNumber(); });
  trim([](QChar c) { return c.isSymbol(); });
  trim([](QChar c) { return c.isMark(); });
  return cleaned;
}
