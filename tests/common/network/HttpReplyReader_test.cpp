/*
 * Feeds hand-written HTTP replies to the reader and checks what it reports and which body bytes it
 * hands on. Bytes go in through feed, decoded body comes out through takeBody, and
 * connectionClosed gives the final verdict, which matters most for a body that has no other end
 * mark. Separate tests cover replies that are complete before the close and framing that exceeds
 * the reader's limits.
 */
#include <gtest/gtest.h>

#include "common/network/HttpReplyReader.h"

namespace {

using common::HttpReplyReader;

// How a reply stands after the close. Whole sets complete alone, Cut sets both cutShort and
// failed, and Broken sets failed without cutShort.
enum class Outcome { Whole, Cut, Broken };

// For Cut and Broken replies the expected body is what was decoded before the trouble, so bytes
// already handed on do not prove that a reply is good.
struct ReplyCase {
  const char* name;
  QByteArray wire;        // what the connection carried before it ended
  Outcome outcome;        // once the connection has ended
  QByteArray body;        // the body bytes handed on
  // Needed because the reply alone can't tell: the HEAD case announces 99 bytes, carries none and
  // is still whole.
  bool bodyless = false;  // the request was a HEAD
};

// Every case is read twice: in one piece, and one byte at a time (a reply arrives in any pieces).
// Only the end of the connection tells a body framed by it from a cut one, so each read ends with
// the connection.
TEST(HttpReplyReader, WholeCutAndBrokenReplies) {
  // Ends after the status line so that cases can add fields, while the chunked prefix below
  // already includes the blank line and is followed directly by chunk data.
  const QByteArray ok = "HTTP/1.1 200 OK\r\n";
  const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  // In "3\r\nhello" the first three letters are handed on, then "lo" stands where the line end
  // should be, so the reply is broken with body "hel". The size 1000000000000000 is hexadecimal, 2
  // to the power 60, and is refused though it fits in 64 bits. A last chunk "0\r\n" without its
  // closing blank line counts as cut.
  const ReplyCase cases[] = {
      {"length, whole", ok + "Content-Length: 5\r\n\r\nhello", Outcome::Whole, "hello"},
      {"length, cut", ok + "Content-Length: 10\r\n\r\nhello", Outcome::Cut, "hello"},
      {"length, bytes after the body ignored", ok + "Content-Length: 2\r\n\r\nhello", Outcome::Whole, "he"},
      {"length zero", ok + "Content-Length: 0\r\n\r\n", Outcome::Whole, ""},
      {"chunked, whole", chunked + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", Outcome::Whole, "hello world"},
      {"chunked, extensions and trailer", chunked + "5;x=1\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n", Outcome::Whole, "hello"},
      {"chunked, upper-case size", chunked + "A\r\n0123456789\r\n0\r\n\r\n", Outcome::Whole, "0123456789"},
      {"chunked, cut inside a chunk", chunked + "5\r\nhello\r\n6\r\n wo", Outcome::Cut, "hello wo"},
      {"chunked, cut between chunks", chunked + "5\r\nhello\r\n", Outcome::Cut, "hello"},
      {"chunked, last chunk missing its end", chunked + "5\r\nhello\r\n0\r\n", Outcome::Cut, "hello"},
      {"chunked, cut inside the trailer", chunked + "5\r\nhello\r\n0\r\nX-Sum: 1\r\n", Outcome::Cut, "hello"},
      {"chunked, cut inside a size line", chunked + "5\r\nhello\r\n1", Outcome::Cut, "hello"},
      {"chunked wins over a length",
       ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", Outcome::Whole, "hello"},
      {"no length: up to the end", ok + "\r\nhello", Outcome::Whole, "hello"},
      {"interim reply skipped", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nhi", Outcome::Whole,
       "hi"},
      {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", Outcome::Whole, ""},
      {"HEAD has no body", ok + "Content-Length: 99\r\n\r\n", Outcome::Whole, "", true},
      {"nothing at all", "", Outcome::Cut, ""},
      {"cut inside the header", ok + "Content-Le", Outcome::Cut, ""},
      {"chunk size not hex", chunked + "5x\r\nhello\r\n0\r\n\r\n", Outcome::Broken, ""},
      {"chunk size empty", chunked + "\r\nhello\r\n0\r\n\r\n", Outcome::Broken, ""},
      {"chunk longer than its size", chunked + "3\r\nhello\r\n0\r\n\r\n", Outcome::Broken, "hel"},
      {"chunk size past any length", chunked + "1000000000000000\r\n", Outcome::Broken, ""},
      {"chunk end a bare line feed", chunked + "5\r\nhello\n0\r\n\r\n", Outcome::Broken, "hello"},
      {"codings other than chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", Outcome::Broken, ""},
      {"two different lengths", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", Outcome::Broken, ""},
      {"length not a number", ok + "Content-Length: 5a\r\n\r\nhello", Outcome::Broken, ""},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", Outcome::Broken, ""},
      {"field without a name", ok + ": x\r\n\r\n", Outcome::Broken, ""},
      {"folded field", ok + "X-A: 1\r\n  2\r\n\r\n", Outcome::Broken, ""},
  };
  for (const ReplyCase& c : cases) {
    for (const bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bytewise ? ", byte by byte" : ", in one piece"));
      // A reader keeps its state from feed to feed and serves one reply, so each pass gets a new
      // one.
      HttpReplyReader reader(c.bodyless);
      QByteArray body;
      if (bytewise) {
        // The view points at the loop variable, which holds another byte on the next round, so the
        // reader must have taken the byte in before feed returns. Taking the body after each byte
        // also shows that nothing is handed out twice.
        for (char byte : c.wire) {
          reader.feed(QByteArrayView(&byte, 1));
          body += reader.takeBody();
        }
      } else {
        reader.feed(c.wire);
        body += reader.takeBody();
      }
      const bool whole = reader.connectionClosed();
      // Collects any bytes still held at the close, so the comparison covers the complete body.
      body += reader.takeBody();
      EXPECT_EQ(whole, c.outcome == Outcome::Whole) << reader.error().toStdString();
      EXPECT_EQ(reader.complete(), c.outcome == Outcome::Whole);
      EXPECT_EQ(reader.cutShort(), c.outcome == Outcome::Cut);
      // A cut reply counts as failed as well, so a caller that cares about the difference has to
      // ask cutShort.
      EXPECT_EQ(reader.failed(), c.outcome != Outcome::Whole);
      EXPECT_EQ(reader.error().isEmpty(), c.outcome == Outcome::Whole);
      EXPECT_EQ(body, c.body);
    }
  }
}

// A whole reply is whole before its connection ends: its framing says so, not the close.
TEST(HttpReplyReader, FramedRepliesAreWholeBeforeTheConnectionEnds) {
  HttpReplyReader chunkedReader;
  // Carries the full header and one chunk but not the last one, so the header can be queried while
  // the reply is still incomplete.
  chunkedReader.feed("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\nX-A: b\r\n\r\n3\r\nabc\r\n");
  EXPECT_TRUE(chunkedReader.headerComplete());
  EXPECT_EQ(chunkedReader.statusCode(), 404);
  // The field arrived as "X-A", so the lookup ignores case. Without a Content-Length the announced
  // length is -1, which keeps it apart from a real length of 0.
  EXPECT_EQ(chunkedReader.header("x-a"), "b");
  EXPECT_EQ(chunkedReader.announcedLength(), -1);
  EXPECT_FALSE(chunkedReader.complete());
  chunkedReader.feed("0\r\n\r\n");
  EXPECT_TRUE(chunkedReader.complete());
  // The body was not taken between the two feeds, so "abc" has waited inside the reader.
  EXPECT_EQ(chunkedReader.takeBody(), "abc");

  HttpReplyReader lengthReader;
  // Two of three bytes have arrived; the single byte fed next completes the reply without a close.
  lengthReader.feed("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nab");
  EXPECT_EQ(lengthReader.announcedLength(), 3);
  EXPECT_FALSE(lengthReader.complete());
  lengthReader.feed("c");
  EXPECT_TRUE(lengthReader.complete());

  HttpReplyReader toClose;
  toClose.feed("HTTP/1.1 200 OK\r\n\r\nabc");
  EXPECT_FALSE(toClose.complete());  // more may come until the connection ends
}

// Framing that would make the reader hold without bound is refused.
TEST(HttpReplyReader, OverlongFramingIsRefused) {
  HttpReplyReader header;
  // The field value alone is kMaxHead bytes long and the header has no end, so the limit is passed
  // and feed itself returns false.
  EXPECT_FALSE(header.feed(QByteArray("HTTP/1.1 200 OK\r\nX: ").append(QByteArray(HttpReplyReader::kMaxHead, 'a'))));
  EXPECT_TRUE(header.failed());

  HttpReplyReader sizeLine;
  // The size is valid, but its extension runs for kMaxChunkLine bytes without a line end, so the
  // reader must give up instead of waiting for one.
  EXPECT_FALSE(sizeLine.feed(QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;")
                                 .append(QByteArray(HttpReplyReader::kMaxChunkLine, 'x'))));
  EXPECT_TRUE(sizeLine.failed());

  HttpReplyReader trailer;
  trailer.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n");
  // Each field is 3 + 95 + 2 = 100 bytes, so the loop offers up to twice kMaxTrailer in short
  // lines. The limit therefore has to apply to the trailer's sum, not to one line.
  for (int i = 0; i < 2 * HttpReplyReader::kMaxTrailer / 100 && !trailer.failed(); ++i)
    trailer.feed(QByteArray("X: " + QByteArray(95, 'a') + "\r\n"));
  EXPECT_TRUE(trailer.failed());
}

}  // namespace
