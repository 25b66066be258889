#include <QApplication>

#include "monitor/VudizuvMonitorDelegate.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  widgets::setFlavour(widgets::Flavour::MainApplication);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("VudizuvMonitor"));
  if (!info) return EXIT_FAILURE;
  const auto scrollBarVariantObserver = widgets::observeScrollBarVariantChanges();
  VudizuvMonitorDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logMonitorTrace(QStringLiteral("Start of VudizuvMonitor (") + info->displayName + QStringLiteral(")"));
  const int status = app.exec();
  KVLogger::logMonitorTrace(QStringLiteral("Exit of VudizuvMonitor"));
  platform::setApplicationDelegate(nullptr);
  return status;
}
