#include "agent/WMCommandExecuter.h"

#include "agent/ErrorHandler.h"
#include "agent/LogWritter.h"
#include "agent/ResourceFilePath.h"
#include "agent/WMBackupSet.h"
#include "agent/WMDirCommand.h"
#include "agent/WMScheduleJob.h"
#include "agent/WMUser.h"
#include "common/text/UrlExtensions.h"

WMCommandExecuter::WMCommandExecuter(const QString& cookie, const WMUser& user, const std::atomic<bool>* stop)
    : mUserDetail(user), mCGICookie(cookie), stop_(stop) {}

void WMCommandExecuter::CheckForCommand() {
  mState = Started;
  RunGetCGI();
}

bool WMCommandExecuter::RunGetCGI() {
  const QString host = mUserDetail.CGIHost();
  const QString url = ResourceFilePath::SharedResourceFilePath().GETCGIURL(host, mUserDetail.UserName(), mUserDetail.Password(),
                                                                           mUserDetail.MPCName());
  bool parsed = false;
  for (int tries = 0; tries < kMaxTries;) {
    if (stop_ && stop_->load()) break;
    bool retry = false;
    const ScriptAnswer answer = wmscript::get(url, mCGICookie);
    const QByteArray body = answer.answered ? answer.body : QByteArray();
    if (answer.answered) wmPool(QString::fromUtf8(body));
    WMGetCGIParsing parsing(body);
    parsed = parsing.Parseresult();
    if (parsed) {
      const WMGetCGIData& data = parsing.ParsedData();
      const QString id = data.requestId();
      wmPool(QStringLiteral("ReqID = %1 , Command = %2").arg(id.isNull() ? QStringLiteral("(null)") : id,
                                                             data.Command().isNull() ? QStringLiteral("(null)") : data.Command()));
      const QString reply = PostCGIGetData(data);
      wmPool(reply);
      RunPostCGI(reply);
    } else if (answer.answered) {
      int number = 0;
      ErrorHandler::LookupReply(QString::fromUtf8(body), &retry, &number);
    }
    if (!retry && answer.answered) break;
    wmLog(QStringLiteral("GET retry count %1 ").arg(tries));
    ++tries;
    wmscript::pause(kRetryWaitSeconds, stop_);
    if (!retry) break;
  }
  if (!parsed) mState = NoDocument;
  return parsed;
}

QString WMCommandExecuter::postBody(const WMUser& user, const QString& reply) {
  return QStringLiteral("username=%1&password=%2&hostname=%3&xmldata=%4")
      .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user.UserName()),
           stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user.Password()),
           stringByAddingRFC3875PercentEscapesUsingEncodingForKey(user.MPCName()),
           stringByAddingRFC3875PercentEscapesUsingEncoding(reply));
}

int WMCommandExecuter::RunPostCGI(const QString& reply) {
  const QString url = ResourceFilePath::SharedResourceFilePath().POSTCGIURL(mUserDetail.CGIHost());
  const QString body = postBody(mUserDetail, reply);
  for (int tries = 0; tries < kMaxTries;) {
    if (stop_ && stop_->load()) break;
    bool retry = false;
    const ScriptAnswer answer = wmscript::post(url, mCGICookie, body);
    if (ParsePostResult(answer) != 0) {
      int number = 0;
      ErrorHandler::LookupReply(QString::fromUtf8(answer.body), &retry, &number);
    }
    if (!retry && answer.answered) break;
    wmLog(QStringLiteral("POST retry count %1 ").arg(tries));
    ++tries;
    wmscript::pause(kRetryWaitSeconds, stop_);
    if (!retry) break;
  }
  return 0;
}

QString WMCommandExecuter::PostCGIGetData(const WMGetCGIData& data) {
  const std::unique_ptr<WMCommand> command = GetObjectForData(mUserDetail, data);
  return command ? command->PostXMLData() : QStringLiteral("(null)");
}

std::unique_ptr<WMCommand> WMCommandExecuter::GetObjectForData(const WMUser& user, const WMGetCGIData& data) {
  const QString& word = data.Command();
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

int WMCommandExecuter::ParsePostResult(const ScriptAnswer& answer) {
  if (!answer.answered) {
    wmLog(QStringLiteral("POST request resulted nil"));
    return 0;
  }
  if (QString::fromUtf8(answer.body) == QLatin1String("Success")) {
    mState = Accepted;
    return 0;
  }
  mState = Refused;
  return -1;
}

int WMCommandManger::CommandPoll(const QString& cookie, const WMUser& user, const std::atomic<bool>* stop) {
  mCommandState = 1;
  WMCommandExecuter executer(cookie, user, stop);
  do {
    executer.CheckForCommand();
  } while (executer.CommandState() == WMCommandExecuter::Accepted && !(stop && stop->load()));
  return 0;
}
