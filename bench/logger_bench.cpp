// Prints how fast the buffered logger takes trace lines and how fast direct lines reach disk.
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

// Times 200,000 trace lines through the shared progress logger, then 20,000 through KVLogger's
// static call, and prints both as rates so the unequal counts compare.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  // Set before either logger is first used; the folder is removed when dir goes out of scope.
  qputenv("VUDIZUV_ROOT", dir.path().toUtf8());
  constexpr int kLines = 200000;
  const QString message = QStringLiteral("sent Documents/Reports/quarterly-report-2026.pdf 524288 bytes");

  QElapsedTimer timer;
  timer.start();
  auto& logger = KVBackupProgressLogger::progressLogger();
  for (int i = 0; i < kLines; ++i) logger.logInteractiveTrace(message, false);
  // The one call passing true is inside the timed span but not counted in kLines.
  logger.logInteractiveTrace(message, true);
  const double buffered = timer.nsecsElapsed() / 1e6;

  timer.restart();
  for (int i = 0; i < kLines / 10; ++i) KVLogger::logInteractiveTrace(message);
  const double direct = timer.nsecsElapsed() / 1e6;

  // Milliseconds become seconds first: 200,000 lines in 50 ms print as 4,000,000 lines/s.
  std::printf("buffered trace lines: %d in %.1f ms (%.0f lines/s)\n", kLines, buffered, kLines / (buffered / 1000.0));
  std::printf("direct trace lines:   %d in %.1f ms (%.0f lines/s)\n", kLines / 10, direct,
              (kLines / 10) / (direct / 1000.0));
  return 0;
}
