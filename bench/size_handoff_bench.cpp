// The backup-set size hand-off at scale: a set holding one folder of many files (200,000 in 1,000
// folders by default). Prints the time from the set change to the main window's poll showing the
// folder's size, with the daemon's responder running beside it in this process and both polling
// every 50 ms (the real ones look every 2 s and every 20 s), beside `du -bs` over the same tree;
// the main thread's longest stall meanwhile; and totalSizeOfUserExclusion over the same tree (the
// folder excluded) beside `du -bs`.
//
// Usage: size_handoff_bench [file count]
#include "IdleServices.h"
#include "app/local/LocalBackupSet.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/desktop/SizeHandOffResponder.h"
#include "common/settings/PreferenceKeys.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

bool buildTree(const QString& root, int files) {
  const int perFolder = std::max(1, files / 1000);
  const QByteArray content(511, 'b');
  for (int i = 0; i < files; ++i) {
    const QString folder = QStringLiteral("%1/d%2").arg(root).arg(i / perFolder);
    if (i % perFolder == 0 && !QDir().mkpath(folder)) return false;
    QFile file(QStringLiteral("%1/f%2").arg(folder).arg(i));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(content.constData(), i % content.size() + 1);
  }
  return true;
}

double duSeconds(const QString& root) {
  QProcess du;
  du.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  du.start(QStringLiteral("du"), {QStringLiteral("-bs"), root});
  du.waitForFinished(-1);
  return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir state;
  qputenv("VUDIZUV_ROOT", QFile::encodeName(state.path()));
  QApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 200000;
  const QString tree = state.path() + QStringLiteral("/tree");
  if (!buildTree(tree, files)) {
    std::fprintf(stderr, "could not build the tree\n");
    return 1;
  }
  std::printf("tree: %d files in %d folders\n", files, std::min(files, 1000));

  const QString user = QStringLiteral("bench");
  QDir().mkpath(QFileInfo(appfile::pathForApplicationFile(appfile::LoginCheckFilePath, user)).path());
  QFile marker(appfile::pathForApplicationFile(appfile::LoginCheckFilePath, user));
  if (marker.open(QIODevice::WriteOnly)) marker.write("0");
  marker.close();
  session::Services services = vztest::idleServices();
  auto owned = std::make_unique<LocalBackupSet>();
  LocalBackupSet* set = owned.get();
  services.backupSet = std::move(owned);
  ZedividivoRidController* c = ZedividivoRidController::init(std::move(services));
  c->setExitHandler([](int) {});
  c->awakeFromNib();
  c->account().setCurrentVudizuvUserName(user);
  c->account().setCurrentTransferLogin(user);
  c->onLoginSuccess();
  SizeHandOffResponder responder(c->pathForApplicationFile(appfile::BackupsetSizeFlagPath), [](const QString& account) {
    return appfile::pathForApplicationFile(appfile::BackupsetSizePath, account);
  });

  // The set changes to the tree; both sides poll until the table shows its size.
  platform::plist::writeFile(c->pathForApplicationFile(appfile::BackupsetPath), QStringList{tree});
  set->setModified();
  double longestStall = 0;
  QElapsedTimer sinceTick, elapsed;
  QTimer ticker, poller;
  QEventLoop loop;  // not the application's: its quit would close the main window
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6 - 10.0);
    sinceTick.restart();
  });
  QObject::connect(&poller, &QTimer::timeout, [&] {
    responder.poll();
    set->pollBackupSetChange();
    if (set->sizeTable().contains(tree)) loop.quit();
  });
  elapsed.start();
  sinceTick.start();
  set->refreshLocalFiles();  // reads the changed set and hands it to the daemon
  set->backupSetSizes().saveBackupSetForSizeCalculation();
  ticker.start(10);
  poller.start(50);
  loop.exec();
  const double handOff = elapsed.nsecsElapsed() / 1e9;
  const double du1 = duSeconds(tree);
  std::printf("set change to the size shown: %.2f s; du -bs: %.2f s; ratio %.1f\n", handOff, du1,
              du1 > 0 ? handOff / du1 : 0);
  std::printf("longest main-thread stall meanwhile: %.1f ms\n", std::max(0.0, longestStall));

  QVariantMap account;
  account.insert(settings::prefkeys::kUserExclusion, QVariantMap{{tree, true}});
  platform::UserDefaults::standard().setValue(user, account);
  set->backupSetSizes().reloadExclusions();
  elapsed.restart();
  const quint64 excluded = set->backupSetSizes().totalSizeOfUserExclusion();
  const double exclusion = elapsed.nsecsElapsed() / 1e9;
  const double du2 = duSeconds(tree);
  std::printf("totalSizeOfUserExclusion: %.2f s (%llu bytes); du -bs: %.2f s; ratio %.1f\n", exclusion,
              static_cast<unsigned long long>(excluded), du2, du2 > 0 ? exclusion / du2 : 0);
  ZedividivoRidController::destroyForTesting();
  return 0;
}
