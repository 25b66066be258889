#pragma once
// The command loop: fetch one request document from the command script (with its cookie),
// parse it, let its command object build the reply, post the reply to the reply script, and
// fetch the next while the service answers "Success".
//
// Threads: runs on the agent's worker thread, blocking it for the whole loop. `stop` (raised by
// the main thread when the agent ends) cuts the retries' waits short.
#include "agent/ScriptRequest.h"
#include "agent/WMCommand.h"

#include <atomic>
#include <memory>

class WMUser;

class WMCommandExecuter {
 public:
  // The executer's state after a fetch: the loop goes on only in state 1.
  enum State { Started = 0, Accepted = 1, Refused = 2, NoDocument = 3 };
  static constexpr int kMaxTries = 5;
  static constexpr int kRetryWaitSeconds = 5;

  WMCommandExecuter(const QString& cookie, const WMUser& user, const std::atomic<bool>* stop = nullptr);

  void checkForCommand();
  int commandState() const { return state_; }
  void setCommandState(int state) { state_ = state; }
  // One fetch with its retries, the dispatch and the reply; true when a document was parsed.
  bool runGetCgi();
  // Posts `reply` with its retries.
  int runPostCgi(const QString& reply);
  QString postCgiGetData(const WMGetCGIData& data);
  // The command object of the request's word, or none.
  static std::unique_ptr<WMCommand> getObjectForData(const WMUser& user, const WMGetCGIData& data);
  // "Success" -> state 1 and 0; other text -> state 2 and -1; no answer -> 0, state unchanged.
  int parsePostResult(const ScriptAnswer& answer);

  // The reply post's body: account, password and host name escaped as keys, the reply document
  // escaped as a query value.
  static QString postBody(const WMUser& user, const QString& reply);

 private:
  const WMUser& userDetail_;
  QString cgiCookie_;
  const std::atomic<bool>* stop_;
  int state_ = Started;
};

class WMCommandManager {
 public:
  int commandState() const { return commandState_; }
  void setCommandState(int state) { commandState_ = state; }
  // Runs the command loop with the session cookie until a fetch leaves a state other than 1.
  int commandPoll(const QString& cookie, const WMUser& user, const std::atomic<bool>* stop = nullptr);

 private:
  int commandState_ = 0;
};
