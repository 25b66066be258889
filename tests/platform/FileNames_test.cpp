// The file-name codec: bytes -> text -> bytes is the identity, well-formed UTF-8 reads as itself,
// and folders list names Qt's directory classes leave out.
#include "platform/FileNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace fn = platform::filenames;

TEST(FileNames, EverySingleByteAndRandomStringsRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    const QByteArray one(1, char(b));
    ASSERT_EQ(fn::toBytes(fn::toText(one)), one) << b;
  }
  QRandomGenerator random(20261212);
  for (int i = 0; i < 300000; ++i) {
    QByteArray bytes(int(random.bounded(1, 24)), Qt::Uninitialized);
    // Half of the strings are biased towards multi-byte lead and continuation bytes.
    const bool utf8ish = i % 2 == 0;
    for (char& c : bytes)
      c = char(utf8ish ? (random.bounded(4) == 0 ? random.bounded(0xC0, 0x100) : random.bounded(0x80, 0xC0))
                       : random.bounded(256));
    ASSERT_EQ(fn::toBytes(fn::toText(bytes)), bytes) << bytes.toHex().constData();
  }
}

TEST(FileNames, WellFormedTextMapsToItselfAndOddBytesToTheEscapeBlock) {
  const QString plain = QStringLiteral("Résumé ☃ 😀 a b'c\"$(x)");
  EXPECT_EQ(fn::toText(plain.toUtf8()), plain);
  EXPECT_EQ(fn::toBytes(plain), plain.toUtf8());

  const QString odd = fn::toText(QByteArray("a\xff\xfe"
                                            "b.txt"));
  EXPECT_EQ(odd, QStringLiteral("a") + QChar(0xF7FF) + QChar(0xF7FE) + QStringLiteral("b.txt"));
  EXPECT_FALSE(odd.contains(QChar(0xFFFD)));
  // Overlong forms, surrogates and a truncated sequence are escaped byte by byte.
  for (const QByteArray& bad : {QByteArray("\xc0\xaf"), QByteArray("\xed\xa0\x80"), QByteArray("\xe2\x98")}) {
    const QString text = fn::toText(bad);
    ASSERT_EQ(text.size(), bad.size());
    for (qsizetype i = 0; i < bad.size(); ++i) EXPECT_EQ(text[i].unicode(), 0xF700 + uchar(bad[i]));
  }
  // A name that really holds a character of the escape block keeps its three bytes.
  const QByteArray escapeChar = QString(QChar(0xF741)).toUtf8();
  EXPECT_EQ(fn::toText(escapeChar).size(), 3);
  EXPECT_EQ(fn::toBytes(fn::toText(escapeChar)), escapeChar);
}

TEST(FileNames, FoldersListNamesThatAreNotUtf8) {
  vztest::ScopedStateRoot root;
  const QByteArray folder = QFile::encodeName(root.path());
  const QByteArray odd = folder + "/a\xff\xfe"
                                  "b.txt";
  const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);

  const std::optional<QStringList> names = fn::entries(root.path());
  ASSERT_TRUE(names);
  QString found;
  for (const QString& n : *names)
    if (n.endsWith(QStringLiteral("b.txt"))) found = n;
  ASSERT_FALSE(found.isEmpty());
  EXPECT_EQ(fn::toBytes(found), QByteArray("a\xff\xfe"
                                           "b.txt"));
  const fn::Status s = fn::status(root.path() + "/" + found);
  EXPECT_TRUE(s.exists);
  EXPECT_FALSE(s.isFolder);
  EXPECT_EQ(s.size, 3);
  EXPECT_TRUE(fn::isFolder(root.path()));
  EXPECT_FALSE(fn::entries(root.path() + "/missing"));
}

TEST(FileNames, EntriesWithKindsTellRealFoldersFromLinks) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/sub"));
  vztest::writeText(dir.path() + "/file", "x");
  ASSERT_TRUE(QFile::link(dir.path() + "/sub", dir.path() + "/link-to-sub"));
  const auto entries = fn::entriesWithKinds(dir.path());
  ASSERT_TRUE(entries);
  QMap<QString, bool> kinds;
  for (const fn::Entry& e : *entries) kinds.insert(e.name, e.isFolder);
  EXPECT_EQ(kinds, (QMap<QString, bool>{{"file", false}, {"link-to-sub", false}, {"sub", true}}));
  EXPECT_FALSE(fn::entriesWithKinds(dir.path() + "/missing"));
}

// The listing tells each name's kind as status() does, links followed, though it asks the system
// about links alone: the kinds must agree with a status per name.
TEST(FileNames, ListingTellsKindsAsStatusDoesFollowingLinks) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/sub"));
  vztest::writeText(dir.path() + "/file", "x");
  ASSERT_TRUE(QFile::link(dir.path() + "/sub", dir.path() + "/link-to-sub"));
  ASSERT_TRUE(QFile::link(dir.path() + "/file", dir.path() + "/link-to-file"));
  ASSERT_TRUE(QFile::link(dir.path() + "/gone", dir.path() + "/dangling"));
  const auto listed = fn::listing(dir.path());
  ASSERT_TRUE(listed);
  QMap<QString, std::pair<bool, bool>> kinds;
  for (const fn::Listed& e : *listed) {
    kinds.insert(e.name, {e.exists, e.isFolder});
    const fn::Status s = fn::status(dir.path() + "/" + e.name);
    EXPECT_EQ(std::make_pair(s.exists, s.isFolder), std::make_pair(e.exists, e.isFolder)) << e.name.toStdString();
  }
  EXPECT_EQ(kinds, (QMap<QString, std::pair<bool, bool>>{{"file", {true, false}},
                                                         {"sub", {true, true}},
                                                         {"link-to-sub", {true, true}},
                                                         {"link-to-file", {true, false}},
                                                         {"dangling", {false, false}}}));
  // At most as many names as asked, in the system's order.
  const auto two = fn::listing(dir.path(), 2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2);
  EXPECT_EQ(two->at(0).name, listed->at(0).name);
  EXPECT_EQ(two->at(1).name, listed->at(1).name);
  EXPECT_FALSE(fn::listing(dir.path() + "/missing"));
}
