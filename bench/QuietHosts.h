#pragma once
// Hosts the benchmarks plug into the client's own parts where a window, a tunnel or a report
// would only get in the way of what is measured.
#include "common/run/ChunkListWriter.h"
#include "daemon/VudizuvDaemonController.h"

#include <QString>
#include <QVariantMap>

namespace bench {

// The list writer's host for the tool's own lists: nothing to start, nothing stops it.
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

// A daemon that starts no tunnel, shows nothing and makes no thumbnails: the stand-in service is
// reached directly.
class QuietDaemon : public VudizuvDaemonController {
 public:
  using VudizuvDaemonController::VudizuvDaemonController;
  void launchStunnel() override {}
  void showDesktopNotification(const QVariantMap&) override {}
  void generateAndBackupThumbnails(const QVariantMap&) override {}
  bool getDerivudDetailsForUser(const QString&, const QString&) override { return false; }
};

}  // namespace bench
