#include "common/text/Utf8ChunkDecoder.h"

#include "platform/FileNames.h"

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

// True when decoded text holds U+FFFD (a byte that was no UTF-8, or the character itself) or a
// character of the file-name codec's escape block: such text is decoded again by that codec.
bool needsNameCodec(const QChar* begin, const QChar* end) {
  for (const QChar* c = begin; c != end; ++c) {
    const char16_t u = c->unicode();
    if (u == 0xFFFD || (u >= platform::filenames::kEscapeBase && u <= platform::filenames::kEscapeBase + 0xFF))
      return true;
  }
  return false;
}

}  // namespace

void Utf8ChunkDecoder::appendComplete(QByteArrayView bytes, QString& text) {
  if (bytes.isEmpty()) return;
  const qsizetype old = text.size();
  text.resize(old + bytes.size());  // never more UTF-16 units than UTF-8 bytes
  QChar* end = utf8_.appendToBuffer(text.data() + old, bytes);
  if (needsNameCodec(text.constData() + old, end)) {
    // Names are bytes: every byte that is no UTF-8 keeps its value through the file-name codec.
    text.resize(old);
    text += platform::filenames::toText(bytes.data(), bytes.size());
    return;
  }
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
