#pragma once
// How the remote views reach the service and the transfer tool: one blocking request or one tool
// run at a time per call, from any thread. The real transport sends through SynchronousWrapper
// and runs the tool through VPCommandExecuter; tests install doubles.
#include "common/network/SynchronousWrapper.h"

#include <QString>
#include <QStringList>

namespace remote {

struct ServiceReply {
  QByteArray body;
  int statusCode = 0;
  bool failed = false;  // no reply at all (transport error)
  QString errorText;
  int errorCode = 0;
  // A reply that came back whole with an HTTP 2xx status.
  bool succeeded() const { return !failed && statusCode >= 200 && statusCode <= 299; }
};

struct ToolRun {
  QString output;
  QString error;  // the tool's error text; empty after a clean run
};

class RemoteTransport {
 public:
  virtual ~RemoteTransport() = default;
  virtual ServiceReply send(const URLRequest& request);
  // Runs the storage-service tool with the account password in its own environment.
  virtual ToolRun runTool(const QString& program, const QStringList& arguments, const QString& password);
};

}  // namespace remote
