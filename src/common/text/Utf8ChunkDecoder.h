#pragma once
// Decoding of a UTF-8 byte stream that arrives in chunks, as reads of a pipe return it.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

class Utf8ChunkDecoder {
 public:
  // The text of every character completed by `chunk`. A character whose bytes are split
  // between two chunks is held back until its last byte arrives; bytes that can never form a
  // character decode as the file-name codec has them (platform/FileNames.h: U+F700 + the byte),
  // so names that are not UTF-8 keep their bytes and one bad byte never holds back the text after it.
  QString decode(QByteArrayView chunk);
  // The same, appended to `text` (whose spare capacity is used, so a reused buffer costs no
  // allocation).
  void decodeAppend(QByteArrayView chunk, QString& text);
  // The bytes held back at the end of the stream, each as the codec has it; the decoder is empty after.
  QString finish();
  // The bytes held back: at most the first three bytes of one unfinished character.
  const QByteArray& pending() const { return pending_; }
  void reset() { pending_.clear(); }

 private:
  void appendComplete(QByteArrayView bytes, QString& text);

  QByteArray pending_;
  QStringDecoder utf8_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};
