/*
 * Carries one service request or one tool run through a helper object that lives only for that
 * call, so two calls share nothing here.
 */
#include "app/remote/tree/RemoteTransport.h"

#include "common/tool/VPCommandExecuter.h"

namespace remote {

ServiceReply RemoteTransport::send(const URLRequest& request) {
  SynchronousWrapper wrapper;
  platform::Error error;
  ServiceReply reply;
  reply.body = wrapper.sendSynchronousRequest(request, &error);
  reply.statusCode = wrapper.lastStatusCode();
  // The status code is copied before this test, so a failed reply carries whatever status the
  // wrapper last had.
  if (error.isError()) {
    reply.failed = true;
    reply.errorText = error.description;
    reply.errorCode = error.code;
  }
  return reply;
}

ToolRun RemoteTransport::runTool(const QString& program, const QStringList& arguments, const QString& password) {
  VPCommandExecuter executer;
  executer.setCommandString(program);
  executer.setCommandArguments(arguments);
  executer.setPassword(password, transfertool::Tool::Tav);
  ToolRun run;
  qint64 processId = 0;
  run.output = executer.execute(&run.error, &processId);
  return run;
}

}  // namespace remote
