/*
 * Decides from a main-thread timer whether the agent should be polling. A check reads the
 * signed-in account from the user info file, looks up its state, and then starts the worker,
 * leaves it running or ends the agent. On the worker, check polling and the command loop take
 * turns through changeInState and startCommand. userInfo_ is set once and serves both as the
 * account being polled for and as the sign that polling has begun.
 */
#include "agent/WMController.h"

#include "agent/ErrorHandler.h"
#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "agent/SystemManager.h"
#include "agent/WMUser.h"
#include "agent/WebManagementState.h"
#include "platform/Bundle.h"
#include "platform/ClockTimer.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>

WMController::WMController(QObject* parent) : QObject(parent) {
  ResourceFilePath& resources = ResourceFilePath::sharedResourceFilePath();
  LogWriter::sharedLogWriter().setLogFileLocation(resources.logFile());
  wmLog(QStringLiteral("WMController::init"));
  ErrorHandler::sharedErrorHandler().setErrorFilePath(
      platform::bundle::pathForResource(QStringLiteral("ErrorMessages"), QStringLiteral("plist")));
  // Made without a parent, because Qt refuses to move an object that has one to another thread;
  // the destructor deletes it.
  checkCGI_ = new CheckCGIPolling;
  checkCGI_->setDelegate(this);
  // Queued, so an end decided before the event loop runs (at the first check) still ends it.
  exit_ = [](int status) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
  };
}

WMController::~WMController() {
  // The worker is joined first: until then the poller lives on that thread, and the command loop
  // there uses commandManager_ and userInfo_.
  stopWorker();
  delete checkCGI_;
}

void WMController::start() {
  wmStateCheck_ = new platform::ClockTimer(this);
  connect(wmStateCheck_, &platform::ClockTimer::timeout, this, &WMController::checkCurrentUserState);
  wmStateCheck_->start(qint64(kUserStateIntervalSeconds) * 1000, true);
  checkCurrentUserState();
}

void WMController::checkCurrentUserState() {
  // The default exit is only queued, so another check can still arrive after endAgent.
  if (ending_) return;
  SystemManager::sharedSystemManager().manageUserConsole();
  const QString userInfoFile = ResourceFilePath::sharedResourceFilePath().userInfoFile();
  const QString account =
      userInfoFile.isEmpty()
          ? QString()
          : platform::plist::readDictionary(userInfoFile).value(QStringLiteral("VudizuvUsername")).toString();
  const QString state = wmstate::stateOf(account);
  // "1" and "2" are treated alike. A different account ends the agent rather than swapping users,
  // since userInfo_ is never replaced.
  if (state == QLatin1String("1") || state == QLatin1String("2")) {
    if (!userInfo_) {
      wmLog(QStringLiteral("Start Pooling"));
      initializeWebManagement();
    } else if (userInfo_->userName() != account) {
      wmLog(QStringLiteral("Exit In Else if(mUserInfo && ![[mUserInfo UserName] isEqualToString:currentUserName])"));
      endAgent();
    }
  } else if (state == QLatin1String("3")) {
    wmstate::markDetailsRead(account);
    wmstate::removeTemporaryEntry(account);
    wmLog(QStringLiteral("Relaunching web managemenet to read freash user details."));
    endAgent();
  } else if (userInfo_) {
    wmLog(QStringLiteral("Exit In Else (wmState && [wmState isEqualToString:@\"1\"])"));
    endAgent();
  }
}

void WMController::initializeWebManagement() {
  userInfo_ = std::make_shared<WMUser>(ResourceFilePath::sharedResourceFilePath().userInfoFile());
  checkCGI_->setUser(userInfo_);
  wmThread_ = std::make_unique<QThread>();
  wmThread_->setObjectName(QStringLiteral("WMMain"));
  // Qt wants this call made from the object's present thread, which is still the main one here.
  checkCGI_->moveToThread(wmThread_.get());
  // The poller comes back to this thread when the worker ends, its timer stopped over there.
  connect(
      wmThread_.get(), &QThread::finished, checkCGI_,
      [poller = checkCGI_, home = thread()] { poller->endOnItsThread(home); }, Qt::DirectConnection);
  wmThread_->start();
  // Queued so that start runs on the worker, in the event loop of the thread the poller now
  // belongs to.
  QMetaObject::invokeMethod(checkCGI_, &CheckCGIPolling::start, Qt::QueuedConnection);
}

void WMController::changeInState(int state, const QString& cookie) {
  if (state != CheckCGIPolling::Active) return;
  platform::ClockTimer::singleShot(100, checkCGI_, [this, cookie] { startCommand(cookie); });
  checkCGI_->stop();
}

void WMController::startCommand(const QString& cookie) {
  commandManager_.commandPoll(cookie, *userInfo_, checkCGI_->stopFlag());
  // Polling resumes only after the commands are done, and not at all once a stop was requested.
  if (!checkCGI_->stopFlag()->load()) checkCGI_->start();
}

void WMController::stopWorker() {
  if (!wmThread_) return;
  // The flag goes up before quit, because quit takes effect only when the worker is back in its
  // event loop and the command loop may be holding it. Call this from the main thread, as a thread
  // cannot wait for itself.
  checkCGI_->requestStop();
  wmThread_->quit();
  // A request in flight ends with the thread's event loop; a wait between tries within 0.1 s.
  wmThread_->wait();
  wmThread_.reset();
}

void WMController::endAgent() {
  ending_ = true;
  if (wmStateCheck_) wmStateCheck_->stop();
  stopWorker();
  exit_(0);
}
