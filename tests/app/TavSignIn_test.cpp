// Storage-service sign-ins against a stand-in service and its vptav tool: the key windows the
// account gets (answered by the responder), the key configuration request, the key files, a
// wrong key asked for again, and the key fields' filter.
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/account/LoginController.h"
#include "app/account/SignInNeighbours.h"
#include "app/main/ApplicationFileTable.h"
#include "app/main/ZedividivoRidController.h"
#include "common/network/NetworkTrust.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/PropertyList.h"
#include "widgets/VPKeyHandlingWindow.h"
#include "widgets/VPSecureTextField.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <sys/stat.h>

namespace {

class TavSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = std::make_unique<vztest::StandinInstance>();
    ASSERT_TRUE(service->ok()) << service->error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    KVLocalizedStringResetForTesting();
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        modals << r.title;
        if (answers.isEmpty()) return platform::kModalResponseCancel;
        answers.takeFirst()(tav());
        return platform::kModalResponseOK;
      }
      alerts << r.text;
      return platform::kAlertFirstButtonReturn;
    });
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    KVLocalizedStringResetForTesting();
  }

  void start() {
    platform::plist::writeFile(service->resourceFolder() + "/Info.plist", QVariantMap{{"CFBundleVersion", "9.8.7"}});
    auto neighbours = std::make_unique<SignInNeighbours>();
    neighbours_ = neighbours.get();
    auto login = std::make_unique<LoginController>(std::move(neighbours));
    loginWindow = login.get();
    session::Services services;
    services.loginWindow = std::move(login);
    controller = ZedividivoRidController::init(std::move(services));
    controller->setExitHandler([this](int status) { exits << status; });
    controller->awakeFromNib();
    controller->applicationDidFinishLaunching();
  }

  // A storage-service account whose web hosts are this instance's listeners.
  bool createAccount(QJsonObject fields) {
    fields.insert("brand", "vudizuv");
    fields.insert("password", "tavpw");
    fields.insert("type", "KVSYNC");
    fields.insert("mainHost", QStringLiteral("127.0.0.1:%1").arg(service->webPlainPort()));
    fields.insert("quotaHost", QStringLiteral("127.0.0.1:%1").arg(service->webTlsPort()));
    return service->createAccount(fields);
  }

  void signIn(const QString& user) {
    loginWindow->userNameField()->clear();
    loginWindow->passwordField()->clear();
    QTest::keyClicks(loginWindow->userNameField(), user);
    QTest::keyClicks(loginWindow->passwordField(), "tavpw");
    QTest::mouseClick(loginWindow->loginButton(), Qt::LeftButton);
  }

  QList<QJsonObject> configureRequests() {
    QList<QJsonObject> out;
    for (const QJsonValue& r : service->requests())
      if (r.toObject().value("path").toString().contains("/tav/configureAccount")) out << r.toObject();
    return out;
  }

  TavSignIn& tav() { return neighbours_->tavSignIn(); }
  QString file(appfile::Id id) { return controller->pathForApplicationFile(id); }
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

  vztest::ScopedStateRoot root;
  std::unique_ptr<vztest::StandinInstance> service;
  ZedividivoRidController* controller = nullptr;
  LoginController* loginWindow = nullptr;
  SignInNeighbours* neighbours_ = nullptr;
  QStringList alerts, modals;
  QList<std::function<void(TavSignIn&)>> answers;
  QList<int> exits;
};

}  // namespace

TEST_F(TavSignInTest, DefaultKeyChosenOnANewAccountIsConfiguredAndSignsIn) {
  ASSERT_TRUE(createAccount({{"login", "tav.new"}, {"enctype", ""}, {"configured", false}}));
  start();
  answers << [](TavSignIn& t) {
    EXPECT_TRUE(t.defaultKeyButton()->isChecked());
    EXPECT_FALSE(t.privateKeyField()->isEnabled());
    t.keyChoiceOKButton()->click();
  };
  signIn("tav.new");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
  EXPECT_EQ(modals, QStringList({TavSignIn::kKeyChoiceSession}));
  const QList<QJsonObject> requests = configureRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].value("method").toString(), "POST");
  EXPECT_TRUE(requests[0].value("body").toString().startsWith("uid=tav.new&pwd="));
  EXPECT_TRUE(requests[0].value("body").toString().endsWith("&enctype=default"));
  const QJsonObject headers = requests[0].value("headers").toObject();
  EXPECT_EQ(headers.value("user-agent").toString(), "Diviviz Era Zid");
  EXPECT_EQ(headers.value("content-type").toString(), "application/x-www-form-urlencoded; charset=utf-8");

  EXPECT_TRUE(controller->didUserLogin());
  EXPECT_TRUE(loginWindow->isDefaultKeySet());
  EXPECT_EQ(plist(appfile::DefaultKeyPath).value("tav.new").toString(), "DEFAULT");
  EXPECT_FALSE(QFile::exists(file(appfile::EncKeyPath)));
  EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));
  EXPECT_EQ(platform::plist::readDictionary(file(appfile::LastUserLoginDetailsFilePath)).value("Username").toString(),
            "tav.new");
}

TEST_F(TavSignInTest, ConfiguredDefaultKeyAccountSignsInWithoutKeyWindows) {
  ASSERT_TRUE(createAccount({{"login", "tav.def"}, {"enctype", "DEFAULT"}, {"configured", true}}));
  start();
  signIn("tav.def");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
  EXPECT_TRUE(modals.isEmpty());
  EXPECT_TRUE(configureRequests().isEmpty());
  EXPECT_TRUE(controller->didUserLogin());
}

TEST_F(TavSignInTest, PrivateKeyChosenOnANewAccountIsConfiguredAndStored) {
  ASSERT_TRUE(createAccount({{"login", "tav.pk"}, {"enctype", ""}, {"configured", false}}));
  start();
  const QString key = QStringLiteral("My Key&=1");
  answers << choosePrivate(key);
  signIn("tav.pk");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
  EXPECT_EQ(modals, QStringList({TavSignIn::kKeyChoiceSession}));
  const QList<QJsonObject> requests = configureRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_TRUE(requests[0].value("body").toString().contains("&enctype=private&pvtkey="));
  const QJsonArray configured = service->events("configure");
  ASSERT_EQ(configured.size(), 1);
  EXPECT_EQ(configured[0].toObject().value("enctype").toString(), "PRIVATE");
  ASSERT_TRUE(controller->didUserLogin());
  EXPECT_FALSE(loginWindow->isDefaultKeySet());

  EXPECT_EQ(decryptedString(readFile(appfile::EncKeyPath)), key);
  EXPECT_EQ(decryptedString(plist(appfile::EncPrefKeyPath).value("tav.pk").toString()), key);
  // The plain key file is owner-only in an owner-only folder.
  EXPECT_EQ(readFile(appfile::TempEncryptionKeyPath), key);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file(appfile::TempEncryptionKeyPath)).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file(appfile::TempEncryptionKeyPath)).absolutePath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TavSignInTest, WrongKeyIsAskedForAgainAndAnAbandonedAttemptLeavesNoPlainKey) {
  ASSERT_TRUE(createAccount({{"login", "tav.pv"}, {"enctype", "PRIVATE"}, {"privateKey", "right-key"}, {"configured", true}}));
  start();

  // Key choice rules first: a short key is refused with the window left open.
  answers << [](TavSignIn& t) {
    t.existingKeyField()->setText("abc");
    t.existingKeyOKButton()->click();
  };
  signIn("tav.pv");
  EXPECT_EQ(alerts, QStringList({"Encryption key must contain 4 or more characters"}));
  EXPECT_EQ(modals, QStringList({TavSignIn::kExistingKeySession}));
  EXPECT_FALSE(controller->didUserLogin());
  EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));

  // A wrong key: the tool refuses it, the user is told and asked again; giving up ends the
  // attempt without a trace of the typed key.
  alerts.clear();
  modals.clear();
  answers << typeExistingKey("wrong-key");
  signIn("tav.pv");
  EXPECT_EQ(alerts, QStringList({"Enter a valid encryption key"}));
  EXPECT_EQ(modals, QStringList({TavSignIn::kExistingKeySession, TavSignIn::kExistingKeySession}));
  EXPECT_FALSE(controller->didUserLogin());
  EXPECT_FALSE(QFile::exists(file(appfile::TempEncryptionKeyPath)));
  EXPECT_FALSE(QFile::exists(file(appfile::EncKeyPath)));
  EXPECT_FALSE(QFile::exists(file(appfile::LastUserLoginDetailsFilePath)));
  EXPECT_TRUE(configureRequests().isEmpty());

  // Wrong, then right: signed in with the right key stored.
  alerts.clear();
  modals.clear();
  answers << typeExistingKey("wrong-key") << typeExistingKey("right-key");
  signIn("tav.pv");
  EXPECT_EQ(alerts, QStringList({"Enter a valid encryption key"}));
  ASSERT_TRUE(controller->didUserLogin());
  EXPECT_EQ(decryptedString(readFile(appfile::EncKeyPath)), "right-key");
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
