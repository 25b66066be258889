#include "agent/WMController.h"

#include "agent/ErrorHandler.h"
#include "agent/LogWritter.h"
#include "agent/ResourceFilePath.h"
#include "agent/SystemManger.h"
#include "agent/WMUser.h"
#include "agent/WebManagementState.h"
#include "platform/Bundle.h"
#include "platform/ClockTimer.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>

WMController::WMController(QObject* parent) : QObject(parent) {
  ResourceFilePath& resources = ResourceFilePath::SharedResourceFilePath();
  LogWritter::SharedLogWritter().SetLogFileLocation(resources.LogFile());
  wmLog(QStringLiteral("WMController::init"));
  ErrorHandler::SharedErrorHandler().SetErrorFilePath(
      platform::bundle::pathForResource(QStringLiteral("ErrorMessages"), QStringLiteral("plist")));
  mCheckCGI = new CheckCGIPolling;
  mCheckCGI->SetDelegate(this);
  // Queued, so an end decided before the event loop runs (at the first check) still ends it.
  exit_ = [](int status) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
  };
}

WMController::~WMController() {
  stopWorker();
  delete mCheckCGI;
}

void WMController::start() {
  mWMStateCheck = new platform::ClockTimer(this);
  connect(mWMStateCheck, &platform::ClockTimer::timeout, this, &WMController::CheckCurrentUserState);
  mWMStateCheck->start(qint64(kUserStateIntervalSeconds) * 1000, true);
  CheckCurrentUserState();
}

void WMController::CheckCurrentUserState() {
  if (ending_) return;
  SystemManger::SharedSystemManger().ManageUserConsol();
  const QString userInfoFile = ResourceFilePath::SharedResourceFilePath().UserInfoFile();
  const QString account = userInfoFile.isEmpty()
                              ? QString()
                              : platform::plist::readDictionary(userInfoFile).value(QStringLiteral("VudizuvUsername")).toString();
  const QString state = wmstate::stateOf(account);
  if (state == QLatin1String("1") || state == QLatin1String("2")) {
    if (!mUserInfo) {
      wmLog(QStringLiteral("Start Pooling"));
      InitializeWebManagement();
    } else if (mUserInfo->UserName() != account) {
      wmLog(QStringLiteral("Exit In Else if(mUserInfo && ![[mUserInfo UserName] isEqualToString:currentUserName])"));
      endAgent();
    }
  } else if (state == QLatin1String("3")) {
    wmstate::markDetailsRead(account);
    wmstate::removeTemporaryEntry(account);
    wmLog(QStringLiteral("Relaunching web managemenet to read freash user details."));
    endAgent();
  } else if (mUserInfo) {
    wmLog(QStringLiteral("Exit In Else (wmState && [wmState isEqualToString:@\"1\"])"));
    endAgent();
  }
}

void WMController::InitializeWebManagement() {
  mUserInfo = std::make_shared<WMUser>(ResourceFilePath::SharedResourceFilePath().UserInfoFile());
  mCheckCGI->SetUser(mUserInfo);
  mWMThread = std::make_unique<QThread>();
  mWMThread->setObjectName(QStringLiteral("WMMain"));
  mCheckCGI->moveToThread(mWMThread.get());
  // The poller comes back to this thread when the worker ends, its timer stopped over there.
  connect(
      mWMThread.get(), &QThread::finished, mCheckCGI,
      [poller = mCheckCGI, home = thread()] { poller->endOnItsThread(home); }, Qt::DirectConnection);
  mWMThread->start();
  QMetaObject::invokeMethod(mCheckCGI, &CheckCGIPolling::Start, Qt::QueuedConnection);
}

void WMController::ChangeInState(int state, const QString& cookie) {
  if (state != CheckCGIPolling::Active) return;
  platform::ClockTimer::singleShot(100, mCheckCGI, [this, cookie] { StartCommand(cookie); });
  mCheckCGI->Stop();
}

void WMController::StartCommand(const QString& cookie) {
  mCommandManger.CommandPoll(cookie, *mUserInfo, mCheckCGI->stopFlag());
  if (!mCheckCGI->stopFlag()->load()) mCheckCGI->Start();
}

void WMController::stopWorker() {
  if (!mWMThread) return;
  mCheckCGI->requestStop();
  mWMThread->quit();
  // A request in flight ends with the thread's event loop; a wait between tries within 0.1 s.
  mWMThread->wait();
  mWMThread.reset();
}

void WMController::endAgent() {
  ending_ = true;
  if (mWMStateCheck) mWMStateCheck->stop();
  stopWorker();
  exit_(0);
}
