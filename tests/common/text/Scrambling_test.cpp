#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/network/ProxyController.h"
#include "common/text/StringExtensions.h"
#include "platform/PropertyList.h"

TEST(Scrambling, KeepsTheStoredFormForUnitsBelowTopBit) {
  const QString stored = encryptedString(QStringLiteral("abc"));
  ASSERT_EQ(stored.size(), 3);
  EXPECT_EQ(stored[0].unicode(), 0x00C2);
  EXPECT_EQ(stored[1].unicode(), 0x00C4);
  EXPECT_EQ(stored[2].unicode(), 0x00C6);
  EXPECT_EQ(decryptedString(stored), QStringLiteral("abc"));
  EXPECT_EQ(encryptedString(QString()), QString());
  // A file written by an earlier version decodes as before.
  EXPECT_EQ(decryptedString(QString(QChar(0x7FFE))), QString(QChar(0x3FFF)));
}

TEST(Scrambling, EveryUnitRoundTrips) {
  const QString samples[] = {
      QString::fromUtf8("p\xC3\xA4ss\xE5\xAF\x86\xE7\xA0\x81\xF0\x9F\x94\x91!"),  // accents, CJK, emoji
      QString(QChar(0x8000)), QString(QChar(0xFFFF)), QString(QChar(0x0000))};
  for (const QString& s : samples) {
    EXPECT_EQ(decryptedString(encryptedString(s)), s);
    EXPECT_EQ(encryptedString(s).size(), s.size());
  }
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const QString one{QChar(char16_t(u))};
    ASSERT_EQ(decryptedString(encryptedString(one)), one) << u;
  }
}

// A scrambled secret goes into UTF-8 files: no unit of a valid string may scramble to a lone
// surrogate, which UTF-8 cannot hold.
TEST(Scrambling, ScrambledTextSurvivesUtf8Files) {
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char16_t s = encryptedString(QString(QChar(char16_t(u))))[0].unicode();
    ASSERT_FALSE(s >= 0xD800 && s <= 0xDFFF) << u;
  }
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/proxy.plist";
  const QString password = QString::fromUtf8("æ°´pwî°ð");  // U+6C34, U+EC00, emoji
  ASSERT_TRUE(ProxyController::writeSettings(path, true, "proxy.local", "3128", true, "bob", password));
  EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(path).proxyData().password(), password);
}
