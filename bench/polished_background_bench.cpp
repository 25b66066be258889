// Prints how long the polished window's background takes to rebuild at 1920 x 1200 (as it is on
// every resize) beside the time of one draw of a pixmap of that size.
#include "widgets/KVPolishedWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QSize size(1920, 1200);
  constexpr int kRounds = 50;

  for (const bool flat : {false, true}) {
    KVPolishedWindow::sizedPolishedBackground(size, flat);  // loads the artwork once
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRounds; ++i) KVPolishedWindow::sizedPolishedBackground(size, flat);
    std::printf("polished background %dx%d (%s set): %.2f ms per rebuild\n", size.width(), size.height(),
                flat ? "flat" : "normal", timer.nsecsElapsed() / 1e6 / kRounds);
  }

  QPixmap source(size), target(size);
  source.fill(Qt::gray);
  target.fill(Qt::white);
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kRounds; ++i) {
    QPainter painter(&target);
    painter.drawPixmap(0, 0, source);
  }
  std::printf("one pixmap draw %dx%d: %.2f ms\n", size.width(), size.height(), timer.nsecsElapsed() / 1e6 / kRounds);
  return 0;
}
