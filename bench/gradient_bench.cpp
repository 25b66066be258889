// Prints how long filling 1000 x 1000 pixels takes with a chromatic and a linear CTGradient
// (sampled from their own evaluation) beside a plain two-stop QLinearGradient, at 0 and 45
// degrees, and with a radial CTGradient fill.
#include "widgets/CTGradient.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <functional>

namespace {

constexpr int kSide = 1000;
constexpr int kRounds = 20;

// Milliseconds per fill, the best of kRounds (the machine may be busy).
double measure(const std::function<void(QPainter&)>& fill) {
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    QPainter painter(&image);
    QElapsedTimer timer;
    timer.start();
    fill(painter);
    painter.end();
    best = std::min(best, timer.nsecsElapsed() / 1e6);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QRectF rect(0, 0, kSide, kSide);
  const CTGradient linear = CTGradient::gradientWithBeginningColor(Qt::red, Qt::blue);
  const CTGradient chromatic = CTGradient::rainbowGradient();
  const CTGradient hardEdges = CTGradient::aquaSelectedGradient();

  std::printf("fill of %d x %d pixels, best of %d (ms)\n", kSide, kSide, kRounds);
  for (const float angle : {0.0f, 45.0f}) {
    const double qt = measure([&](QPainter& p) {
      const auto [from, to] = CTGradient::axisForRect(rect, angle);
      QLinearGradient g(from, to);
      g.setColorAt(0, Qt::red);
      g.setColorAt(1, Qt::blue);
      p.fillRect(rect, g);
    });
    const double lin = measure([&](QPainter& p) { linear.fillRect(p, rect, angle); });
    const double chr = measure([&](QPainter& p) { chromatic.fillRect(p, rect, angle); });
    const double aqua = measure([&](QPainter& p) { hardEdges.fillRect(p, rect, angle); });
    std::printf("  %2.0f deg: QLinearGradient two stops %.2f, CTGradient linear %.2f, "
                "chromatic %.2f, four stops with a hard edge %.2f\n",
                angle, qt, lin, chr, aqua);
  }
  std::printf("  radial: CTGradient chromatic %.2f\n",
              measure([&](QPainter& p) { chromatic.radialFillRect(p, rect); }));
  return 0;
}
