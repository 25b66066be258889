#include <QApplication>

#include "monitor/VudizuvMonitorDelegate.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  widgets::setFlavour(widgets::Flavour::MainApplication);
  const auto scrollBarVariantObserver = widgets::observeScrollBarVariantChanges();
  const common::ProgramInfo info = common::startProgram(QStringLiteral("VudizuvMonitor"));
  VudizuvMonitorDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logMonitorTrace(QStringLiteral("Start of VudizuvMonitor (") + info.displayName + QStringLiteral(")"));
  const int status = app.exec();
  KVLogger::logMonitorTrace(QStringLiteral("Exit of VudizuvMonitor"));
  platform::setApplicationDelegate(nullptr);
  return status;
}
