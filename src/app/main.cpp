#include "app/ZedividivoRidApplication.h"
#include "app/ZedividivoRidDelegate.h"
#include "app/main/ZedividivoRidController.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"
#include "platform/FrontWindow.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"

int main(int argc, char* argv[]) {
  ZedividivoRidApplication app(argc, argv);
  widgets::setFlavour(widgets::Flavour::MainApplication);
  const auto scrollBarVariantObserver = widgets::observeScrollBarVariantChanges();
  const common::ProgramInfo info = common::startProgram(QStringLiteral("ZedividivoRid"));
  ZedividivoRidDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logInteractiveTrace(QStringLiteral("Start of ZedividivoRid (") + info.displayName + QStringLiteral(")"));
  // The window in front is the active one (the controller's close decisions ask for it).
  platform::setFrontWindowSource([]() -> const QObject* { return QApplication::activeWindow(); });
  ZedividivoRidController* controller = ZedividivoRidController::init();
  controller->awakeFromNib();
  controller->applicationDidFinishLaunching();
  const int status = app.exec();
  KVLogger::logInteractiveTrace(QStringLiteral("Exit of ZedividivoRid"));
  delete controller;
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(QString(), true);
  platform::setFrontWindowSource({});
  platform::setApplicationDelegate(nullptr);
  return status;
}
