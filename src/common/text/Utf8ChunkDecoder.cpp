#include "common/text/Utf8ChunkDecoder.h"

namespace {

// How many bytes at the end of `data` begin a character that needs more bytes than follow.
qsizetype unfinishedTail(QByteArrayView data) {
  const qsizetype size = data.size();
  for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(data[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    qsizetype needed = 1;
    if ((byte & 0xE0) == 0xC0)
      needed = 2;
    else if ((byte & 0xF0) == 0xE0)
      needed = 3;
    else if ((byte & 0xF8) == 0xF0)
      needed = 4;
    return needed > back ? back : 0;
  }
  return 0;
}

}  // namespace

void Utf8ChunkDecoder::appendComplete(QByteArrayView bytes, QString& text) {
  if (bytes.isEmpty()) return;
  const qsizetype old = text.size();
  text.resize(old + bytes.size());  // never more UTF-16 units than UTF-8 bytes
  QChar* end = utf8_.appendToBuffer(text.data() + old, bytes);
  text.resize(end - text.constData());
}

void Utf8ChunkDecoder::decodeAppend(QByteArrayView chunk, QString& text) {
  if (chunk.isEmpty()) return;
  if (!pending_.isEmpty()) {
    // The held-back bytes go before the chunk, and the two are decoded as one. This costs a
    // copy of the chunk, but only when a read ended inside a character.
    QByteArray joined = pending_;
    joined.append(chunk);
    pending_.clear();
    const qsizetype tail = unfinishedTail(joined);
    appendComplete(QByteArrayView(joined).first(joined.size() - tail), text);
    if (tail > 0) pending_ = joined.last(tail);
    return;
  }
  const qsizetype tail = unfinishedTail(chunk);
  appendComplete(chunk.first(chunk.size() - tail), text);
  if (tail > 0) pending_ = chunk.last(tail).toByteArray();
}

QString Utf8ChunkDecoder::decode(QByteArrayView chunk) {
  QString text;
  decodeAppend(chunk, text);
  return text;
}

QString Utf8ChunkDecoder::finish() {
  QString rest;
  appendComplete(pending_, rest);
  pending_.clear();
  return rest;
}
