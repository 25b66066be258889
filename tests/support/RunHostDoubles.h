#pragma once
// Quiet hosts of the run core for tests: every call is taken and nothing follows from it. A test
// derives from one and overrides only the calls it records or answers.
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunProgress.h"

namespace vztest {

class QuietEnginePairHost : public run::EnginePair::Host {
 public:
  void trace(const QString&) override {}
  void checkQuotaBeforeStart(int) override {}
  void startClockIfStopped() override {}
  void sourceListMissing(int) override {}
};

// The reports of a run's progress go nowhere; the runners, their state and the clock are the
// test's.
class QuietRunProgressHost : public run::RunProgress::Host {
 public:
  void insertRecord(const QVariantMap&, int) override {}
  void sessionLine(const QString&) override {}
  void operationMessage(const QString&) override {}
  void backedUpFile(const QString&) override {}
};

class QuietEngineErrorsHost : public run::EngineErrors::Host {
 public:
  void trace(const QString&, bool) override {}
  void sessionFileLine(const QString&) override {}
  void operationMessage(const QString&) override {}
  void closeBackupProgressWindow() override {}
  void stopEngines() override {}
  void cleanUpSection() override {}
  void accountEnded() override {}
  void accountClosed(const QString&) override {}
  void lookUpServers(bool) override {}
};

}  // namespace vztest
