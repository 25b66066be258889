// Storage-service sign-ins against a stand-in service and its vptav tool: the key windows the
// account gets (answered by the responder), the key configuration request, the key files, a
// wrong key asked for again, the failures with their alerts, the quota check after the sign-in,
// the plain key file's end, and the key fields' filter.
#include "IdleServices.h"
#include "StandinInstance.h"
#include "StandinProxy.h"
#include "TestSupport.h"
#include "app/account/LoginController.h"
#include "app/account/SignInNeighbours.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/network/NetworkTrust.h"
#include "common/network/ProxyController.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/PropertyList.h"
#include "widgets/VPKeyHandlingWindow.h"
#include "widgets/VPSecureTextField.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

// The quota view and Recalculate button of the main window, as far as the check reaches them.
struct RemoteRecorder : vztest::IdleRemote {
  explicit RemoteRecorder(QStringList* log, const bool* recalculating) : log(log), recalculating(recalculating) {}
  void updateQuotaUIWithInfo() override { *log << "updateQuotaUIWithInfo"; }
  bool isRecalculateClicked() override { return *recalculating; }
  void setRecalculateButtonEnable(bool enabled) override {
    *log << QStringLiteral("recalculateEnabled=%1").arg(enabled);
  }
  QStringList* log;
  const bool* recalculating;
};

class TavSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<vztest::StandinInstance>();
    ASSERT_TRUE(service_->ok()) << service_->error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    resetStringTableForTesting();
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        modals_ << r.title;
        if (answers_.isEmpty()) return platform::kModalResponseCancel;
        answers_.takeFirst()(tav());
        return platform::kModalResponseOK;
      }
      alerts_ << r.text;
      return platform::kAlertFirstButtonReturn;
    });
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    resetStringTableForTesting();
  }

  void start() {
    platform::plist::writeFile(service_->resourceFolder() + "/Info.plist", QVariantMap{{"CFBundleVersion", "9.8.7"}});
    auto neighbours = std::make_unique<SignInNeighbours>();
    neighbours_ = neighbours.get();
    auto login = std::make_unique<LoginController>(std::move(neighbours));
    loginWindow_ = login.get();
    session::Services services = vztest::idleServices();
    services.loginWindow = std::move(login);
    services.remote = std::make_unique<RemoteRecorder>(&remoteCalls_, &recalculating_);
    controller_ = ZedividivoRidController::init(std::move(services));
    controller_->setExitHandler([this](int status) { exits_ << status; });
    controller_->awakeFromNib();
    controller_->applicationDidFinishLaunching();
  }

  // A storage-service account whose web hosts are this instance's listeners.
  bool createAccount(QJsonObject fields) {
    fields.insert("brand", "vudizuv");
    fields.insert("password", "tavpw");
    fields.insert("type", "KVSYNC");
    fields.insert("mainHost", QStringLiteral("127.0.0.1:%1").arg(service_->webPlainPort()));
    fields.insert("quotaHost", QStringLiteral("127.0.0.1:%1").arg(service_->webTlsPort()));
    return service_->createAccount(fields);
  }

  void signIn(const QString& user) {
    loginWindow_->userNameField()->clear();
    loginWindow_->passwordField()->clear();
    QTest::keyClicks(loginWindow_->userNameField(), user);
    QTest::keyClicks(loginWindow_->passwordField(), "tavpw");
    QTest::mouseClick(loginWindow_->loginButton(), Qt::LeftButton);
  }

  QList<QJsonObject> configureRequests() {
    QList<QJsonObject> out;
    for (const QJsonValue& r : service_->requests())
      if (r.toObject().value("path").toString().contains("/tav/configureAccount")) out << r.toObject();
    return out;
  }

  QList<QStringList> toolArgvs() const {
    QList<QStringList> out;
    for (const QJsonObject& run : service_->toolRuns()) {
      QStringList argv;
      for (const QJsonValue& v : run.value("argv").toArray()) argv << v.toString();
      out << argv;
    }
    return out;
  }
  QString traceLog() { return vztest::readText(file(appfile::InteractiveTraceFilePath)); }
  QString proxySettings() { return appfile::pathForApplicationFile(appfile::ProxySetting, {}); }
  bool noLoginFiles() {
    return !QFile::exists(file(appfile::LastUserLoginDetailsFilePath)) &&
           !QFile::exists(file(appfile::LoginDetailsFilePath));
  }

  TavSignIn& tav() { return neighbours_->tavSignIn(); }
  QString file(appfile::Id id) { return controller_->pathForApplicationFile(id); }
  QString readFile(appfile::Id id) { return vztest::readText(file(id)); }
  QVariantMap plist(appfile::Id id) { return platform::plist::readDictionary(file(id)); }

  // Answers of the key windows, in turn.
  static std::function<void(TavSignIn&)> choosePrivate(const QString& key) {
    return [key](TavSignIn& t) {
      t.privateKeyButton()->click();
      t.privateKeyField()->setText(key);
      t.privateKeyConfirmField()->setText(key);
      t.keyChoiceOKButton()->click();
    };
  }
  static std::function<void(TavSignIn&)> typeExistingKey(const QString& key) {
    return [key](TavSignIn& t) {
      t.existingKeyField()->setText(key);
      t.existingKeyOKButton()->click();
    };
  }

  vztest::ScopedStateRoot root_;
  std::unique_ptr<vztest::StandinInstance> service_;
  ZedividivoRidController* controller_ = nullptr;
  LoginController* loginWindow_ = nullptr;
  SignInNeighbours* neighbours_ = nullptr;
  QStringList alerts_, modals_, remoteCalls_;
  bool recalculating_ = false;
  QList<std::function<void(TavSignIn&)>> answers_;
  QList<int> exits_;
};

}  // namespace

TEST_F(TavSignInTest, DefaultKeyChosenOnANewAccountIsConfiguredAndSignsIn) {
  ASSERT_TRUE(createAccount({{"login", "tav.new"}, {"enctype", ""}, {"configured", false}}));
  start();
  answers_ << [](TavSignIn& t) {
    EXPECT_TRUE(t.defaultKeyButton()->isChecked());
    EXPECT_FALSE(t.privateKeyField()->isEnabled());
    // The default key's text is black, the private key's labels and rule grey.
    EXPECT_EQ(t.encryptionText(1)->palette().color(QPalette::WindowText), QColor(Qt::black));
    for (int n : {3, 4, 5}) EXPECT_EQ(t.encryptionText(n)->palette().color(QPalette::WindowText), QColor(Qt::gray));
    t.privateKeyButton()->click();
    EXPECT_EQ(t.encryptionText(1)->palette().color(QPalette::WindowText), QColor(Qt::gray));
    for (int n : {3, 4, 5}) EXPECT_EQ(t.encryptionText(n)->palette().color(QPalette::WindowText), QColor(Qt::black));
    t.defaultKeyButton()->click();
    t.keyChoiceOKButton()->click();
  };
  signIn("tav.new");
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_EQ(modals_, QStringList({TavSignIn::kKeyChoiceSession}));
  const QList<QJsonObject> requests = configureRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].value("method").toString(), "POST");
  EXPECT_TRUE(requests[0].value("body").toString().startsWith("uid=tav.new&pwd="));
  EXPECT_TRUE(requests[0].value("body").toString().endsWith("&enctype=default"));
  const QJsonObject headers = requests[0].value("headers").toObject();
  EXPECT_EQ(headers.value("user-agent").toString(), "Diviviz Era Zid");
  EXPECT_EQ(headers.value("content-type").toString(), "application/x-www-form-urlencoded; charset=utf-8");

  EXPECT_TRUE(controller_->didUserLogin());
  EXPECT_TRUE(loginWindow_->isDefaultKeySet());
  EXPECT_EQ(plist(appfile::DefaultKeyPath).value("tav.new").toString(), "DEFAULT");
  EXPECT_FALSE(QFile::exists(file(appfile::EncKeyPath)));
  EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));
  const QVariantMap lastUser = platform::plist::readDictionary(file(appfile::LastUserLoginDetailsFilePath));
  EXPECT_EQ(lastUser.value("Username").toString(), "tav.new");
  // A first sign-in keeps the account look-up's web-API host and stores it for the next one.
  EXPECT_EQ(lastUser.value("webServerName").toString(), QStringLiteral("127.0.0.1:%1").arg(service_->webTlsPort()));
  EXPECT_EQ(controller_->account().currentQuotaServer(), QStringLiteral("127.0.0.1:%1").arg(service_->webTlsPort()));
}

TEST_F(TavSignInTest, ConfiguredDefaultKeyAccountSignsInWithoutKeyWindows) {
  ASSERT_TRUE(createAccount({{"login", "tav.def"}, {"enctype", "DEFAULT"}, {"configured", true}}));
  start();
  signIn("tav.def");
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_TRUE(modals_.isEmpty());
  EXPECT_TRUE(configureRequests().isEmpty());
  EXPECT_TRUE(controller_->didUserLogin());
}

TEST_F(TavSignInTest, PrivateKeyChosenOnANewAccountIsConfiguredAndStored) {
  ASSERT_TRUE(createAccount({{"login", "tav.pk"}, {"enctype", ""}, {"configured", false}}));
  start();
  const QString key = QStringLiteral("My Key&=1");
  answers_ << choosePrivate(key);
  signIn("tav.pk");
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_EQ(modals_, QStringList({TavSignIn::kKeyChoiceSession}));
  const QList<QJsonObject> requests = configureRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_TRUE(requests[0].value("body").toString().contains("&enctype=private&pvtkey="));
  const QJsonArray configured = service_->events("configure");
  ASSERT_EQ(configured.size(), 1);
  EXPECT_EQ(configured[0].toObject().value("enctype").toString(), "PRIVATE");
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_FALSE(loginWindow_->isDefaultKeySet());

  EXPECT_EQ(decryptedString(readFile(appfile::EncKeyPath)), key);
  EXPECT_EQ(decryptedString(plist(appfile::EncPrefKeyPath).value("tav.pk").toString()), key);
  // The key was proven by the authorization list, then the quota run; once proven, the plain copy
  // of the typed key is gone.
  const QString pvtKey = "--pvt-key=" + file(appfile::TempEncryptionKeyPath);
  EXPECT_EQ(toolArgvs(), (QList<QStringList>{{"--port=443", "--proxy=", pvtKey, "--auth-list2", "--timeout=900",
                                              "tav.pk@127.0.0.1::derivud/"},
                                             {"--calc-quota", "--timeout=900", "--port=443", pvtKey, "--xml-output",
                                              "--proxy=", "tav.pk@127.0.0.1::derivud/"}}));
  EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));
  EXPECT_TRUE(QFile::exists(file(appfile::UserDetailsPath)));
  // The check refreshed the quota view and gave the Recalculate button back; the main window's
  // set-up refreshed the view again.
  EXPECT_EQ(remoteCalls_, QStringList({"updateQuotaUIWithInfo", "recalculateEnabled=1", "updateQuotaUIWithInfo"}));
  // The key-kind file names no default key for the account.
  EXPECT_NE(plist(appfile::DefaultKeyPath).value("tav.pk").toString(), "DEFAULT");
}

TEST_F(TavSignInTest, ThePlainKeyFileIsOwnerOnlyAndEndsWithTheProofLogOutAndQuit) {
  ASSERT_TRUE(
      createAccount({{"login", "tav.pv"}, {"enctype", "PRIVATE"}, {"privateKey", "right-key"}, {"configured", true}}));
  start();
  answers_ << [this](TavSignIn& t) {
    typeExistingKey("right-key")(t);
    const QString plainKey = file(appfile::TempEncryptionKeyPath);
    // Written by the confirmation: owner-only in an owner-only folder.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(plainKey).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(plainKey).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  };
  signIn("tav.pv");
  ASSERT_TRUE(controller_->didUserLogin()) << alerts_.join("\n").toStdString();
  const QString plainKey = file(appfile::TempEncryptionKeyPath);
  EXPECT_FALSE(QFile::exists(plainKey));
  // Log-out removes one left behind; so does the end of the program.
  vztest::writeText(plainKey, "right-key");
  controller_->onDisconnect();
  EXPECT_FALSE(QFile::exists(plainKey));
  signIn("tav.pv");
  ASSERT_TRUE(controller_->didUserLogin());
  vztest::writeText(plainKey, "right-key");
  ZedividivoRidController::destroyForTesting();
  EXPECT_FALSE(QFile::exists(plainKey));
}

TEST_F(TavSignInTest, WrongKeyIsAskedForAgainAndAnAbandonedAttemptLeavesNoPlainKey) {
  ASSERT_TRUE(
      createAccount({{"login", "tav.pv"}, {"enctype", "PRIVATE"}, {"privateKey", "right-key"}, {"configured", true}}));
  start();

  // Key choice rules first: a short key is refused with the window left open.
  answers_ << [](TavSignIn& t) {
    t.existingKeyField()->setText("abc");
    t.existingKeyOKButton()->click();
  };
  signIn("tav.pv");
  EXPECT_EQ(alerts_, QStringList({"Encryption key must contain 4 or more characters"}));
  EXPECT_EQ(modals_, QStringList({TavSignIn::kExistingKeySession}));
  EXPECT_FALSE(controller_->didUserLogin());
  EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));

  // A wrong key: the tool refuses it, the user is told and asked again; giving up ends the
  // attempt without a trace of the typed key.
  alerts_.clear();
  modals_.clear();
  answers_ << typeExistingKey("wrong-key");
  signIn("tav.pv");
  EXPECT_EQ(alerts_, QStringList({"Enter a valid encryption key"}));
  EXPECT_EQ(modals_, QStringList({TavSignIn::kExistingKeySession, TavSignIn::kExistingKeySession}));
  EXPECT_FALSE(controller_->didUserLogin());
  EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));
  EXPECT_FALSE(QFile::exists(file(appfile::EncKeyPath)));
  EXPECT_FALSE(QFile::exists(file(appfile::LastUserLoginDetailsFilePath)));
  EXPECT_TRUE(configureRequests().isEmpty());

  // Wrong, then right: signed in with the right key stored.
  alerts_.clear();
  modals_.clear();
  answers_ << typeExistingKey("wrong-key") << typeExistingKey("right-key");
  signIn("tav.pv");
  EXPECT_EQ(alerts_, QStringList({"Enter a valid encryption key"}));
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(decryptedString(readFile(appfile::EncKeyPath)), "right-key");
}

// The key window of a private-key account as a person meets it: its field is named, and its
// Cancel ends the attempt as closing the window does, leaving the login window and no key behind.
TEST_F(TavSignInTest, TheExistingKeyWindowNamesItsFieldAndCancelEndsTheAttempt) {
  ASSERT_TRUE(
      createAccount({{"login", "tav.pv"}, {"enctype", "PRIVATE"}, {"privateKey", "right-key"}, {"configured", true}}));
  start();
  QString label;
  bool cancelShown = false;
  platform::setAlertResponder([&](const platform::AlertRequest& r) {
    if (r.kind != platform::AlertRequest::Kind::Modal) return platform::kAlertFirstButtonReturn;
    modals_ << r.title;
    QDialog* window = tav().existingKeyWindow();
    QTimer::singleShot(0, window, [&, window] {
      for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisible() && l->buddy() == tav().existingKeyField()) label = l->text();
      for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == "Cancel") {
          cancelShown = true;
          b->click();
        }
      // Without a Cancel the window is closed as a person would close it.
      if (!cancelShown) window->close();
    });
    return window->exec();  // the window itself, run until it ends, as the program runs it
  });
  signIn("tav.pv");
  EXPECT_EQ(modals_, QStringList{TavSignIn::kExistingKeySession});
  EXPECT_EQ(label, "Encryption key:");
  EXPECT_TRUE(cancelShown);
  EXPECT_FALSE(controller_->didUserLogin());
  EXPECT_TRUE(loginWindow_->isLoginWindowVisible());
  EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));
  EXPECT_TRUE(noLoginFiles());
}

TEST(TavKeyFields, ALoneBlankAndAltKeysNeverReachAKeyField) {
  TavSignIn signIn;
  VPKeyHandlingWindow* window = signIn.keyChoiceWindow();
  VPSecureTextField* field = signIn.privateKeyField();
  signIn.customPrivateKeySelected();
  window->show();
  QTest::keyClicks(field, "a b");
  QTest::keyClick(field, Qt::Key_C, Qt::AltModifier);
  QTest::keyClick(field, Qt::Key_D, Qt::AltModifier | Qt::ShiftModifier);
  QTest::keyClicks(field, "E");
  EXPECT_EQ(field->text(), "abE");
  window->hide();
}

namespace {

TEST_F(TavSignInTest, FailuresOfTheCheckEndTheAttemptWithTheirAlertsAndNoLoginFiles) {
  ASSERT_TRUE(createAccount({{"login", "tav.def"}, {"enctype", "DEFAULT"}, {"configured", true}}));
  start();
  const QString loginFailed = "Login failed. Reason: Invalid username or password.";
  const QString older =
      "You are currently using an older version of the application. Download and install the latest version";
  struct Case {
    const char* name;
    QJsonObject fault;
    QStringList alerts;
    QString trace;
    QList<int> exits;
  } cases[] = {
      {"maintenance",
       {{"target", "transfer"}, {"match", "hello"}, {"action", "error:maintenance"}},
       {"Your account is under maintenance. Try later."},
       "account is under maintenance",
       {}},
      {"protocol mismatch",
       {{"target", "transfer"}, {"match", "hello"}, {"action", "error:protocol-mismatch"}},
       {older},
       older + " from ",
       {0}},
      {"wrong password at the tool",
       {{"target", "transfer"}, {"match", "hello"}, {"action", "error:auth"}},
       {loginFailed},
       "Error in calculateQuota: ",
       {}},
      // A run that failed on the way says what failed, not that the password was wrong.
      {"connection refused",
       {{"target", "transfer"}, {"action", "refuse"}},
       {"Login failed. Reason: Unable to connect to the server. Check your Internet connection and try again."},
       "Error in calculateQuota: ",
       {}},
      {"an answer that proves nothing",
       {{"target", "tool"}, {"match", "quota"}, {"action", "stdout:<html>busy</html>"}},
       {"Login failed. Reason: The server's answer could not be used. Try later."},
       "Error in calculateQuota: ",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.clear();
    exits_ = {};  // not clear(): comparing a cleared QList<int> with an empty one passes memcmp a null pointer
    QFile::remove(file(appfile::InteractiveTraceFilePath));
    QJsonObject fault = c.fault;
    fault.insert("times", -1);
    ASSERT_TRUE(service_->addFault(fault));
    signIn("tav.def");
    EXPECT_EQ(alerts_, c.alerts);
    EXPECT_EQ(exits_, c.exits);
    EXPECT_TRUE(traceLog().contains(c.trace)) << traceLog().toStdString();
    EXPECT_FALSE(controller_->didUserLogin());
    EXPECT_TRUE(noLoginFiles());
    EXPECT_FALSE(loginWindow_->progressIndicator()->isVisible());
    ASSERT_TRUE(service_->clearFaults());
  }
  // Nothing of the failures stays in the way of the next sign-in.
  alerts_.clear();
  signIn("tav.def");
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_TRUE(controller_->didUserLogin());
}

TEST_F(TavSignInTest, KeyConfigurationRepliesEmptyOrUnexpectedKeepTheKeyWindow) {
  ASSERT_TRUE(createAccount({{"login", "tav.new"}, {"enctype", ""}, {"configured", false}}));
  start();
  struct Case {
    const char* name;
    const char* reply;
    QStringList alerts;
  } cases[] = {
      {"empty reply", "body:", {"Encryption could not be configured. Try again."}},
      {"unexpected reply", "body:ACCOUNT LOCKED", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.clear();
    modals_.clear();
    ASSERT_TRUE(
        service_->addFault({{"target", "web"}, {"match", "/tav/configureAccount"}, {"action", c.reply}, {"times", 1}}));
    // The window keeps the choice and the typed key for another try; here the user gives up.
    bool kept = false;
    answers_ << [&kept](TavSignIn& t) {
      choosePrivate("first-key")(t);
      kept = t.privateKeyButton()->isChecked() && t.privateKeyField()->text() == "first-key";
    };
    signIn("tav.new");
    EXPECT_EQ(alerts_, c.alerts);
    EXPECT_TRUE(kept);
    EXPECT_EQ(modals_, QStringList({TavSignIn::kKeyChoiceSession}));
    EXPECT_FALSE(controller_->didUserLogin());
    EXPECT_TRUE(noLoginFiles());
    EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));
    EXPECT_TRUE(service_->events("configure").isEmpty());
  }
}

TEST_F(TavSignInTest, ThroughTheProxyWithAndWithoutAuthentication) {
  ASSERT_TRUE(createAccount({{"login", "tav.def"}, {"enctype", "DEFAULT"}, {"configured", true}}));
  start();
  for (const bool authenticate : {false, true}) {
    SCOPED_TRACE(authenticate ? "proxy with authentication" : "open proxy");
    vztest::StandinProxy proxy(authenticate ? "basic:pu:ppw" : "open");
    ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
    ASSERT_TRUE(ProxyController::writeSettings(proxySettings(), true, "127.0.0.1", QString::number(proxy.port()),
                                               authenticate, "pu", "ppw"));
    alerts_.clear();
    const int runsBefore = int(service_->toolRuns().size());
    signIn("tav.def");
    EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
    EXPECT_TRUE(controller_->didUserLogin());
    ASSERT_GT(int(service_->toolRuns().size()), runsBefore);
    const QString proxyArgument = toolArgvs().last().value(3);
    EXPECT_TRUE(proxyArgument.endsWith("@127.0.0.1:" + QString::number(proxy.port()))) << proxyArgument.toStdString();
    EXPECT_EQ(proxyArgument.startsWith("--proxy=pu@"), authenticate);
    // The proxy's password travels in the tool's environment only.
    for (const QStringList& argv : toolArgvs()) EXPECT_FALSE(argv.join(' ').contains("ppw"));
    bool tunnelled = false;
    for (const auto& r : proxy.requests()) tunnelled |= r.method == "CONNECT" && (!authenticate || r.authorised);
    EXPECT_TRUE(tunnelled);
    controller_->onDisconnect();
  }
}

TEST_F(TavSignInTest, DefaultKeyRefusedOnceAPrivateKeyIsConfiguredAndASecondKeyKeepsTheFirstInThePreferences) {
  ASSERT_TRUE(createAccount({{"login", "tav.new"}, {"enctype", ""}, {"configured", false}}));
  start();
  // The private key is configured, then the tool refuses it once: asked again, the default key
  // is refused as the account has its private key now; the private key goes on.
  ASSERT_TRUE(service_->addFault({{"target", "transfer"}, {"match", "hello"}, {"action", "error:key"}, {"times", 1}}));
  answers_ << choosePrivate("first-key") << [](TavSignIn& t) {
    t.defaultKeyButton()->click();
    t.keyChoiceOKButton()->click();
    EXPECT_TRUE(t.privateKeyButton()->isChecked());
    EXPECT_TRUE(t.privateKeyField()->isEnabled());
    choosePrivate("first-key")(t);
  };
  signIn("tav.new");
  EXPECT_EQ(alerts_,
            QStringList({"Enter a valid encryption key",
                         "Failed to proceed with the default encryption.\nYou have already set private encryption "
                         "key for this account. Enter appropriate private encryption key to proceed."}));
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(service_->events("configure").size(), 1);
  EXPECT_EQ(decryptedString(plist(appfile::EncPrefKeyPath).value("tav.new").toString()), "first-key");

  // The service's key changes: the stored key is refused, the new one typed; the key file holds
  // the new key, the preferences keep the first.
  controller_->onDisconnect();
  ASSERT_TRUE(service_->updateAccount({{"login", "tav.new"}, {"privateKey", "second-key"}}));
  alerts_.clear();
  modals_.clear();
  answers_ << typeExistingKey("second-key");
  signIn("tav.new");
  EXPECT_EQ(alerts_, QStringList({"Enter a valid encryption key"}));
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_EQ(decryptedString(readFile(appfile::EncKeyPath)), "second-key");
  EXPECT_EQ(decryptedString(plist(appfile::EncPrefKeyPath).value("tav.new").toString()), "first-key");
  // No per-run copy of the stored key is left beside the account's files.
  const QStringList copies = QDir(file(appfile::UserFolder)).entryList({".*_k.txt"}, QDir::Files | QDir::Hidden);
  EXPECT_TRUE(copies.isEmpty()) << copies.join(", ").toStdString();
}

TEST_F(TavSignInTest, LaterChecksUseACopyOfTheStoredKeyAndRecalculateProvesNoKey) {
  ASSERT_TRUE(
      createAccount({{"login", "tav.pv"}, {"enctype", "PRIVATE"}, {"privateKey", "right-key"}, {"configured", true}}));
  ASSERT_TRUE(service_->seedFile("tav.pv", "/a.txt", QByteArray(524288, 'a'), 1714558830));
  start();
  // While the remote view recalculates, a freshly confirmed key is not proven by the
  // authorization list: the quota run alone decides.
  recalculating_ = true;
  answers_ << typeExistingKey("right-key");
  signIn("tav.pv");
  ASSERT_TRUE(controller_->didUserLogin());
  ASSERT_EQ(toolArgvs().size(), 1);
  EXPECT_EQ(toolArgvs()[0].value(0), "--calc-quota");

  // A later check (the remote view's Recalculate) works from a per-run copy of the stored key.
  remoteCalls_.clear();
  QString fileCount, error;
  EXPECT_TRUE(controller_->services().loginWindow->calculateQuota(&fileCount, &error));
  EXPECT_EQ(fileCount, "1");
  EXPECT_TRUE(error.isEmpty());
  const QStringList argv = toolArgvs().last();
  ASSERT_EQ(argv.value(0), "--calc-quota");
  const QString copy = argv.value(3).mid(QStringLiteral("--pvt-key=").size());
  EXPECT_TRUE(copy.startsWith(file(appfile::UserFolder) + "/.")) << copy.toStdString();
  EXPECT_FALSE(QFile::exists(copy));
  EXPECT_DOUBLE_EQ(
      settings::QuotaDetails::getQuotaDetails(file(appfile::UserDetailsPath)).value("USEDQUOTASIZE").toDouble(), 0.5);
  EXPECT_EQ(remoteCalls_, QStringList({"updateQuotaUIWithInfo", "recalculateEnabled=1"}));

  // Under maintenance the check gives the error text to the caller.
  ASSERT_TRUE(
      service_->addFault({{"target", "transfer"}, {"match", "hello"}, {"action", "error:maintenance"}, {"times", 1}}));
  EXPECT_FALSE(controller_->services().loginWindow->calculateQuota(&fileCount, &error));
  EXPECT_EQ(error, "account is under maintenance");
}

TEST_F(TavSignInTest, TheProcessEnvironmentNeverHoldsThePassword) {
  ASSERT_TRUE(createAccount({{"login", "tav.def"}, {"enctype", "DEFAULT"}, {"configured", true}}));
  start();
  signIn("tav.def");
  ASSERT_TRUE(controller_->didUserLogin());
  EXPECT_FALSE(qEnvironmentVariableIsSet("TAV_PASSWORD"));
  EXPECT_FALSE(qEnvironmentVariableIsSet("RSYNC_PASSWORD"));
  for (const QJsonObject& run : service_->toolRuns())
    EXPECT_EQ(run.value("passwordVariable").toString(), "TAV_PASSWORD");
}

}  // namespace
