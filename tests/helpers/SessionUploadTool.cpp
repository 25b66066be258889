// Another program of the account ending a run, for the tests of two programs' session uploads:
//   SessionUploadTool <program> <epoch seconds> <go file> <tool> <login> <password> <server>
//                     <session folder> <local folder> <remote folder> [<room>] [quit:<file>]
// Runs as <program> (its name picks its trace and its names), on a clock pinned to the second,
// waits until <go file> exists, then begins a run's log, ends the run (its record and log queued)
// and waits for the upload. Prints the log's name; exits 0 when the upload succeeded. <room>
// "temp-only": the account folder has no room to stage, only the system's temporary space;
// "none": neither has. "quit:<file>": once <file> exists the program ends without waiting for
// the upload, giving its uploads a short bound (OnlineLogController::finish); exits 1 then.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <thread>

#include "common/network/OnlineLogController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 11 || argc > 13) {
    std::fprintf(stderr, "usage: SessionUploadTool <program> <epoch> <go file> <tool> <login> <password> <server> "
                         "<session folder> <local folder> <remote folder> [temp-only|none] [quit:<file>]\n");
    return 2;
  }
  const QStringList args = app.arguments();
  QCoreApplication::setApplicationName(args[1]);
  QString error;
  if (!loadStringTable(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 2;
  }
  QString room;
  QString quitFile;
  for (const QString& option : args.mid(11)) {
    if (option.startsWith("quit:"))
      quitFile = option.mid(5);
    else
      room = option;
  }
  if (!room.isEmpty()) {
    platform::setFullDiskForTesting([local = args[9], room](const QString& path) {
      return path.startsWith(local + "TEMP_") || (room == "none" && path.contains("/session-upload-"));
    });
  }
  platform::Clock::setFixed(QDateTime::fromSecsSinceEpoch(args[2].toLongLong()));
  for (int waited = 0; !QFile::exists(args[3]); ++waited) {
    if (waited > 600000) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  log.setSessionPath(args[8]);
  log.appendOperationMessage(QStringLiteral("run of ") + args[1]);
  const QString name = QFileInfo(log.operationSessionFile()).fileName();
  log.setExecuterPath(args[4]);
  log.setUserName(args[5]);
  log.setPassword(args[6]);
  log.setServerIp(args[7]);
  log.setTavUser(true);
  log.setDefaultKeyFlag(true);
  log.appendMessageSessionUpload(
      OnlineLogController::sessionRecord(QStringLiteral("2026-12-12 10:00:00"), args[5], QStringLiteral("Success"),
                                         args[1], QStringLiteral("Backup"), name),
      args[9], args[10]);
  if (!quitFile.isEmpty()) {
    std::printf("%s\n", qPrintable(name));
    std::fflush(stdout);
    while (!QFile::exists(quitFile)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log.finish(std::chrono::milliseconds(100));
    return 1;
  }
  log.waitForUpload();
  std::printf("%s\n", qPrintable(name));
  const int status = log.state() == 1 ? 0 : 1;
  log.finish(OnlineLogController::kFinishWait);
  return status;
}
