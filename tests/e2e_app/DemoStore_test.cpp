// The demo store scripts/run starts the stand-in service with: each demo account is the kind the
// README names. The account-details script names the kind (KVWIN classic, KVSYNC storage); the
// client's account-type test at sign-in reads the creation date the user-status script answers
// and takes an account created from 25 October 2010 on for a storage account. Both must agree,
// or the client treats a classic account as a storage account: its remote listing then runs the
// classic tool with the storage tool's password variable and fails.
#include "TestSupport.h"
#include "app/window/UserStatusCheck.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

QByteArray getPlain(QNetworkAccessManager& manager, const QUrl& url, bool* failed) {
  QNetworkRequest request(url);
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  *failed = reply->error() != QNetworkReply::NoError;
  return reply->readAll();
}

TEST(DemoStore, EveryAccountSignsInAsTheKindItIs) {
  QTemporaryDir state;
  ASSERT_TRUE(state.isValid());
  const QString ports = state.path() + "/ports.json";
  QProcess service;
  service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  service.setStandardOutputFile(QProcess::nullDevice());
  service.start(VZ_BIN_DIR "/vz-standin-service",
                {"--state", state.path() + "/service", "--demo", "--ports-file", ports});
  ASSERT_TRUE(service.waitForStarted());
  ASSERT_TRUE(vztest::waitUntil([&] { return QFile::exists(ports); }, vztest::kRunBound));
  const int plain = QJsonDocument::fromJson(vztest::readText(ports).toUtf8()).object().value("webPlain").toInt();
  const QString host = QStringLiteral("127.0.0.1:%1").arg(plain);
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);

  const struct {
    const char* login;
    const char* password;
    const char* kind;
  } accounts[] = {
      {"classic.demo", "classic123", "KVWIN"},
      {"derivud.demo", "derivud123", "KVWIN"},
      {"tav.demo", "tav123", "KVSYNC"},
      {"tav.private", "tav123", "KVSYNC"},
  };
  for (const auto& a : accounts) {
    SCOPED_TRACE(a.login);
    bool failed = false;
    const QString details = QString::fromUtf8(
        getPlain(manager,
                 QUrl(QStringLiteral("http://%1/cgi-bin/get_kvwin_tav_details_xml_ip.cgi?username=%2&password=%3")
                          .arg(host, a.login, a.password)),
                 &failed));
    ASSERT_FALSE(failed);
    const QRegularExpressionMatch kind = QRegularExpression(QStringLiteral("acctype=\"([A-Z]+)\"")).match(details);
    ASSERT_TRUE(kind.hasMatch()) << details.toStdString();
    EXPECT_EQ(kind.captured(1), a.kind);

    // The client's own test, on what the user-status script answers.
    const QString loginDetails = state.path() + "/" + a.login + ".plist";
    vztest::writeText(loginDetails, QString());
    const UserStatusCheck::Result r =
        UserStatusCheck::run(a.login, host, loginDetails, {},
                             [&](const QUrl& url, bool* fetchFailed) { return getPlain(manager, url, fetchFailed); });
    ASSERT_TRUE(r.ran);
    EXPECT_FALSE(r.isNewUserError);
    EXPECT_EQ(r.isTAVUser, QByteArray(a.kind) == "KVSYNC");
  }
  service.terminate();
  EXPECT_TRUE(service.waitForFinished(vztest::kRunBoundMs));
}

}  // namespace
