/*
 * Scrambles and restores text by rotating each 16-bit unit by one bit, left to scramble and right
 * to restore, so each function undoes the other.
 */
#include "common/StringExtensions.h"

QString encryptedString(const QString& clear) {
  QString out(clear.size(), Qt::Uninitialized);
  QChar* dst = out.data();
  for (qsizetype i = 0; i < clear.size(); ++i) {
    const char16_t u = clear[i].unicode();
    // 0x0041 becomes 0x0082, and 0x8001 becomes 0x0003.
    dst[i] = QChar(char16_t((u << 1) | (u >> 15)));
  }
  return out;
}

QString decryptedString(const QString& scrambled) {
  QString out(scrambled.size(), Qt::Uninitialized);
  QChar* dst = out.data();
  for (qsizetype i = 0; i < scrambled.size(); ++i) {
    const char16_t s = scrambled[i].unicode();
    dst[i] = QChar(char16_t((s >> 1) | ((s & 1u) << 15)));
  }
  return out;
}
