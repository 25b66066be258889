#pragma once
// The built VPWebManagement (the web-management agent) in the test's ProgramWorld, with the
// stand-in instance's resources; web management is switched on for an account with the main
// application's own writer, and the agent's state files are read as the monitor reads them.
#include "ProgramProcess.h"

#include <QString>
#include <QVariantMap>

namespace vztest {

class AgentInstance {
 public:
  AgentInstance();

  bool start() { return process.start(); }
  bool terminate() { return process.terminate(); }

  // The main application's switch for the account: its state entry "1".
  static bool enableWebManagement(const QString& account);
  // The account's value in the state file ("" when none) and its entry in the temporary state
  // file ({"User_State", "User_Message"}).
  static QString state(const QString& account);
  static QVariantMap temporaryState(const QString& account);

  ProgramProcess process;
};

}  // namespace vztest
