// The login window against a stand-in service per test: the input checks, classic sign-ins of
// both brands with their login-details files, refusals, network failures, e-mail sign-ins, the
// start-up rules, the local-server switch and the scheduled job's password.
#include "app/account/LoginController.h"
#include "IdleServices.h"
#include "StandinInstance.h"
#include "StandinProxy.h"
#include "TestSupport.h"
#include "app/account/LinkFormat.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/network/NetworkTrust.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/LocalServerSwitch.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/Opener.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "widgets/ProxySettingsDialog.h"
#include "widgets/VPKeyHandlingWindow.h"
#include "widgets/VPSecureTextField.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

struct NeighboursDouble : LoginController::Neighbours {
  explicit NeighboursDouble(QStringList* log) : log(log) {}
  void validateTavUser(LoginController&) override { *log << "validateTavUser"; }
  void writeEncType(const QString& type, const QString& user) override { *log << "writeEncType " + type + " " + user; }
  void setExcludePref() override { *log << "setExcludePref"; }
  bool calculateQuota(QString*, QString*) override { return false; }
  void endSession() override {}
  QStringList* log;
};

class Login : public ::testing::Test {
 protected:
  virtual QString brand() const { return QStringLiteral("vudizuv"); }
  virtual bool trustService() const { return true; }

  void SetUp() override {
    service_ = std::make_unique<vztest::StandinInstance>(brand());
    ASSERT_TRUE(service_->ok()) << service_->error().toStdString();
    if (trustService()) common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    resetStringTableForTesting();
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        modals_ << r.title;
        return onModal_ ? onModal_() : platform::kModalResponseCancel;
      }
      alerts_ << r.title + "|" + r.text + "|" + r.buttons.join(",");
      return alertAnswer_;
    });
    platform::setOpenHandler([this](const QUrl& url) {
      opened_ << url.toString(QUrl::FullyEncoded);
      return true;
    });
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    platform::setOpenHandler({});
    resetStringTableForTesting();
  }

  // The program's start: the controller with this login window, the window set up and the
  // start-up rules run.
  void start() {
    platform::plist::writeFile(service_->resourceFolder() + "/Info.plist", QVariantMap{{"CFBundleVersion", "9.8.7"}});
    auto login = std::make_unique<LoginController>(std::make_unique<NeighboursDouble>(&calls_));
    loginWindow_ = login.get();
    session::Services services = vztest::idleServices();
    services.loginWindow = std::move(login);
    controller_ = ZedividivoRidController::init(std::move(services));
    controller_->setExitHandler([this](int status) { exits_ << status; });
    controller_->awakeFromNib();
    controller_->applicationDidFinishLaunching();
  }

  // An account whose main web host is this instance's plain listener, so the user-status test of
  // the sign-in reaches it.
  bool createAccount(QJsonObject fields) {
    fields.insert("brand", brand());
    if (!fields.contains("password")) fields.insert("password", "pw1");
    if (!fields.contains("type")) fields.insert("type", "KVWIN");
    fields.insert("mainHost", QStringLiteral("127.0.0.1:%1").arg(service_->webPlainPort()));
    return service_->createAccount(fields);
  }

  void signIn(const QString& user, const QString& password) {
    loginWindow_->userNameField()->clear();
    loginWindow_->passwordField()->clear();
    QTest::keyClicks(loginWindow_->userNameField(), user);
    QTest::keyClicks(loginWindow_->passwordField(), password);
    QTest::mouseClick(loginWindow_->loginButton(), Qt::LeftButton);
  }

  int requestsTo(const QString& script) {
    int n = 0;
    for (const QJsonValue& r : service_->requests())
      if (r.toObject().value("path").toString().contains(script)) ++n;
    return n;
  }
  int detailRequests() { return requestsTo("_tav_details_xml_ip.cgi"); }

  QString sessionLog() { return vztest::readText(controller_->pathForApplicationFile(appfile::InteractiveSessionLog)); }
  QString traceLog() {
    return vztest::readText(controller_->pathForApplicationFile(appfile::InteractiveTraceFilePath));
  }
  // One file for every account, so it is named while no controller lives too.
  QString lastUserPath() { return appfile::pathForApplicationFile(appfile::LastUserLoginDetailsFilePath, {}); }
  QVariantMap lastUser() { return platform::plist::readDictionary(lastUserPath()); }
  QVariantMap accountDetails(const QString& user) {
    return platform::plist::readDictionary(appfile::pathForApplicationFile(appfile::LoginDetailsFilePath, user));
  }

  vztest::ScopedStateRoot root_;
  std::unique_ptr<vztest::StandinInstance> service_;
  ZedividivoRidController* controller_ = nullptr;
  LoginController* loginWindow_ = nullptr;
  QStringList calls_, alerts_, modals_, opened_;
  QList<int> exits_;
  int alertAnswer_ = platform::kAlertFirstButtonReturn;
  std::function<int()> onModal_;
};

class SecondBrandLogin : public Login {
 protected:
  QString brand() const override { return QStringLiteral("derivud"); }
};

// Without the test authority. Trust is process-wide, so this relies on CTest running each test
// case in a process of its own.
class UntrustedLogin : public Login {
 protected:
  bool trustService() const override { return false; }
};

const QString kLoginFailed = QStringLiteral("Login failed!|");
const QString kInvalid = QStringLiteral("Login failed!|Invalid username or password.|OK");
const QString kNoConnection =
    QStringLiteral("Login failed!|Unable to connect to the server. Check your Internet connection and try again.|OK");

}  // namespace

TEST_F(Login, InputChecksInOrderSendNothing) {
  start();
  struct Case {
    const char* user;
    const char* password;
    const char* message;
  };
  const Case cases[] = {
      {"", "pw", "Enter your Diviviz era Zid Username or email address"},
      {" ", "pw", "Enter your Diviviz era Zid Username or email address"},
      {"", "", "Enter your Diviviz era Zid Username or email address"},
      {"user", "", "Enter the Password"},
      {"a@@b.com", "", "Enter the Password"},
      {"a@@b.com", "pw", "Enter a valid Diviviz era Zid Username or email address"},
      {"@", "pw", "Enter a valid Diviviz era Zid Username or email address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    alerts_.clear();
    signIn(c.user, c.password);
    EXPECT_EQ(alerts_, QStringList(kLoginFailed + c.message + "|OK"));
    EXPECT_TRUE(loginWindow_->isLoginWindowVisible());
    EXPECT_FALSE(loginWindow_->progressIndicator()->isVisible());
  }
  EXPECT_EQ(detailRequests(), 0);
  EXPECT_EQ(requestsTo("email"), 0);
}

TEST_F(Login, ClassicAccountsSignInAndAreRemembered) {
  ASSERT_TRUE(createAccount({{"login", "win.user"}, {"type", "KVWIN"}, {"quota", 5242880.0}}));
  ASSERT_TRUE(createAccount({{"login", "vz.user"},
                             {"type", "VUDIZUV"},
                             {"quota", 2147483648.0},
                             {"plan", "Business"},
                             {"transferUser", "kv123"},
                             {"transferPassword", "kvpw"}}));
  struct Case {
    const char* login;
    const char* tool;
    const char* toolPassword;
    const char* quota;
  };
  const Case cases[] = {{"win.user", "win.user", "pw1", "5242880"}, {"vz.user", "kv123", "kvpw", "2147483648"}};
  start();
  const QString main = QStringLiteral("127.0.0.1:%1").arg(service_->webPlainPort());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.login);
    calls_.clear();
    if (controller_->didUserLogin()) controller_->onDisconnect();
    signIn(k.login, "pw1");
    ASSERT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
    EXPECT_TRUE(controller_->didUserLogin());
    EXPECT_EQ(calls_, QStringList({"setExcludePref"}));
    EXPECT_FALSE(loginWindow_->isLoginWindowVisible());
    EXPECT_TRUE(loginWindow_->isRsyncUser());
    EXPECT_TRUE(sessionLog().contains(QStringLiteral("Successfully logged on to '%1' account").arg(k.login)));
    EXPECT_TRUE(traceLog().contains("Start of validateUser  "));
    EXPECT_TRUE(traceLog().contains("Exit of validateUser  "));

    // Both files hold the same details; the account's file also the account-type answers.
    const QVariantMap d = lastUser();
    const QVariantMap perAccount = accountDetails(k.login);
    for (auto it = d.cbegin(); it != d.cend(); ++it)
      EXPECT_EQ(perAccount.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(perAccount.contains("New User"));
    EXPECT_EQ(d.value("VudizuvUsername").toString(), k.login);
    EXPECT_EQ(d.value("Username").toString(), k.tool);
    EXPECT_EQ(d.value("DerivudUserName").toString(), k.tool);
    EXPECT_EQ(d.value("isEmailID").toString(), "NO");
    EXPECT_FALSE(d.contains("EmailID"));
    EXPECT_EQ(d.value(k.tool).toString(), main);
    EXPECT_EQ(d.value(main).toString(), "127.0.0.1");
    EXPECT_EQ(d.value("127.0.0.1").toString(), "quota.vudizuv.test");
    EXPECT_EQ(d.value("serverName").toString(), "127.0.0.1");
    EXPECT_EQ(d.value("quotaServername").toString(), "quota.vudizuv.test");
    EXPECT_EQ(d.value("VudizuvQuota").toString(), k.quota);
    EXPECT_EQ(d.value("SSL").toString(), "YES");
    EXPECT_EQ(d.value("UserAtServer").toString(), QString(k.tool) + "@localhost::derivud");
    EXPECT_EQ(d.value("RememberDetails").toInt(), 1);
    EXPECT_EQ(d.value("ConnectOnLogin").toInt(), 1);
    EXPECT_EQ(d.value("ApplicationName").toString(), "Diviviz era Zid");
    EXPECT_NE(d.value("VudizuvPassword").toString(), "pw1");
    EXPECT_EQ(decryptedString(d.value("VudizuvPassword").toString()), "pw1");
    EXPECT_EQ(decryptedString(d.value("Password").toString()), k.toolPassword);
    for (const QString& path :
         {lastUserPath(), appfile::pathForApplicationFile(appfile::LoginDetailsFilePath, k.login)}) {
      struct stat st {};
      ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(controller_->account().currentTransferLogin(), k.tool);
    EXPECT_EQ(controller_->account().currentDerivudUserPassword(), k.toolPassword);
    // The password stays out of this program's environment.
    EXPECT_FALSE(vztest::readText("/proc/self/environ").contains(k.toolPassword));
  }
  EXPECT_TRUE(controller_->account().isBusinessUser());
}

TEST_F(Login, ClassicSignInKeepsOtherKeysOfTheAccountFile) {
  ASSERT_TRUE(createAccount({{"login", "keep.user"}}));
  ASSERT_TRUE(platform::plist::writeFile(appfile::pathForApplicationFile(appfile::LoginDetailsFilePath, "keep.user"),
                                         QVariantMap{{"Other", "kept"}, {"New User", "YES"}}));
  start();
  signIn("keep.user", "pw1");
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(accountDetails("keep.user").value("Other").toString(), "kept");
  EXPECT_TRUE(controller_->account().isNewUser());
}

TEST_F(Login, StorageServiceAccountGoesOnToItsKeyCheck) {
  ASSERT_TRUE(createAccount({{"login", "tav.user"}, {"type", "KVSYNC"}, {"enctype", "PRIVATE"}, {"plan", "Business"}}));
  start();
  signIn("tav.user", "pw1");
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_EQ(calls_, QStringList({"writeEncType PRIVATE tav.user", "validateTavUser"}));
  const SessionAccount& a = controller_->account();
  EXPECT_TRUE(a.isTAVUser());
  EXPECT_TRUE(a.isPrivateKey());
  EXPECT_TRUE(a.isBusinessUser());
  EXPECT_EQ(a.currentDerivudServer(), "127.0.0.1");
  EXPECT_EQ(a.currentQuotaServer(), "tav.vudizuv.test");
  EXPECT_FALSE(loginWindow_->isRsyncUser());
  const QString main = QStringLiteral("127.0.0.1:%1").arg(service_->webPlainPort());
  EXPECT_EQ(a.currentMainServerName(), main);
  EXPECT_EQ(vztest::readText(controller_->pathForApplicationFile(appfile::RootUserFolder) + "/jspserver"), main);
  // The rest of the sign-in belongs to the key check: nothing is stored yet.
  EXPECT_FALSE(QFile::exists(lastUserPath()));
  EXPECT_FALSE(controller_->didUserLogin());
}

TEST_F(SecondBrandLogin, ClassicAccountSignsInWithItsHostsAndPasswordRule) {
  ASSERT_TRUE(createAccount({{"login", "dv.w2"},
                             {"password", "abcdefghijklmnopqrst"},
                             {"transferHost", "www.w2.derivud.test"},
                             {"webdavHost", "webdav.derivud.test"},
                             {"quota", 5120.0}}));
  ASSERT_TRUE(createAccount({{"login", "dv.other"}, {"password", "abcdefghijklmnopqrst"}, {"quota", 1024.0}}));
  start();
  EXPECT_EQ(loginWindow_->window()->windowTitle(), QString("Darudor oru Var v9.8.7"));
  for (QPushButton* b : loginWindow_->secondBrandLinkButtons()) EXPECT_FALSE(b->isHidden());
  for (QPushButton* b : loginWindow_->firstBrandLinkButtons()) EXPECT_TRUE(b->isHidden());

  signIn("dv.w2", "abcdefghijklmnopqrst");
  ASSERT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  ASSERT_TRUE(controller_->didUserLogin());
  QVariantMap d = lastUser();
  EXPECT_EQ(d.value("Username").toString(), "dv.w2");
  EXPECT_EQ(decryptedString(d.value("VudizuvPassword").toString()), "abcdefgh");
  EXPECT_EQ(decryptedString(d.value("Password").toString()), "abcdefgh");
  EXPECT_EQ(d.value("serverName").toString(), "www.w2.derivud.test");
  // The WebDAV host is replaced by the CGI host for quota requests.
  EXPECT_EQ(d.value("quotaServername").toString(), "web3.derivud.test");
  EXPECT_EQ(controller_->account().webDAVServerName(), "webdav.derivud.test");
  EXPECT_EQ(d.value("VudizuvQuota").toString(), "5120");
  EXPECT_EQ(loginWindow_->passwordField()->text(), "abcdefghijklmnopqrst");
  EXPECT_TRUE(sessionLog().contains("Successfully logged on to 'dv.w2' account"));

  controller_->onDisconnect();
  signIn("dv.other", "abcdefghijklmnopqrst");
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(decryptedString(lastUser().value("Password").toString()), "abcdefghijklmnop");
  EXPECT_EQ(lastUser().value("VudizuvQuota").toString(), "1024");
}

TEST_F(Login, RefusalsShowTheirAlertAndStoreNothing) {
  ASSERT_TRUE(createAccount({{"login", "good"}}));
  ASSERT_TRUE(createAccount({{"login", "win.old"}, {"windowsUser", true}}));
  ASSERT_TRUE(createAccount({{"login", "gone"}, {"state", "C"}}));
  ASSERT_TRUE(createAccount({{"login", "gone.tav"}, {"state", "C"}, {"type", "KVSYNC"}}));
  ASSERT_TRUE(createAccount({{"login", "old"}, {"state", "E"}}));
  ASSERT_TRUE(createAccount({{"login", "busy"}, {"state", "M"}}));
  struct Case {
    const char* user;
    const char* password;
    const char* fault;  // a reply body in place of the service's
    QString alert;
    const char* sessionLine;
  };
  const QString windowsText =
      "This account has been created prior to 11-23-2011. In order to have inter-operable account between Windows "
      "and Mac, sign up for a new Vudizuv account.";
  const Case cases[] = {
      {"good", "wrong", nullptr, kLoginFailed + "Password does not match.|OK",
       "Login failed. Error: password does not match"},
      {"good", "pw1", "<account message=\"FAILURE\" desc=\"locked\"/>", kInvalid,
       "Login failed. Error: password does not match"},
      {"win.old", "pw1", nullptr, kLoginFailed + windowsText + "|Sign up,Cancel",
       "Login failed. Error: 'win.old' account has been created prior to 11-23-2011."},
      {"gone", "pw1", nullptr,
       kLoginFailed + "Unable to connect to Diviviz era Zid. Reason: account has been canceled|OK",
       "Login failed. Error: account has been canceled"},
      {"gone.tav", "pw1", nullptr,
       kLoginFailed + "Unable to connect to Diviviz era Zid. Reason: account has been canceled|OK",
       "Login failed. Error: account has been canceled"},
      {"old", "pw1", nullptr, kLoginFailed + "Unable to connect to Diviviz era Zid.\nReason: Account has expired|OK",
       "Login failed. Error: account has expired"},
      {"busy", "pw1", nullptr,
       kLoginFailed + "Unable to connect to Darudor oru Var.\nReason: Your account is under maintenance. Try later.|OK",
       "Your account is under maintenance."},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    alerts_.clear();
    calls_.clear();
    if (c.fault) {
      ASSERT_TRUE(service_->addFault({{"target", "web"},
                                      {"match", "details_xml"},
                                      {"action", QString(QString("body:") + c.fault)},
                                      {"times", 1}}));
    }
    signIn(c.user, c.password);
    EXPECT_EQ(alerts_, QStringList(c.alert));
    EXPECT_TRUE(sessionLog().contains(c.sessionLine));
    EXPECT_FALSE(QFile::exists(lastUserPath()));
    EXPECT_FALSE(QFile::exists(appfile::pathForApplicationFile(appfile::LoginDetailsFilePath, c.user)));
    EXPECT_FALSE(controller_->didUserLogin());
    EXPECT_TRUE(calls_.isEmpty());
    EXPECT_FALSE(loginWindow_->progressIndicator()->isVisible());
  }
  // "Sign up" opened the sign-up page.
  EXPECT_EQ(opened_, QStringList(service_->webTlsBase() + "/signup.jsp"));
  // A reply was read, so the count stays above the repeat limit for this window session.
  EXPECT_EQ(loginWindow_->loginRetryCount(), 4);
  EXPECT_EQ(detailRequests(), 7);
}

// The service answering the sign-in with an error of its own (an error status, a server's error
// page, a cut or empty reply) is told as such, on the screen and in the session log, never as a
// wrong password; nothing is signed into.
TEST_F(Login, ServiceErrorsAreToldAsServiceErrors) {
  ASSERT_TRUE(createAccount({{"login", "good"}}));
  const QString page = "<!DOCTYPE html><html lang=\"en\"><head><title>500 Internal Server Error</title></head>"
                       "<body><h1 class=\"error\">Internal Server Error</h1></body></html>";
  const struct {
    QString action;
    const char* error;
  } cases[] = {
      {"status:500", "HTTP 500"},
      {"status:500:" + page, "HTTP 500"},
      {"status:404:<account message=\"SUCCESS\" acctype=\"KVWIN\"/>", "HTTP 404"},
      {"body:" + page, "an HTML page"},
      {"malformed", "an answer that is not well-formed XML"},
      {"body:<account/>", "an answer without the account's details"},
      {"body:<account plan=\"Business\"/>", "an answer without the account's details"},
      {"body:", "an empty answer"},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.toStdString());
    alerts_.clear();
    ASSERT_TRUE(service_->clearFaults());
    ASSERT_TRUE(service_->addFault({{"target", "web"}, {"match", "details_xml"}, {"action", c.action}, {"times", -1}}));
    const int before = detailRequests();
    const qsizetype logged = sessionLog().size();
    signIn("good", "pw1");
    const QString told = QStringLiteral("The Diviviz era Zid service answered with an error (%1), so your username and "
                                        "password could not be checked. Try again later.")
                             .arg(QLatin1String(c.error));
    EXPECT_EQ(alerts_, QStringList(kLoginFailed + told + "|OK"));
    EXPECT_TRUE(sessionLog().mid(logged).contains("Login failed. Error: " + told))
        << sessionLog().mid(logged).toStdString();
    EXPECT_TRUE(traceLog().contains(QStringLiteral("Account details reply is an error of the service: ") + c.error));
    EXPECT_GE(detailRequests(), before + 1);
    EXPECT_FALSE(controller_->didUserLogin());
    EXPECT_FALSE(QFile::exists(lastUserPath()));
    EXPECT_TRUE(calls_.isEmpty());
  }
  EXPECT_FALSE(sessionLog().contains("Invalid username or password."));
  // The service well again: the same window signs in.
  ASSERT_TRUE(service_->clearFaults());
  alerts_.clear();
  signIn("good", "pw1");
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('\n').toStdString();
  EXPECT_TRUE(controller_->didUserLogin());
}

TEST_F(SecondBrandLogin, WindowsUserAndTooManyRows) {
  ASSERT_TRUE(createAccount({{"login", "dv.a"}, {"emails", QJsonArray{"same@example.com"}}}));
  ASSERT_TRUE(createAccount({{"login", "dv.b"}, {"emails", QJsonArray{"same@example.com"}}}));
  ASSERT_TRUE(createAccount({{"login", "dv.one"}, {"emails", QJsonArray{"one@example.com"}}}));
  start();
  ASSERT_TRUE(service_->addFault({{"target", "web"},
                                  {"match", "details_xml"},
                                  {"action", "body:<account message=\"FAILURE\" desc=\"windows_user\"/>"},
                                  {"times", 1}}));
  signIn("dv.a", "pw1");
  EXPECT_EQ(alerts_, QStringList(kInvalid));
  EXPECT_TRUE(opened_.isEmpty());

  alerts_.clear();
  signIn("same@example.com", "pw1");
  EXPECT_EQ(alerts_, QStringList("Darudor oru Var|There are multiple accounts associated with this email address. To "
                                 "uniquely identify the account associated with this email address, enter a specific "
                                 "username to login|OK"));
  alerts_.clear();
  signIn("nobody@example.com", "pw1");
  ASSERT_EQ(alerts_.size(), 1);
  EXPECT_TRUE(alerts_[0].contains("make sure that you have an Diviviz era Zid account"));
  EXPECT_EQ(detailRequests(), 1);

  alerts_.clear();
  signIn("one@example.com", "pw1");
  ASSERT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(loginWindow_->userNameField()->text(), "dv.one");
  EXPECT_EQ(lastUser().value("isEmailID").toString(), "YES");
  EXPECT_EQ(lastUser().value("EmailID").toString(), "one@example.com");
  EXPECT_EQ(requestsTo("get_email_user"), 3);
}

TEST_F(Login, NoNetworkAfterThreeRequests) {
  ASSERT_TRUE(createAccount({{"login", "good"}}));
  start();
  ASSERT_TRUE(service_->addFault({{"target", "web"}, {"action", "refuse"}, {"times", -1}}));
  signIn("good", "pw1");
  // The user is told that no connection could be made, not that the password was wrong.
  EXPECT_EQ(alerts_, QStringList(kNoConnection));
  EXPECT_EQ(traceLog().count("Account details request failed"), 3);
  EXPECT_TRUE(sessionLog().contains("Login failed. Error: Unable to connect to the server."));
  EXPECT_FALSE(sessionLog().contains("Invalid username or password."));
  EXPECT_FALSE(QFile::exists(lastUserPath()));
  EXPECT_FALSE(controller_->didUserLogin());

  // The window session has used its repeats: the next attempt sends one request; then, once a
  // reply was read, failures are not repeated at all.
  alerts_.clear();
  signIn("good", "pw1");
  EXPECT_EQ(traceLog().count("Account details request failed"), 4);
  ASSERT_TRUE(service_->clearFaults());
  signIn("good", "wrong");
  EXPECT_EQ(loginWindow_->loginRetryCount(), 4);
  ASSERT_TRUE(service_->addFault({{"target", "web"}, {"action", "drop"}, {"times", -1}}));
  signIn("good", "pw1");
  EXPECT_EQ(traceLog().count("Account details request failed"), 5);
}

TEST_F(UntrustedLogin, UntrustedServerIsNeverSignedInto) {
  ASSERT_TRUE(createAccount({{"login", "good"}}));
  start();
  signIn("good", "pw1");
  // Said as it is, and not asked again: the certificate would be refused again.
  EXPECT_EQ(alerts_,
            QStringList("Login failed!|Unable to connect to the server securely: its certificate was refused.|OK"));
  EXPECT_EQ(traceLog().count("Account details request failed"), 1);
  EXPECT_FALSE(QFile::exists(lastUserPath()));
  EXPECT_EQ(detailRequests(), 0);
}

// A service that takes the request and never answers: the sign-in ends at its deadline, says so,
// and does not ask again.
TEST_F(Login, NoAnswerEndsAtTheDeadlineAndSaysSo) {
  ASSERT_TRUE(createAccount({{"login", "good"}}));
  start();
  ASSERT_TRUE(service_->addFault({{"target", "web"}, {"match", "details_xml"}, {"action", "hang"}, {"times", -1}}));
  SynchronousWrapper::setDeadlineForTesting(1500);
  signIn("good", "pw1");
  SynchronousWrapper::setDeadlineForTesting(std::nullopt);
  EXPECT_EQ(alerts_, QStringList("Login failed!|The server did not answer in time. Try later.|OK"));
  EXPECT_EQ(traceLog().count("Account details request failed"), 1);
  EXPECT_TRUE(traceLog().contains("No complete answer from")) << traceLog().toStdString();
  EXPECT_TRUE(sessionLog().contains("Login failed. Error: The server did not answer in time."));
  EXPECT_FALSE(controller_->didUserLogin());
}

TEST_F(Login, ThroughTheProxyWithAndWithoutAuthentication) {
  ASSERT_TRUE(createAccount({{"login", "good"}}));
  const QString settings = appfile::pathForApplicationFile(appfile::ProxySetting, {});
  {
    vztest::StandinProxy proxy("basic:puser:ppass");
    ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
    ASSERT_TRUE(ProxyController::writeSettings(settings, true, "127.0.0.1", QString::number(proxy.port()), true,
                                               "puser", "wrong"));
    start();
    signIn("good", "pw1");
    EXPECT_EQ(alerts_, QStringList("Login failed!|The proxy server refused the user name and password of the proxy "
                                   "settings.|OK"));
    EXPECT_EQ(traceLog().count("Account details request failed"), 3);
    EXPECT_EQ(detailRequests(), 0);
    EXPECT_FALSE(QFile::exists(lastUserPath()));

    ASSERT_TRUE(ProxyController::writeSettings(settings, true, "127.0.0.1", QString::number(proxy.port()), true,
                                               "puser", "ppass"));
    alerts_.clear();
    controller_->onDisconnect();  // a new window session
    signIn("good", "pw1");
    EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
    EXPECT_TRUE(controller_->didUserLogin());
    bool authorised = false;
    for (const auto& r : proxy.requests()) authorised |= r.authorised;
    EXPECT_TRUE(authorised);
  }
  vztest::StandinProxy open("open");
  ASSERT_TRUE(open.isRunning());
  ASSERT_TRUE(ProxyController::writeSettings(settings, true, "127.0.0.1", QString::number(open.port()), false, {}, {}));
  controller_->onDisconnect();
  QFile::remove(lastUserPath());
  signIn("good", "pw1");
  EXPECT_TRUE(controller_->didUserLogin());
  EXPECT_TRUE(QFile::exists(lastUserPath()));
  EXPECT_FALSE(open.requests().isEmpty());
}

TEST_F(Login, EmailSignInsOfTheFirstBrand) {
  ASSERT_TRUE(createAccount({{"login", "solo"}, {"emails", QJsonArray{"solo@example.com"}}}));
  ASSERT_TRUE(createAccount({{"login", "twin.a"}, {"emails", QJsonArray{"twin@example.com"}}}));
  ASSERT_TRUE(createAccount({{"login", "twin.b"}, {"emails", QJsonArray{"twin@example.com"}}}));
  start();

  signIn("a+b@example.com", "pw1");
  EXPECT_EQ(alerts_, QStringList("Diviviz era Zid|Enter a valid Diviviz era Zid Username or email address|OK"));
  signIn("nobody@example.com", "pw1");
  ASSERT_EQ(alerts_.size(), 2);
  EXPECT_TRUE(alerts_[1].startsWith("Diviviz era Zid|Unable to connect to Vudizuv, make sure"));
  EXPECT_EQ(requestsTo("vudizuve_get_email_kvsync_user.cgi"), 1);
  EXPECT_EQ(detailRequests(), 0);

  alerts_.clear();
  signIn("solo@example.com", "pw1");
  ASSERT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(lastUser().value("isEmailID").toString(), "YES");
  EXPECT_EQ(lastUser().value("EmailID").toString(), "solo@example.com");
  EXPECT_EQ(lastUser().value("VudizuvUsername").toString(), "solo");

  // Two accounts: the list opens with both and the one chosen signs in as a plain user name.
  controller_->onDisconnect();
  QStringList listed;
  onModal_ = [&] {
    for (int i = 0; i < loginWindow_->userListButton()->count(); ++i)
      listed << loginWindow_->userListButton()->itemText(i);
    loginWindow_->userListButton()->setCurrentIndex(1);
    return platform::kModalResponseOK;
  };
  signIn("twin@example.com", "pw1");
  ASSERT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_EQ(modals_, QStringList("mUsernameListWindow"));
  EXPECT_EQ(listed, QStringList({"twin.a", "twin.b"}));
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(lastUser().value("VudizuvUsername").toString(), "twin.b");
  EXPECT_EQ(lastUser().value("isEmailID").toString(), "NO");

  // The list closed without a choice ends the sign-in.
  controller_->onDisconnect();
  onModal_ = [] { return platform::kModalResponseCancel; };
  const int before = detailRequests();
  signIn("twin@example.com", "pw1");
  EXPECT_EQ(detailRequests(), before);
  EXPECT_FALSE(controller_->didUserLogin());
}

TEST_F(Login, StartUpRules) {
  ASSERT_TRUE(createAccount({{"login", "mail.user"}, {"emails", QJsonArray{"mail@example.com"}}}));
  platform::UserDefaults::standard().setValue("ConnectAfterRebootKey ", true);
  // Remember off, connect-on-login on: nothing is sent and the fields stay empty.
  ASSERT_TRUE(platform::plist::writeFile(appfile::pathForApplicationFile(appfile::LastUserLoginDetailsFilePath, {}),
                                         QVariantMap{{"RememberDetails", 0},
                                                     {"ConnectOnLogin", 1},
                                                     {"Username", "mail.user"},
                                                     {"Password", encryptedString("pw1")}}));
  start();
  EXPECT_EQ(detailRequests(), 0);
  EXPECT_TRUE(loginWindow_->userNameField()->text().isEmpty());
  EXPECT_TRUE(loginWindow_->passwordField()->text().isEmpty());
  EXPECT_TRUE(loginWindow_->isLoginWindowVisible());
  EXPECT_TRUE(loginWindow_->connectOnLoginCheckbox()->isChecked());
  EXPECT_FALSE(platform::UserDefaults::standard().boolValue("ConnectAfterRebootKey "));
  EXPECT_EQ(loginWindow_->window()->windowTitle(), QString("Diviviz era Zid v9.8.7"));
  ZedividivoRidController::destroyForTesting();

  // A remembered e-mail sign-in connects at start and shows the address.
  ASSERT_TRUE(platform::plist::writeFile(lastUserPath(), QVariantMap{{"RememberDetails", 1},
                                                                     {"ConnectOnLogin", 1},
                                                                     {"isEmailID", "YES"},
                                                                     {"EmailID", "mail@example.com"},
                                                                     {"VudizuvUsername", "mail.user"},
                                                                     {"Username", "mail.user"},
                                                                     {"VudizuvPassword", encryptedString("pw1")},
                                                                     {"Password", encryptedString("pw1")}}));
  start();
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(requestsTo("vudizuve_get_email_kvsync_user.cgi"), 1);
  EXPECT_EQ(detailRequests(), 1);

  // After a disconnect the window is shown with the details, and nothing connects by itself.
  controller_->onDisconnect();
  EXPECT_TRUE(loginWindow_->isDisconnectSelected());
  EXPECT_TRUE(loginWindow_->isLoginWindowVisible());
  EXPECT_EQ(loginWindow_->userNameField()->text(), "mail@example.com");
  EXPECT_EQ(loginWindow_->passwordField()->text(), "pw1");
  EXPECT_EQ(detailRequests(), 1);
  EXPECT_FALSE(controller_->didUserLogin());
}

TEST_F(SecondBrandLogin, AnAccountRememberedByTheOtherBrandIsNeitherFilledInNorConnected) {
  ASSERT_TRUE(createAccount({{"login", "first.user"}}));
  ASSERT_TRUE(platform::plist::writeFile(lastUserPath(), QVariantMap{{"RememberDetails", 1},
                                                                     {"ConnectOnLogin", 1},
                                                                     {"ApplicationName", "Diviviz era Zid"},
                                                                     {"VudizuvUsername", "first.user"},
                                                                     {"Username", "first.user"},
                                                                     {"VudizuvPassword", encryptedString("pw1")},
                                                                     {"Password", encryptedString("pw1")}}));
  start();
  EXPECT_FALSE(controller_->didUserLogin());
  EXPECT_EQ(detailRequests(), 0);
  EXPECT_TRUE(loginWindow_->isLoginWindowVisible());
  EXPECT_TRUE(loginWindow_->userNameField()->text().isEmpty());
  EXPECT_TRUE(loginWindow_->passwordField()->text().isEmpty());
}

TEST_F(Login, LocalServerSwitch) {
  start();
  const QString file = localserver::switchFilePath();
  EXPECT_TRUE(file.startsWith(root_.path()));
  struct Case {
    const char* text;  // nullptr: no file
    bool on;
    const char* port;
  };
  const Case cases[] = {{"derivud", false, "--port=443"},
                        {"tav", false, "--port=443"},
                        {"10.0.0.5", true, "--port=873"},
                        {nullptr, false, "--port=443"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    if (c.text)
      ASSERT_TRUE(platform::writeFileAtomically(file, c.text));
    else
      QFile::remove(file);
    loginWindow_->displayLoginWindow();
    EXPECT_EQ(loginWindow_->isLocalServer(), c.on);
    EXPECT_EQ(localserver::portNumber(), c.port);
  }
}

TEST_F(Login, ChangedPasswordReachesTheAccountsFirstJobOnly) {
  ASSERT_TRUE(createAccount({{"login", "sched"}, {"password", "newpw"}}));
  QList<VudizuvScheduleItem> items;
  for (const char* user : {"other", "sched", "sched"}) {
    VudizuvScheduleItem item;
    item.setUsername(user);
    item.setPassword(encryptedString("oldpw"));
    items << item;
  }
  const QString staged = root_.path() + "/staged.plist";
  ASSERT_TRUE(writeToArchivedFile(items, staged, kSchedulesKey));
  const QString archive = appfile::pathForApplicationFile(appfile::SchedulerSettingsFile, {});
  platform::makeDirectories(QFileInfo(archive).path());
  // Another program writes the archive.
  ASSERT_EQ(QProcess::execute(QStringLiteral(VZ_BIN_DIR "/ScheduleArchiveTool"), {"copy", staged, archive}), 0);

  start();
  signIn("sched", "newpw");
  ASSERT_TRUE(controller_->didUserLogin());
  const auto stored = initWithContentsOfArchivedFile(archive, kSchedulesKey);
  ASSERT_TRUE(stored && stored->size() == 3);
  EXPECT_EQ(decryptedString(stored->at(0).password()), "oldpw");
  EXPECT_EQ(decryptedString(stored->at(1).password()), "newpw");
  EXPECT_EQ(decryptedString(stored->at(2).password()), "oldpw");
}

TEST_F(Login, LinksOpenTheServicePages) {
  start();
  loginWindow_->newUserSignup();
  loginWindow_->forgotPassword();
  loginWindow_->upgradeAccount();  // no user name: the alert only
  EXPECT_EQ(alerts_, QStringList("Diviviz era Zid|Enter the Vudizuv username. If you do not have an Vudizuv account, "
                                 "visit www.vudizuv.test to subscribe.|OK"));
  loginWindow_->userNameField()->setText(" ");
  loginWindow_->upgradeAccount();
  loginWindow_->firewallGuidance();
  const QString base = service_->webTlsBase();
  EXPECT_EQ(opened_, QStringList({base + "/signup.jsp", base + "/forgot_password.jsp",
                                  base + "/upgrade.jsp?username=%20&usedbytes=0.000000",
                                  base + "/firewall_guidance.jsp?username=%20"}));
  EXPECT_EQ(linkformat::format("u=%@&b=%f&p=%%", {"me", 1.5 * 1048576.0}), "u=me&b=1572864.000000&p=%");
}

TEST_F(Login, CancelEndsTheProgramAndTheProxyButtonOpensItsWindow) {
  start();
  QTest::mouseClick(loginWindow_->proxySettingsButton(), Qt::LeftButton);  // hidden: nothing
  loginWindow_->proxySetting();
  EXPECT_TRUE(ProxySettingsDialog::sharedProxyControllerForPath({}).window()->isVisible());
  ProxySettingsDialog::sharedProxyControllerForPath({}).cancel();
  QTest::mouseClick(loginWindow_->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(exits_, QList<int>({ZedividivoRidController::kExitQuit}));
}

// ---- The key-entry widgets --------------------------------------------------------------------

namespace {

// Drops blanks and anything typed with Option (Alt), as the key windows do.
struct KeyFilter : VPKeyHandlingWindow::Delegate {
  QEvent* handleEvent(QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) return nullptr;
    if (auto* input = dynamic_cast<QInputEvent*>(event); input && (input->modifiers() & Qt::AltModifier))
      return nullptr;
    return event;
  }
};

}  // namespace

TEST(KeyWindows, EventsPassTheDelegateAndClosingEndsTheSession) {
  VPKeyHandlingWindow window;
  auto* field = new VPSecureTextField(&window);
  KeyFilter filter;
  window.setDelegate(&filter);
  window.show();
  QTest::keyClicks(field, "a b");
  QTest::keyClick(field, Qt::Key_C, Qt::AltModifier);
  QTest::keyClick(field, Qt::Key_D);
  EXPECT_EQ(field->text(), "abd");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(window.contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_TRUE(VPSecureTextField::doCommandBySelector("keyDown:"));
  EXPECT_FALSE(VPSecureTextField::doCommandBySelector("insertNewline:"));
  field->setActualValue("secret");
  EXPECT_EQ(field->actualValue(), "secret");

  // Closing ends a running modal session.
  QTimer::singleShot(0, &window, [&] { window.close(); });
  EXPECT_EQ(window.exec(), QDialog::Rejected);
  EXPECT_FALSE(window.isVisible());
}
