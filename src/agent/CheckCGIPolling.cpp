/*
 * Runs one request cycle at a time and turns the service's answer into an idle or active state.
 * start() and the timer both enter checkWebManagementState, which fetches the answer and gives it
 * to parseCheckResult; that calls changePollingState, where a change of state reaches the
 * delegate. stopRunState_ is 0 while a cycle runs and 1 once it has ended; stop() and
 * requestStop() set it to 2 or 3, which ends the retry loop.
 */
#include "agent/CheckCGIPolling.h"

#include "agent/ErrorHandler.h"
#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "agent/WMUser.h"
#include "agent/WebManagementState.h"
#include "platform/ClockTimer.h"

CheckCGIPolling::CheckCGIPolling(QObject* parent) : QObject(parent) {}

CheckCGIPolling::~CheckCGIPolling() = default;

void CheckCGIPolling::start() {
  webManagementState_ = Idle;
  wmLog(QStringLiteral("Polling start"));
  // An earlier timer goes first, so that a second start() does not leave two of them firing.
  stop();
  pollingTimer_ = new platform::ClockTimer(this);
  connect(pollingTimer_, &platform::ClockTimer::timeout, this, &CheckCGIPolling::checkWebManagementState);
  pollingTimer_->start(qint64(kCheckIntervalSeconds) * 1000, true);
  checkWebManagementState();
}

void CheckCGIPolling::stop() {
  stopRunState_ = pollingTimer_ ? 2 : 3;
  if (pollingTimer_) {
    pollingTimer_->stop();
    // Deletion is deferred because stop() can be reached while the timer's own signal is still
    // being delivered.
    pollingTimer_->deleteLater();
    pollingTimer_ = nullptr;
  }
}

void CheckCGIPolling::endOnItsThread(QThread* next) {
  // Deleted at once and before the move: as a child, the timer would otherwise change threads
  // along with the poller.
  delete pollingTimer_;
  pollingTimer_ = nullptr;
  moveToThread(next);
}

void CheckCGIPolling::requestStop() {
  // Nothing lowers this flag again, so no new cycle begins afterwards, not even through start().
  stopping_ = true;
  stopRunState_ = 3;
}

std::pair<QString, QString> CheckCGIPolling::entryForError(int number) {
  // A negative number such as -1 becomes a huge unsigned one and gets the empty pair, as 0 and 18
  // do.
  const unsigned n = unsigned(number);
  if (n == 9 || n == 12) return {QStringLiteral("2"), QStringLiteral("Invalid Password")};
  if (n == 14) return {QStringLiteral("3"), QStringLiteral("Canceled account")};
  if (n >= 1 && n <= 17) return {QStringLiteral("4"), QStringLiteral("Disable the web management")};
  return {};
}

void CheckCGIPolling::checkWebManagementState() {
  // A cycle's request runs the thread's event loop, where the timer may fire again: one cycle
  // at a time.
  if (inCycle_ || !user_ || stopping_) return;
  const QString account = user_->userName();
  if (wmstate::hasTemporaryEntry(account)) {
    wmLog(QStringLiteral("temp conf file detail found for the user"));
    return;
  }
  inCycle_ = true;
  stopRunState_ = 0;
  int tries = 0;
  bool retry = false;
  do {
    const QString url = ResourceFilePath::sharedResourceFilePath().checkCgiurl(user_->cgiHost(), account,
                                                                               user_->password(), user_->mpcName());
    const ScriptAnswer answer = wmscript::get(url, QString());
    parseCheckResult(answer, &retry);
    if (retry || !answer.answered) {
      ++tries;
      wmLog(QStringLiteral("Retry count [%1]").arg(tries));
      wmscript::pause(kRetryWaitSeconds, &stopping_);
    }
  } while (retry && tries < kMaxTries && stopRunState_ == 0);
  // Reflects the last try alone, since parseCheckResult zeroes errorNumber_ first. A number such
  // as 20, for which entryForError has no entry, still reaches this call.
  if (errorNumber_ != 0) {
    wmLog(QStringLiteral("Error number [%1] has occured").arg(errorNumber_));
    wmstate::writeTemporaryEntry(account, QStringLiteral("4"), QStringLiteral("Disable the web management"), true);
  }
  stopRunState_ = 1;
  inCycle_ = false;
}

int CheckCGIPolling::parseCheckResult(const ScriptAnswer& answer, bool* retry) {
  errorNumber_ = 0;
  if (!answer.answered) {
    wmLog(QStringLiteral("Polling request resulted nil"));
    changePollingState(Idle, QString());
    return 0;
  }
  const QString text = QString::fromUtf8(answer.body);
  if (text == QLatin1String("No")) {
    changePollingState(Idle, QString());
    return 1;
  }
  if (text == QLatin1String("Yes")) {
    changePollingState(Active, answer.cookie);
    return 1;
  }
  wmLog(QStringLiteral("Check Error: %1").arg(text));
  // Stays 0 when no row of the table matches, so an unknown reply writes no entry here but still
  // returns -1.
  int number = 0;
  ErrorHandler::lookupReply(text, retry, &number);
  errorNumber_ = number;
  const auto [state, message] = entryForError(number);
  if (!state.isEmpty()) {
    wmLog(QStringLiteral("Error number [%1] has occured").arg(number));
    wmstate::writeTemporaryEntry(user_->userName(), state, message);
  }
  changePollingState(Idle, QString());
  return -1;
}

void CheckCGIPolling::changePollingState(int state, const QString& cookie) {
  // A repeated "Yes" while active ends here, so the delegate is not called again and does not get
  // the newer cookie.
  if (state == webManagementState_) return;
  wmLog(state == Idle ? QStringLiteral("ACTIVE -> IDLE") : QStringLiteral("IDLE -> ACTIVE"));
  webManagementState_ = state;
  if (delegate_) delegate_->changeInState(state, cookie);
}
