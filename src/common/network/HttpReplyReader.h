#pragma once
// Reads one HTTP/1.1 reply from the bytes of its connection, strictly: the status line, the
// header fields, and a body framed by its chunks, by its Content-Length, or by the end of the
// connection when the reply announces neither. Interim replies (1xx) are skipped.
//
// A body is whole only when its framing says so: the zero-length chunk and the trailer's empty
// line of a chunked body, every byte of a Content-Length. A connection that ends before that
// has cut the reply short, and connectionClosed() says so; only a body framed by the end of the
// connection is whole when the connection ends.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace common {

class HttpReplyReader {
 public:
  // `bodyless`: the request was a HEAD, whose reply carries no body whatever it announces.
  explicit HttpReplyReader(bool bodyless = false) : bodyless_(bodyless) {}

  // Takes the next bytes of the connection. False once the bytes break the protocol (error()
  // says how); bytes after a whole reply are ignored.
  bool feed(QByteArrayView bytes);
  // The connection ended. True when the reply is whole: complete before, or a body framed by the
  // end of the connection; false when the reply was cut short (error() says where) or broken.
  bool connectionClosed();

  bool headerComplete() const { return state_ > State::Header; }
  bool complete() const { return state_ == State::Done; }
  bool failed() const { return state_ == State::Failed; }
  // The connection ended before the reply was whole (a failure too).
  bool cutShort() const { return cutShort_; }
  QString error() const { return error_; }

  int statusCode() const { return status_; }
  const QList<QPair<QByteArray, QByteArray>>& headers() const { return headers_; }
  // The first value of a header field (name in any case); null when absent.
  QByteArray header(QByteArrayView name) const;
  // The body length the header announces; -1 when it announces none (chunked, or up to the end
  // of the connection).
  qint64 announcedLength() const { return announced_; }
  // The body bytes decoded since the last call.
  QByteArray takeBody();

  // Upper bounds of what a reply's framing may take.
  static constexpr qsizetype kMaxHead = 64 * 1024;
  static constexpr qsizetype kMaxChunkLine = 4096;
  static constexpr qsizetype kMaxTrailer = 64 * 1024;

 private:
  enum class State { Header, Length, Chunked, ToClose, Done, Failed };
  enum class ChunkPart { Size, Data, DataEnd, Trailer };

  bool fail(const QString& why);
  bool parseHead(QByteArrayView head);
  bool startBody();
  bool readChunked();
  bool takeLine(qsizetype limit, QByteArray* line, bool* overlong);

  bool bodyless_;
  State state_ = State::Header;
  ChunkPart chunkPart_ = ChunkPart::Size;
  QByteArray pending_;  // bytes not yet parsed
  QByteArray body_;     // decoded body bytes not yet taken
  int status_ = 0;
  QList<QPair<QByteArray, QByteArray>> headers_;
  qint64 announced_ = -1;
  qint64 remaining_ = 0;  // of the Content-Length, or of the current chunk
  qint64 received_ = 0;   // body bytes decoded
  qsizetype trailerBytes_ = 0;
  QString error_;
  bool cutShort_ = false;
};

}  // namespace common
