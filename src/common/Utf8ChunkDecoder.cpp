#include "common/Utf8ChunkDecoder.h"

namespace {

// How many bytes at the end of `data` begin a character that needs more bytes than follow.
qsizetype unfinishedTail(const QByteArray& data) {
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

QString Utf8ChunkDecoder::decode(const QByteArray& chunk) {
  if (pending_.isEmpty()) {
    const qsizetype tail = unfinishedTail(chunk);
    if (tail == 0) return QString::fromUtf8(chunk);
    pending_ = chunk.right(tail);
    return QString::fromUtf8(chunk.constData(), chunk.size() - tail);
  }
  QByteArray joined = pending_ + chunk;
  const qsizetype tail = unfinishedTail(joined);
  pending_ = joined.right(tail);
  joined.chop(tail);
  return QString::fromUtf8(joined);
}

QString Utf8ChunkDecoder::finish() {
  const QString rest = QString::fromUtf8(pending_);
  pending_.clear();
  return rest;
}
