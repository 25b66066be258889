/*
 * Exercises the proxy settings dialog on a settings file in a temporary state folder: refused
 * saves, a save read back by the proxy controller and by a new dialog, and settings taken over
 * from the environment. The help button is followed to the page of each brand through a replaced
 * open handler. The last test ends a child process with the shared window still open, so the
 * running test program keeps its own application object.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "TestSupport.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Opener.h"
#include "platform/PropertyList.h"
#include "widgets/ProxySettingsDialog.h"

namespace {

// Keeps the alert texts and answers with the first button. The responder points at this object and
// is cleared by the destructor, so one recorder at a time may exist.
struct AlertRecorder {
  AlertRecorder() {
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      texts << r.text;
      return platform::kAlertFirstButtonReturn;
    });
  }
  ~AlertRecorder() { platform::setAlertResponder({}); }
  QStringList texts;
};

TEST(ProxySettingsDialog, EachMissingFieldStopsTheSaveWithItsAlert) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/proxy.plist";
  struct Case {
    bool auth;
    const char* address;
    const char* port;
    const char* user;
    const char* password;
    const char* alert;
  };
  // Each row lacks exactly one required value. The first two rows also leave the user name and
  // password empty without an alert for them, because authentication is off there.
  const Case cases[] = {
      {false, "", "3128", "", "", "Enter the proxy address."},
      {false, "proxy.local", "", "", "", "Enter the proxy port."},
      {true, "proxy.local", "3128", "", "pw", "Enter the user name for proxy authentication."},
      {true, "proxy.local", "3128", "bob", "", "Enter the proxy authentication password."},
  };
  for (const Case& c : cases) {
    AlertRecorder alerts;
    ProxySettingsDialog dialog(path);
    dialog.show();
    dialog.proxyEnableBox()->setChecked(true);
    dialog.proxyAuthEnableBox()->setChecked(c.auth);
    dialog.addressField()->setText(c.address);
    dialog.portField()->setText(c.port);
    dialog.userNameField()->setText(c.user);
    dialog.passwordField()->setText(c.password);
    EXPECT_FALSE(dialog.saveSetting());
    EXPECT_EQ(alerts.texts, QStringList{c.alert});
    // A refused save must not leave a file behind, not even one with the values that were filled
    // in.
    EXPECT_FALSE(QFile::exists(path));
  }
}

TEST(ProxySettingsDialog, SavesAndReloadsTheSettings) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/proxy.plist";
  {
    AlertRecorder alerts;
    ProxySettingsDialog dialog(path);
    dialog.show();
    EXPECT_TRUE(dialog.saveSetting());  // nothing ticked, nothing filled
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_EQ(platform::plist::readDictionary(path).value("ProxyEnable").toInt(), 0);
  }
  {
    ProxySettingsDialog dialog(path);
    dialog.show();
    dialog.proxyEnableBox()->setChecked(true);
    dialog.proxyAuthEnableBox()->setChecked(true);
    dialog.addressField()->setText("proxy.local");
    dialog.portField()->setText("3128");
    dialog.userNameField()->setText("bob");
    dialog.passwordField()->setText("pw");
    EXPECT_TRUE(dialog.saveSetting());
  }
  EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(path).proxyArgument(), "--proxy=bob@proxy.local:3128");
  ProxySettingsDialog reopened(path);
  reopened.show();
  EXPECT_TRUE(reopened.proxyEnableBox()->isChecked());
  EXPECT_EQ(reopened.passwordField()->text(), "pw");
  // The user name field is enabled because the stored settings have authentication ticked.
  EXPECT_TRUE(reopened.userNameField()->isEnabled());
}

TEST(ProxySettingsDialog, SystemSettingsWithoutAProxyUntickTheBox) {
  vztest::ScopedStateRoot root;
  // Blanks both spellings of both variables, so that a proxy configured on the test machine cannot
  // change the result.
  vztest::ScopedEnv a("https_proxy", ""), b("HTTPS_PROXY", ""), c("http_proxy", ""), d("HTTP_PROXY", "");
  AlertRecorder alerts;
  ProxySettingsDialog dialog(root.path() + "/proxy.plist");
  dialog.show();
  // Ticked beforehand, so that the unticking below is a visible change.
  dialog.proxyEnableBox()->setChecked(true);
  dialog.getProxySetting();
  EXPECT_FALSE(dialog.proxyEnableBox()->isChecked());
  EXPECT_EQ(alerts.texts, QStringList{"Internet proxy settings are currently disabled."});

  vztest::ScopedEnv proxy("http_proxy", "http://10.1.2.3:8080/");
  dialog.getProxySetting();
  EXPECT_TRUE(dialog.proxyEnableBox()->isChecked());
  EXPECT_EQ(dialog.addressField()->text(), "10.1.2.3");
  EXPECT_EQ(dialog.portField()->text(), "8080");
}

// The window's help button opens the proxy page each brand ships.
TEST(ProxySettingsDialog, HelpOpensThePageOfTheBrand) {
  vztest::ScopedStateRoot root;
  for (const char* brand : {"vudizuv", "derivud"}) {
    SCOPED_TRACE(brand);
    vztest::ScopedEnv bundle(platform::bundle::kBundleVariable, QStringLiteral(VZ_SOURCE_DIR "/resources/") + brand);
    // Comes after the bundle variable is set, so that strings are looked up again for this brand
    // and not reused from the previous pass.
    resetStringTableForTesting();
    QList<QUrl> opened;
    platform::setOpenHandler([&](const QUrl& url) {
      opened << url;
      return true;
    });
    ProxySettingsDialog dialog(root.path() + "/proxy.plist");
    dialog.show();
    QPushButton* help = nullptr;
    for (QPushButton* button : dialog.window()->findChildren<QPushButton*>())
      if (button->text() == "?") help = button;
    ASSERT_NE(help, nullptr);
    help->click();
    // The handler refers to `opened`, which ends with this pass, so it has to be removed before
    // then.
    platform::setOpenHandler({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().isLocalFile());
    EXPECT_TRUE(QFile::exists(opened.first().toLocalFile())) << opened.first().toString().toStdString();
    dialog.cancel();
  }
  resetStringTableForTesting();
}

// The program may end while the window is open: the shared window outlives the application
// object, and the end must not crash on it.
TEST(ProxySettingsDialog, ProgramEndsCleanlyWithTheSharedWindowOpen) {
  // In this style the child process runs the test program anew instead of continuing from a fork,
  // which matters once threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The application object is deleted in the child only. std::exit then runs the static
  // destructors, and a crash there would change the exit code from 0. The empty pattern accepts
  // whatever the child prints.
  EXPECT_EXIT(
      {
        ProxySettingsDialog::sharedProxyControllerForPath("/nonexistent/proxy.plist").show();
        delete QCoreApplication::instance();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Defined outside the anonymous namespace so that other translation units can link to it. Widgets
// need a QApplication, not just a QCoreApplication, and it keeps the reference to `argc`, which
// must outlive it.
QCoreApplication* vzCreateTestApplication(int& argc, char** argv) { return new QApplication(argc, argv); }
