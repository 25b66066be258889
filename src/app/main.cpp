#include "app/ZedividivoRidApplication.h"
#include "app/ZedividivoRidDelegate.h"
#include "app/account/LoginTunnel.h"
#include "app/main/ZedividivoRidController.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"
#include "widgets/WidgetFlavour.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  ZedividivoRidApplication app(argc, argv);
  widgets::setFlavour(widgets::Flavour::MainApplication);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("ZedividivoRid"));
  if (!info) return EXIT_FAILURE;
  ZedividivoRidDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logInteractiveTrace(QStringLiteral("Start of ZedividivoRid (") + info->displayName + QStringLiteral(")"));
  session::Services services;
  services.tunnel = std::make_unique<LoginTunnel>();
  ZedividivoRidController* controller = ZedividivoRidController::init(std::move(services));
  controller->awakeFromNib();
  controller->applicationDidFinishLaunching();
  const int status = app.exec();
  KVLogger::logInteractiveTrace(QStringLiteral("Exit of ZedividivoRid"));
  delete controller;
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(QString(), true);
  platform::setApplicationDelegate(nullptr);
  return status;
}
