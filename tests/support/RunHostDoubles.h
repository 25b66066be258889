#pragma once
// Quiet hosts of the run core for tests: every call is taken and nothing follows from it. A test
// derives from one and overrides only the calls it records or answers.
#include "common/run/ChunkListWriter.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunProgress.h"

namespace vztest {

// The list writer's host of a walk that only writes its lists: nothing to start, nothing stops it.
class QuietListHost : public run::ChunkListWriter::Host {
 public:
  bool isCancelled() override { return false; }
  bool isQuotaExceeded() override { return false; }
  bool isBackupRunning() override { return true; }
  void startEngine(int, const QString&) override {}
  void stoppedByCancel(int) override {}
  void stoppedByQuota() override {}
  void finishedWithoutChunk() override {}
  bool retriesExhausted() override { return false; }
  void enumerationDone() override {}
  void totalFileCountChanged(qint64) override {}
  void chunkWriteFailed(const QString&, const QString&, qint64) override {}
  void trace(const QString&) override {}
};

class QuietEnginePairHost : public run::EnginePair::Host {
 public:
  void trace(const QString&) override {}
  void checkQuotaBeforeStart(int) override {}
  void startClockIfStopped() override {}
  void sourceListMissing(int) override {}
  void chunkNotHandedOver(const QString&, qint64, const QString&) override {}
};

// The reports of a run's progress go nowhere; the runners, their state and the clock are the
// test's.
class QuietRunProgressHost : public run::RunProgress::Host {
 public:
  void insertRecord(const QVariantMap&, int) override {}
  void sessionLine(const QString&) override {}
  void operationMessage(const QString&) override {}
  void backedUpFile(const QString&) override {}
  void fileChangedWhileSent(const QString&, int) override {}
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
