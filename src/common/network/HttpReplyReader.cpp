/*
 * Reads one HTTP/1 reply from bytes that arrive in pieces of any size. feed collects them in
 * pending_ and steps through state_: the header goes to parseHead, then startBody chooses whether
 * the body ends by length, by chunks or with the connection. Body bytes gather in body_ until
 * takeBody hands them out. The caller must report the end of the connection through
 * connectionClosed, which completes a body without a stated length and makes an early close an
 * error.
 */
#include "common/network/HttpReplyReader.h"

#include <algorithm>

namespace common {

namespace {

// The characters HTTP allows in a field name. A blank is not among them, so "Name : x" is refused
// by parseHead.
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

QByteArray trimmedOfBlanks(QByteArrayView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.sliced(begin, end - begin).toByteArray();
}

// The comma-separated elements of every value of a header field, trimmed; empty ones dropped.
QList<QByteArray> listElements(const QList<QPair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
  QList<QByteArray> elements;
  for (const auto& [field, value] : headers) {
    // Repeated fields are joined: two Content-Length fields of 5 and a single "5, 5" both give two
    // elements.
    if (field.compare(name, Qt::CaseInsensitive) != 0) continue;
    for (const QByteArray& part : value.split(',')) {
      const QByteArray element = trimmedOfBlanks(part);
      if (!element.isEmpty()) elements.append(element);
    }
  }
  return elements;
}

}  // namespace

// Gives the first field of that name, ignoring case; listElements is the one that looks at
// repeated fields.
QByteArray HttpReplyReader::header(QByteArrayView name) const {
  for (const auto& [field, value] : headers_)
    if (field.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

// Leaves body_ empty but received_ unchanged, so the counts in error messages still cover the
// whole body when it is taken in pieces.
QByteArray HttpReplyReader::takeBody() {
  QByteArray taken;
  taken.swap(body_);
  return taken;
}

// Returns false so that callers can return its result directly. Unread input is dropped, but body
// bytes decoded before the failure stay in body_.
bool HttpReplyReader::fail(const QString& why) {
  state_ = State::Failed;
  error_ = why;
  pending_.clear();
  return false;
}

// True means that nothing is wrong so far, not that the reply is complete.
bool HttpReplyReader::feed(QByteArrayView bytes) {
  if (state_ == State::Failed) return false;
  if (state_ == State::Done) return true;
  pending_.append(bytes);
  for (;;) {
    switch (state_) {
      case State::Header: {
        const qsizetype end = pending_.indexOf("\r\n\r\n");
        if (end < 0 || end > kMaxHead) {
          // Up to three bytes past the limit may be the start of the closing CR LF CR LF, so a
          // header of exactly kMaxHead bytes can still be arriving. An end found beyond the limit
          // implies at least end + 4 bytes, so this test catches that case too.
          if (pending_.size() > kMaxHead + 3)
            return fail(QStringLiteral("The reply's header is longer than %1 bytes").arg(kMaxHead));
          return true;
        }
        if (!parseHead(QByteArrayView(pending_).first(end))) return false;
        pending_.remove(0, end + 4);
        if (status_ >= 100 && status_ < 200) {
          if (status_ == 101) return fail(QStringLiteral("The server switched protocols unasked"));
          headers_.clear();  // an interim reply: the real one follows
          status_ = 0;
          // The real reply may already follow in pending_, so parsing goes on without waiting for
          // more input.
          continue;
        }
        if (!startBody()) return false;
        continue;
      }
      case State::Length: {
        // Taking no more than remaining_ keeps surplus bytes out of the body: with 10 remaining
        // and 14 pending, 10 are taken and the Done case discards the other 4.
        const qint64 take = std::min<qint64>(remaining_, pending_.size());
        body_.append(pending_.constData(), take);
        received_ += take;
        pending_.remove(0, take);
        remaining_ -= take;
        if (remaining_ == 0) state_ = State::Done;
        if (state_ == State::Length) return true;
        continue;
      }
      case State::Chunked:
        return readChunked();
      case State::ToClose:
        body_.append(pending_);
        received_ += pending_.size();
        pending_.clear();
        return true;
      case State::Done:
        pending_.clear();  // nothing after a whole reply is read
        return true;
      case State::Failed:
        return false;
    }
  }
}

bool HttpReplyReader::parseHead(QByteArrayView head) {
  const QList<QByteArray> lines = head.toByteArray().split('\n');
  QList<QByteArray> trimmed;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Every line but the last ended with the CR LF pair; a bare LF is not a line end.
    QByteArray line = lines[i];
    if (i + 1 < lines.size()) {
      if (!line.endsWith('\r')) return fail(QStringLiteral("The reply's header has a bare line feed"));
      line.chop(1);
    }
    if (line.contains('\r')) return fail(QStringLiteral("The reply's header has a bare carriage return"));
    trimmed.append(line);
  }
  const QByteArray& statusLine = trimmed.first();
  // "HTTP/1.x NNN reason"; the reason may be empty.
  const bool shaped = statusLine.size() >= 12 && statusLine.startsWith("HTTP/1.") &&
                      (statusLine[7] == '0' || statusLine[7] == '1') && statusLine[8] == ' ' &&
                      (statusLine.size() == 12 || statusLine[12] == ' ');
  bool ok = false;
  // In "HTTP/1.1 200 OK" the three digits stand at positions 9 to 11, which is why a status line
  // needs at least 12 characters.
  const int status = shaped ? statusLine.mid(9, 3).toInt(&ok) : 0;
  if (!shaped || !ok || status < 100 || status > 599 ||
      !std::all_of(statusLine.begin() + 9, statusLine.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }))
    return fail(QStringLiteral("The reply does not begin with an HTTP/1 status line"));
  status_ = status;
  headers_.clear();
  for (qsizetype i = 1; i < trimmed.size(); ++i) {
    const QByteArray& line = trimmed[i];
    const qsizetype colon = line.indexOf(':');
    // A colon at 0 means an empty name and -1 means none at all. A continuation line that begins
    // with a blank is refused too, as a blank is no token character.
    if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, isTokenChar))
      return fail(QStringLiteral("The reply's header has a malformed field"));
    headers_.append({line.left(colon), trimmedOfBlanks(QByteArrayView(line).sliced(colon + 1))});
  }
  return true;
}

bool HttpReplyReader::startBody() {
  received_ = 0;
  // Such replies end at their header even if it announces a length, so this comes before the
  // length fields are looked at; otherwise the reader would wait for bytes that do not come.
  if (bodyless_ || status_ == 204 || status_ == 304) {
    state_ = State::Done;
    return true;
  }
  const QList<QByteArray> codings = listElements(headers_, "Transfer-Encoding");
  if (!codings.isEmpty()) {
    // The body's length follows from its codings, whatever a Content-Length says. Only "chunked"
    // is asked for (nothing else is offered in the request); a last coding other than "chunked"
    // runs to the end of the connection.
    const bool lastChunked = codings.last().compare("chunked", Qt::CaseInsensitive) == 0;
    if (lastChunked && codings.size() == 1) {
      state_ = State::Chunked;
      chunkPart_ = ChunkPart::Size;
      return true;
    }
    // Both "chunked, gzip" and "gzip, chunked" are refused, while "gzip" alone is read to the
    // close and left encoded in body_.
    if (lastChunked || std::any_of(codings.begin(), codings.end(),
                                   [](const QByteArray& c) { return c.compare("chunked", Qt::CaseInsensitive) == 0; }))
      return fail(QStringLiteral("The reply's transfer codings are not understood"));
    state_ = State::ToClose;
    return true;
  }
  const QList<QByteArray> lengths = listElements(headers_, "Content-Length");
  if (lengths.isEmpty()) {
    state_ = State::ToClose;
    return true;
  }
  for (const QByteArray& length : lengths) {
    // Equal repeats are accepted, but "5, 6" is refused, and so is "5, 05", because the text is
    // compared. At most 18 digits keep the value within a qint64.
    if (length != lengths.first() || length.size() > 18 ||
        !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return fail(QStringLiteral("The reply's Content-Length is not one number"));
  }
  announced_ = lengths.first().toLongLong();
  remaining_ = announced_;
  state_ = announced_ == 0 ? State::Done : State::Length;
  return true;
}

// Takes a line without its CR LF from pending_. False with overlong unset means the line is still
// incomplete and more input is needed; pending_ is then left as it is.
bool HttpReplyReader::takeLine(qsizetype limit, QByteArray* line, bool* overlong) {
  *overlong = false;
  const qsizetype end = pending_.indexOf("\r\n");
  if (end < 0 || end > limit) {
    *overlong = (end < 0 ? pending_.size() : end) > limit;
    return false;
  }
  *line = pending_.left(end);
  pending_.remove(0, end + 2);
  return true;
}

bool HttpReplyReader::readChunked() {
  for (;;) {
    switch (chunkPart_) {
      case ChunkPart::Size: {
        QByteArray line;
        bool overlong = false;
        if (!takeLine(kMaxChunkLine, &line, &overlong))
          return overlong ? fail(QStringLiteral("A chunk's size line is longer than %1 bytes").arg(kMaxChunkLine))
                          : true;
        // "<hex size>[ ; extensions]": the extensions are ignored.
        const qsizetype semicolon = line.indexOf(';');
        // Blanks are trimmed only in front of a semicolon: "1a ;x" is a chunk of 26 bytes, while
        // "1a " is malformed.
        const QByteArray digits = semicolon < 0 ? line : trimmedOfBlanks(QByteArrayView(line).first(semicolon));
        // Fifteen hex digits are 60 bits, so the conversion below cannot overflow a qint64.
        if (digits.isEmpty() || digits.size() > 15 || !std::all_of(digits.begin(), digits.end(), [](char c) {
              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            }))
          return fail(QStringLiteral("A chunk's size line is malformed"));
        remaining_ = digits.toLongLong(nullptr, 16);
        chunkPart_ = remaining_ == 0 ? ChunkPart::Trailer : ChunkPart::Data;
        trailerBytes_ = 0;
        continue;
      }
      case ChunkPart::Data: {
        const qint64 take = std::min<qint64>(remaining_, pending_.size());
        body_.append(pending_.constData(), take);
        received_ += take;
        pending_.remove(0, take);
        remaining_ -= take;
        if (remaining_ > 0) return true;
        chunkPart_ = ChunkPart::DataEnd;
        continue;
      }
      case ChunkPart::DataEnd:
        if (pending_.size() < 2) {
          // A lone CR may be half of the line end and is waited on; any other byte is already
          // wrong. The breaks here leave the switch and reach the failure below it.
          if (!pending_.isEmpty() && pending_[0] != '\r') break;
          return true;
        }
        if (!pending_.startsWith("\r\n")) break;
        pending_.remove(0, 2);
        chunkPart_ = ChunkPart::Size;
        continue;
      case ChunkPart::Trailer: {
        QByteArray line;
        bool overlong = false;
        // The limit shrinks with each line read, so it bounds the trailer as a whole. The lines
        // themselves are discarded, and an empty one ends the reply.
        if (!takeLine(kMaxTrailer - trailerBytes_, &line, &overlong))
          return overlong ? fail(QStringLiteral("The reply's trailer is longer than %1 bytes").arg(kMaxTrailer)) : true;
        if (line.isEmpty()) {
          state_ = State::Done;
          pending_.clear();
          return true;
        }
        trailerBytes_ += line.size() + 2;
        continue;
      }
    }
    return fail(QStringLiteral("A chunk does not end where its size says"));
  }
}

bool HttpReplyReader::connectionClosed() {
  switch (state_) {
    case State::Done:
      return true;
    case State::Failed:
      return false;
    case State::ToClose:
      state_ = State::Done;
      return true;
    default:
      break;
  }
  // Set for a close inside an unfinished reply and not for malformed input, so the two kinds of
  // failure can be told apart.
  cutShort_ = true;
  switch (state_) {
    case State::Header:
      // Interim replies were already removed from pending_, so a close right after one also counts
      // as no reply.
      return fail(pending_.isEmpty() ? QStringLiteral("The connection closed without a reply")
                                     : QStringLiteral("The connection closed inside the reply's header"));
    case State::Length:
      return fail(QStringLiteral("The connection closed after %1 of the %2 bytes the reply announced")
                      .arg(received_)
                      .arg(announced_));
    case State::Chunked:
      return fail(QStringLiteral("The connection closed before the end of the reply's chunked body (%1 bytes "
                                 "received, the last chunk missing)")
                      .arg(received_));
    default:
      return false;
  }
}

}  // namespace common
