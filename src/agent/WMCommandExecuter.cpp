/*
 * Works in rounds: fetch a request document, run its command, post the reply, and start again if
 * the post was accepted. The state member links the steps: checkForCommand resets it,
 * parsePostResult records how the post went, runGetCgi marks a round without a document, and
 * commandPoll reads it to decide on another round. Both request loops test the stop flag before
 * each try and use the same limit and wait.
 */
#include "agent/WMCommandExecuter.h"

#include "agent/ErrorHandler.h"
#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "agent/WMBackupSet.h"
#include "agent/WMDirCommand.h"
#include "agent/WMScheduleJob.h"
#include "agent/WMUser.h"
#include "common/text/UrlExtensions.h"

WMCommandExecuter::WMCommandExecuter(const QString& cookie, const WMUser& user, const std::atomic<bool>* stop)
    : userDetail_(user), cgiCookie_(cookie), stop_(stop) {}

void WMCommandExecuter::checkForCommand() {
  // Without this reset, the Accepted of the previous round would survive a post that got no
  // answer, since parsePostResult leaves the state alone then, and the polling loop would go on.
  state_ = Started;
  runGetCgi();
}

bool WMCommandExecuter::runGetCgi() {
  const QString host = userDetail_.cgiHost();
  const QString url = ResourceFilePath::sharedResourceFilePath().getcgiurl(
      host, userDetail_.userName(), userDetail_.password(), userDetail_.mpcName());
  bool parsed = false;
  for (int tries = 0; tries < kMaxTries;) {
    if (stop_ && stop_->load()) break;
    bool retry = false;
    const ScriptAnswer answer = wmscript::get(url, cgiCookie_);
    // The bytes of a reply that was cut short are dropped, so half a document is not parsed or
    // carried out.
    const QByteArray body = answer.answered ? answer.body : QByteArray();
    if (answer.answered) wmPool(QString::fromUtf8(body));
    WMGetCGIParsing parsing(body);
    parsed = parsing.parseresult();
    if (parsed) {
      const WMGetCGIData& data = parsing.parsedData();
      const QString id = data.requestId();
      wmPool(QStringLiteral("ReqID = %1 , Command = %2")
                 .arg(id.isNull() ? QStringLiteral("(null)") : id,
                      data.command().isNull() ? QStringLiteral("(null)") : data.command()));
      // The command is carried out here, once per parsed document; retries of the post further
      // down do not run it again.
      const QString reply = postCgiGetData(data);
      wmPool(reply);
      runPostCgi(reply);
    } else if (answer.answered) {
      int number = 0;
      ErrorHandler::lookupReply(QString::fromUtf8(body), &retry, &number);
    }
    // Another request follows only when lookupReply asks for it by setting retry. If each answer
    // does so, five requests are made with a five-second wait after each, about 25 seconds in all.
    if (!retry && answer.answered) break;
    wmLog(QStringLiteral("GET retry count %1 ").arg(tries));
    ++tries;
    wmscript::pause(kRetryWaitSeconds, stop_);
    if (!retry) break;
  }
  // This also covers a stop raised before the first request. After a parsed document the state set
  // by the post is left as it is.
  if (!parsed) state_ = NoDocument;
  return parsed;
}

// All four values go into one arg call on purpose: it fills the markers in a single pass. In
// chained calls, an escape such as "%2F" inside the user name would itself be taken for marker %2.
QString WMCommandExecuter::postBody(const WMUser& user, const QString& reply) {
  return QStringLiteral("username=%1&password=%2&hostname=%3&xmldata=%4")
      .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user.userName()),
           stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user.password()),
           stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user.mpcName()),
           stringByAddingRFC3875PercentEscapesUsingEncoding(reply));
}

// The return value is 0 in every case; the outcome is read from commandState.
int WMCommandExecuter::runPostCgi(const QString& reply) {
  const QString url = ResourceFilePath::sharedResourceFilePath().postcgiurl(userDetail_.cgiHost());
  const QString body = postBody(userDetail_, reply);
  for (int tries = 0; tries < kMaxTries;) {
    if (stop_ && stop_->load()) break;
    bool retry = false;
    const ScriptAnswer answer = wmscript::post(url, cgiCookie_, body);
    // Non-zero means that an answer came and was not "Success", so there is a text to look up. A
    // missing answer returns 0 and leaves retry false.
    if (parsePostResult(answer) != 0) {
      int number = 0;
      ErrorHandler::lookupReply(QString::fromUtf8(answer.body), &retry, &number);
    }
    if (!retry && answer.answered) break;
    wmLog(QStringLiteral("POST retry count %1 ").arg(tries));
    ++tries;
    wmscript::pause(kRetryWaitSeconds, stop_);
    if (!retry) break;
  }
  return 0;
}

QString WMCommandExecuter::postCgiGetData(const WMGetCGIData& data) {
  const std::unique_ptr<WMCommand> command = getObjectForData(userDetail_, data);
  // An unknown word is still answered, with the text "(null)" in place of a reply document.
  return command ? command->postXmlData() : QStringLiteral("(null)");
}

// Words are matched exactly, including case. The object made keeps references to user and data, so
// both must outlive it.
std::unique_ptr<WMCommand> WMCommandExecuter::getObjectForData(const WMUser& user, const WMGetCGIData& data) {
  const QString& word = data.command();
  if (word == QLatin1String("dir")) return std::make_unique<WMDirCommand>(user, data);
  if (word == QLatin1String("GET_BACKUPSET") || word == QLatin1String("SET_BACKUPSET"))
    return std::make_unique<WMBackupSet>(user, data);
  if (word == QLatin1String("GET_SCHEDULEJOB") || word == QLatin1String("SET_SCHEDULEJOB"))
    return std::make_unique<WMScheduleJob>(user, data);
  if (word == QLatin1String("GET_SESSIONLOGNAMES") || word == QLatin1String("GET_SESSIONLOG"))
    return std::make_unique<WMSessionList>(user, data);
  if (word == QLatin1String("SET_MACHINESTATE")) return std::make_unique<WMCommandAlive>(user, data);
  return nullptr;
}

int WMCommandExecuter::parsePostResult(const ScriptAnswer& answer) {
  if (!answer.answered) {
    wmLog(QStringLiteral("POST request resulted nil"));
    return 0;
  }
  // The whole body has to match: "Success" followed by a newline counts as refused.
  if (QString::fromUtf8(answer.body) == QLatin1String("Success")) {
    state_ = Accepted;
    return 0;
  }
  state_ = Refused;
  return -1;
}

int WMCommandManager::commandPoll(const QString& cookie, const WMUser& user, const std::atomic<bool>* stop) {
  commandState_ = 1;
  WMCommandExecuter executer(cookie, user, stop);
  // The first round is entered even with stop already raised, but runGetCgi then leaves before
  // sending anything and the state NoDocument ends the loop.
  do {
    executer.checkForCommand();
  } while (executer.commandState() == WMCommandExecuter::Accepted && !(stop && stop->load()));
  return 0;
}
