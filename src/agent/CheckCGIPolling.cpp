#include "agent/CheckCGIPolling.h"

#include "agent/ErrorHandler.h"
#include "agent/LogWritter.h"
#include "agent/ResourceFilePath.h"
#include "agent/WMUser.h"
#include "agent/WebManagementState.h"
#include "platform/ClockTimer.h"

CheckCGIPolling::CheckCGIPolling(QObject* parent) : QObject(parent) {}

CheckCGIPolling::~CheckCGIPolling() = default;

void CheckCGIPolling::Start() {
  mWebManagementState = Idle;
  wmLog(QStringLiteral("Polling start"));
  Stop();
  mPollingTimer = new platform::ClockTimer(this);
  connect(mPollingTimer, &platform::ClockTimer::timeout, this, &CheckCGIPolling::CheckWebManagementState);
  mPollingTimer->start(qint64(kCheckIntervalSeconds) * 1000, true);
  CheckWebManagementState();
}

void CheckCGIPolling::Stop() {
  mStopeRunState = mPollingTimer ? 2 : 3;
  if (mPollingTimer) {
    mPollingTimer->stop();
    mPollingTimer->deleteLater();
    mPollingTimer = nullptr;
  }
}

void CheckCGIPolling::endOnItsThread(QThread* next) {
  delete mPollingTimer;
  mPollingTimer = nullptr;
  moveToThread(next);
}

void CheckCGIPolling::requestStop() {
  stopping_ = true;
  mStopeRunState = 3;
}

std::pair<QString, QString> CheckCGIPolling::entryForError(int number) {
  const unsigned n = unsigned(number);
  if (n == 9 || n == 12) return {QStringLiteral("2"), QStringLiteral("Invalid Password")};
  if (n == 14) return {QStringLiteral("3"), QStringLiteral("Canceled account")};
  if (n >= 1 && n <= 17) return {QStringLiteral("4"), QStringLiteral("Disable the web management")};
  return {};
}

void CheckCGIPolling::CheckWebManagementState() {
  // A cycle's request runs the thread's event loop, where the timer may fire again: one cycle
  // at a time.
  if (inCycle_ || !mUser || stopping_) return;
  const QString account = mUser->UserName();
  if (wmstate::hasTemporaryEntry(account)) {
    wmLog(QStringLiteral("temp conf file detail found for the user"));
    return;
  }
  inCycle_ = true;
  mStopeRunState = 0;
  int tries = 0;
  bool retry = false;
  do {
    const QString url = ResourceFilePath::SharedResourceFilePath().CheckCGIURL(mUser->CGIHost(), account, mUser->Password(),
                                                                               mUser->MPCName());
    const ScriptAnswer answer = wmscript::get(url, QString());
    ParseCheckResult(answer, &retry);
    if (retry || !answer.answered) {
      ++tries;
      wmLog(QStringLiteral("Retry count [%1]").arg(tries));
      wmscript::pause(kRetryWaitSeconds, &stopping_);
    }
  } while (retry && tries < kMaxTries && mStopeRunState == 0);
  if (mErrorNumber != 0) {
    wmLog(QStringLiteral("Error number [%1] has occured").arg(mErrorNumber));
    wmstate::writeTemporaryEntry(account, QStringLiteral("4"), QStringLiteral("Disable the web management"), true);
  }
  mStopeRunState = 1;
  inCycle_ = false;
}

int CheckCGIPolling::ParseCheckResult(const ScriptAnswer& answer, bool* retry) {
  mErrorNumber = 0;
  if (!answer.answered) {
    wmLog(QStringLiteral("Polling request resulted nil"));
    ChangePollingState(Idle, QString());
    return 0;
  }
  const QString text = QString::fromUtf8(answer.body);
  if (text == QLatin1String("No")) {
    ChangePollingState(Idle, QString());
    return 1;
  }
  if (text == QLatin1String("Yes")) {
    ChangePollingState(Active, answer.cookie);
    return 1;
  }
  wmLog(QStringLiteral("Check Error: %1").arg(text));
  int number = 0;
  ErrorHandler::LookupReply(text, retry, &number);
  mErrorNumber = number;
  const auto [state, message] = entryForError(number);
  if (!state.isEmpty()) {
    wmLog(QStringLiteral("Error number [%1] has occured").arg(number));
    wmstate::writeTemporaryEntry(mUser->UserName(), state, message);
  }
  ChangePollingState(Idle, QString());
  return -1;
}

void CheckCGIPolling::ChangePollingState(int state, const QString& cookie) {
  if (state == mWebManagementState) return;
  wmLog(state == Idle ? QStringLiteral("ACTIVE -> IDLE") : QStringLiteral("IDLE -> ACTIVE"));
  mWebManagementState = state;
  if (mDelegate) mDelegate->ChangeInState(state, cookie);
}
