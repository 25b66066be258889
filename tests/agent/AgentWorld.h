#pragma once
// The agent's world for one test: a state root, the stand-in service with its proxy (first brand
// unless told), the agent's resource file and error table of that instance loaded, the account
// "ann" signed in on this machine (user-info file, machine folder "Studio's Mac (2)", so the
// host name is "StudiosMac__MAC"), the agent log in the state root and the clock pinned, so the
// agent's waits between tries pass at once.
#include "StandinSetup.h"

#include "agent/ErrorHandler.h"
#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "agent/SystemManager.h"
#include "agent/WMUser.h"
#include "agent/WebPaths.h"
#include "common/network/NetworkTrust.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/System.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace agenttest {

inline const QString kAccount = QStringLiteral("ann");
inline const QString kPassword = QStringLiteral("p@ss w\u00f6rd");
inline const QString kHost = QStringLiteral("StudiosMac__MAC");

class AgentWorld : public ::testing::Test {
 protected:
  explicit AgentWorld(const QString& brand = QStringLiteral("vudizuv")) : world_(brand) {}

  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    platform::Clock::setFixed(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
    const QString resources = world_.service.resourceFolder();
    ResourceFilePath::sharedResourceFilePath().loadInfoWithFile(resources + QStringLiteral("/Resource.plist"));
    ErrorHandler::sharedErrorHandler().setErrorFilePath(resources + QStringLiteral("/ErrorMessages.plist"));
    LogWriter::sharedLogWriter().setLogFileLocation(r().logFile());
    LogWriter::sharedLogWriter().clearMessagePool();
    SystemManager::setConsoleUserSourceForTesting([] { return platform::system::effectiveUserName(); });
    // The shared instance outlives a test: it starts from this test's shared folder.
    SystemManager::sharedSystemManager().resetForTesting();
    SystemManager::sharedSystemManager().manageUserConsole();
    webpaths::setVolumesForTesting(QStringList{QStringLiteral("/")});
    ASSERT_TRUE(world_.service.createAccount({{"login", kAccount}, {"password", kPassword}}));
    signIn(kAccount, kPassword, QStringLiteral("Studio's Mac (2)"));
  }

  void TearDown() override {
    webpaths::setVolumesForTesting(std::nullopt);
    SystemManager::setConsoleUserSourceForTesting({});
    platform::Clock::reset();
  }

  static ResourceFilePath& r() { return ResourceFilePath::sharedResourceFilePath(); }

  // The user-info file of a login of `account`, and its machine folder name.
  void signIn(const QString& account, const QString& password, const QString& machineFolder) {
    ASSERT_TRUE(platform::plist::writeFile(
        r().userInfoFile(), QVariantMap{{"VudizuvUsername", account},
                                        {"VudizuvPassword", encryptedString(password)},
                                        {"Username", account},
                                        {account, QStringLiteral("www.vudizuv.test")},
                                        {"UserAtServer", QString(account + QStringLiteral("@127.0.0.1"))},
                                        {"serverName", QStringLiteral("127.0.0.1")},
                                        {"Password", encryptedString(password)},
                                        {"SSL", QStringLiteral("NO")}}));
    ASSERT_TRUE(platform::plist::writeFile(
        r().mpcNameFile(), QVariantMap{{account, QVariantMap{{"EnableMultipleMacBackupKey", QStringLiteral("1")},
                                                             {"MultipleMacFolderName", machineFolder}}}}));
  }

  QString queue(const QString& document) { return world_.service.queueWebRequest(kAccount, kHost, document); }
  static QString request(const QString& id, const QString& command, const QStringList& params = {}) {
    QString doc =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><REQUEST request_id=\"%1\"><COMMAND>%2</COMMAND>")
            .arg(id, command);
    for (const QString& p : params) doc += QStringLiteral("<PARAM>%1</PARAM>").arg(p);
    return doc + QStringLiteral("</REQUEST>");
  }
  // The replies the stand-in received, by request id.
  QMap<QString, QString> replies() {
    QMap<QString, QString> out;
    for (const QJsonValue& v : world_.service.webManagement(kAccount, kHost).value("replies").toArray())
      out.insert(v.toObject().value("requestId").toString(), v.toObject().value("xmldata").toString());
    return out;
  }
  QString log() const { return vztest::readText(LogWriter::sharedLogWriter().logFileLocation()); }

  vztest::StandinSetup world_;
};

}  // namespace agenttest
