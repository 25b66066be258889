// The bandwidth test window's artwork is shipped for both brands: the view's meter, the result's
// clock and the strip behind the rate, each a picture that loads.
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(BandwidthTestArtwork, EveryBrandShipsTheWindowsPictures) {
  for (const char* brand : {"vudizuv", "derivud"})
    for (const char* name : {"bandwidthtest", "vpm_ico_meter2", "vpm_speed1px_bg"}) {
      const QImage image(QStringLiteral(VZ_SOURCE_DIR "/resources/%1/%2.png").arg(brand, name));
      EXPECT_FALSE(image.isNull()) << brand << "/" << name;
    }
}

}  // namespace
