/*
 * Runs the main application's sign-in inside the test process and copies what it produced into a
 * plain struct, from which schedule jobs can then be built. The controller gets the real login
 * window and local database, with idle parts for everything else. Account values have to be read
 * between the click and the controller's destruction, because they belong to the controller.
 */
#include "MainAppSignIn.h"

#include "IdleServices.h"
#include "ScreenAnswers.h"
#include "app/account/LoginController.h"
#include "app/account/SignInNeighbours.h"
#include "app/database/LocalBackupDatabase.h"
#include "app/window/ControllerLDBNeighbours.h"
#include "app/window/ZedividivoRidController.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "widgets/AlertPresenter.h"
#include "widgets/VPSecureTextField.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vztest {

std::optional<SignedInAccount> signInThroughMainApplication(const QString& user, const QString& password,
                                                            const QStringList& backupSet, QString* error) {
  resetStringTableForTesting();
  // The application's questions show on screen and are answered there with their default
  // button, as its start-up shows them; no key window is expected for a configured account.
  widgets::installAlertPresenter();
  // Set up before the controller, so that dialogs raised during launch are answered too.
  ScreenAnswers screen;
  screen.onDialog(QStringLiteral("mNewEncWindow"), [](QDialog* keyWindow) { keyWindow->reject(); });

  auto login = std::make_unique<LoginController>(std::make_unique<SignInNeighbours>());
  // Taken before ownership moves into the services; valid only until the controller is destroyed
  // below.
  LoginController* window = login.get();
  session::Services services = vztest::idleServices();
  services.loginWindow = std::move(login);
  // The idle database would discard the account details that this sign-in is meant to leave
  // behind.
  services.localDatabase = std::make_unique<LocalBackupDatabase>(std::make_unique<ControllerLDBNeighbours>());
  ZedividivoRidController* controller = ZedividivoRidController::init(std::move(services));
  // An exit request from the application must not end the test process.
  controller->setExitHandler([](int) {});
  controller->awakeFromNib();
  controller->applicationDidFinishLaunching();

  // Typed keys add to existing text: "bob" typed into a field holding "amy" would give "amybob".
  window->userNameField()->clear();
  window->passwordField()->clear();
  QTest::keyClicks(window->userNameField(), user);
  QTest::keyClicks(window->passwordField(), password);
  QTest::mouseClick(window->loginButton(), Qt::LeftButton);

  std::optional<SignedInAccount> out;
  // Checked straight after the click with no wait, so the sign-in has to complete within the click
  // itself.
  if (controller->didUserLogin()) {
    const SessionAccount& a = controller->account();
    SignedInAccount account;
    account.vudizuvUserName = a.currentVudizuvUserName();
    account.derivudUserName = a.currentTransferLogin();
    // Encrypted here, so scheduleItemFor() passes the value on as it is.
    account.encryptedPassword = encryptedString(a.currentDerivudUserPassword());
    account.userAtServer = a.currentDerivudUserAtServerForScheduler();
    account.server = a.currentDerivudServer();
    account.quotaServer = a.currentQuotaServer();
    account.ssl = a.currentUseSSLState();
    account.tav = a.isTAVUser();
    account.backupSetFile = controller->currentDerivudProcessReferenceFile(backupSet);
    // The log-in's load of the backup set writes the account's database details for the daemon.
    controller->services().localDatabase->initializeListing();
    out = account;
  } else if (error) {
    *error = screen.alerts().isEmpty() ? QStringLiteral("the sign-in did not complete") : screen.lines().join(u'\n');
  }
  // Ends the life of the window and account used above; the presenter is removed only afterwards,
  // so it is still installed during teardown.
  ZedividivoRidController::destroyForTesting();
  platform::setAlertPresenter({});
  resetStringTableForTesting();
  return out;
}

VudizuvScheduleItem scheduleItemFor(const SignedInAccount& account, const QDateTime& time, int frequency) {
  VudizuvScheduleItem job;
  job.setVudizuvUserName(account.vudizuvUserName);
  job.setUsername(account.derivudUserName);
  job.setPassword(account.encryptedPassword);
  job.setUserAtServer(account.userAtServer);
  job.setServerName(account.server);
  job.setQuotaServerName(account.quotaServer);
  job.setProcessReferenceFile(account.backupSetFile);
  job.setSSL(account.ssl);
  job.setScheduleTime(time);
  job.setFrequency(frequency);
  // All seven days are selected, 0 to 6, whatever the frequency.
  job.setSelectedDaysForSchedule({0, 1, 2, 3, 4, 5, 6});
  job.setStatus(VudizuvScheduleItem::Scheduled);
  return job;
}

}  // namespace vztest
