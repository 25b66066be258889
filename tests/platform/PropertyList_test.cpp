/*
 * Checks that property lists keep their values through writing and reading, in the XML and the
 * binary form, and that damaged input gives an invalid value with a reason. Most trees go out
 * through writeFile or toData, which pick the form, or through toXml and toBinary, which fix it,
 * and come back through readFile or fromData. Python's plistlib then serves as a second
 * implementation, because an error shared by our writer and reader would cancel out in a round
 * trip. Those parts come last in their tests or stand in a test of their own, so a machine without
 * python3 skips only them.
 */
#include "platform/PropertyList.h"
#include "TestSupport.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

using namespace platform;

namespace {

// One value of each kind, with containers inside containers. kPythonTree below spells out the same
// tree, so a change here must be made there too, or the comparison with python fails.
QVariantMap sampleTree() {
  // The blob's length is given because its first byte is zero: measured as a C string it would be
  // empty.
  QVariantMap inner{{"flag", false}, {"count", qint64(-42)}, {"blob", QByteArray("\x00\x01\xff", 3)}};
  // Big is 2^53 + 1, the first whole number a double cannot hold, so a detour through floating
  // point would return 9007199254740992. Real is 3.25, which is exact in binary and can be
  // compared for equality. The blank at the end of one key must survive too.
  return QVariantMap{
      {"Name", QStringLiteral("Grüße \"quoted\" <tag> & more")},
      {"Big", qint64(9007199254740993LL)},
      {"Real", 3.25},
      {"Yes", true},
      {"When", QDateTime(QDate(2026, 12, 9), QTime(8, 37, 5), QTimeZone::utc())},
      {"List", QVariantList{QStringLiteral("a"), qint64(1), QVariantList{inner}}},
      {"Nested", inner},
      {"ShowHiddenFilesKey ", QStringLiteral("trailing blank key")},
      {"Empty", QVariantMap{}},
  };
}

QString python() { return QStandardPaths::findExecutable(QStringLiteral("python3")); }

// Runs python3 with a script and arguments, returning its standard output.
QByteArray runPython(const QString& script, const QStringList& args) {
  QProcess p;
  p.start(python(), QStringList{QStringLiteral("-c"), script} + args);
  // A bound for a hung interpreter only: python starts slowly on a busy machine.
  EXPECT_TRUE(p.waitForFinished(300000));
  // These expectations are not fatal: a failed script marks the test as failed, yet the caller
  // goes on with whatever output there is. Its error text is shown only then.
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
  return p.readAllStandardOutput();
}

// The sample tree as python would write it, so both directions compare against one literal.
const char* kPythonTree = R"PY(
import datetime, plistlib
inner = {"flag": False, "count": -42, "blob": b"\x00\x01\xff"}
tree = {"Name": "Grüße \"quoted\" <tag> & more", "Big": 9007199254740993, "Real": 3.25,
        "Yes": True, "When": datetime.datetime(2026, 12, 9, 8, 37, 5),
        "List": ["a", 1, [inner]], "Nested": inner,
        "ShowHiddenFilesKey ": "trailing blank key", "Empty": {}}
)PY";

}  // namespace

TEST(PropertyList, RoundTripsEveryTypeNested) {
  vztest::ScopedStateRoot root;
  // The folders a and b are not made here; writeFile has to create them.
  const QString path = root.path() + "/a/b/tree.plist";
  QString error;
  ASSERT_TRUE(plist::writeFile(path, sampleTree(), &error)) << error.toStdString();
  const QVariant back = plist::readFile(path, &error);
  ASSERT_TRUE(back.isValid()) << error.toStdString();
  EXPECT_EQ(back.toMap(), sampleTree());
}

TEST(PropertyList, WritesOwnerOnlyFilesAndFolders) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/fresh/folder/x.plist";
  ASSERT_TRUE(plist::writeFile(path, QVariantMap{{"k", "v"}}));
  EXPECT_EQ(vztest::modeOf(path), 0600);
  EXPECT_EQ(vztest::modeOf(root.path() + "/fresh/folder"), 0700);
  // The upper folder is checked as well, since the mode must hold for each folder created on the
  // way and not just for the innermost.
  EXPECT_EQ(vztest::modeOf(root.path() + "/fresh"), 0700);
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(root.path() + "/fresh/folder").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(PropertyList, IndependentReaderAgreesBothWays) {
  if (python().isEmpty()) GTEST_SKIP() << "python3 not installed";
  vztest::ScopedStateRoot root;
  const QString ours = root.path() + "/ours.plist";
  ASSERT_TRUE(plist::writeFile(ours, sampleTree()));
  // The comparison runs inside python, on python's own types, so no conversion of ours can hide a
  // difference; the script prints what it got when the trees differ. The literal holds non-ASCII
  // letters, hence fromUtf8.
  const QByteArray verdict = runPython(QString::fromUtf8(kPythonTree) +
                                           "import sys\nwith open(sys.argv[1],'rb') as f: got = plistlib.load(f)\n"
                                           "print('same' if got == tree else 'differs: %r' % got)\n",
                                       {ours});
  EXPECT_EQ(verdict.trimmed(), "same");

  // Our writer picks one form for this tree, so python has to supply both to put each of our
  // readers to the test.
  for (const char* format : {"FMT_XML", "FMT_BINARY"}) {
    const QString theirs = root.path() + "/theirs_" + format + ".plist";
    // The arg call binds to the last literal alone, so it fills in the format name and never
    // touches the text of the tree.
    runPython(QString::fromUtf8(kPythonTree) + QStringLiteral("import sys\nwith open(sys.argv[1],'wb') as f: "
                                                              "plistlib.dump(tree, f, fmt=plistlib.%1)\n")
                                                   .arg(QLatin1String(format)),
              {theirs});
    QString error;
    const QVariant back = plist::readFile(theirs, &error);
    ASSERT_TRUE(back.isValid()) << format << ": " << error.toStdString();
    EXPECT_EQ(back.toMap(), sampleTree()) << format;
  }
}

TEST(PropertyList, NonPropertyListsReadAsUnreadable) {
  vztest::ScopedStateRoot root;
  // From nothing at all to plausible beginnings: XML that stops early, an integer without digits,
  // and the binary signature with three bytes after it, too few for the 32-byte trailer that ends
  // such a file. The last is a long run of bytes that are not valid UTF-8.
  const QList<QByteArray> inputs = {
      QByteArray(),
      QByteArray("hello world"),
      QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"),  // cut short
      QByteArray("<plist><dict><key>a</key><integer>zz</integer></dict"),
      QByteArray("bplist00\x01\x02\x03", 11),
      QByteArray(4096, '\xff'),
  };
  int i = 0;
  for (const QByteArray& input : inputs) {
    const QString path = root.path() + QStringLiteral("/bad%1.plist").arg(i++);
    vztest::writeText(path, QString());
    // The bytes are written raw, because 0xFF would not survive a passage through QString.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(input);
    f.close();
    QString error;
    const QVariant v = plist::readFile(path, &error);
    // The counter has already moved on, so messages count from one: input 1 is the file
    // bad0.plist.
    EXPECT_FALSE(v.isValid()) << "input " << i;
    EXPECT_TRUE(error.startsWith("unreadable")) << error.toStdString();
  }
  QString error;
  // A missing file gives the same prefix as a damaged one, so the prefix alone does not tell the
  // two apart.
  EXPECT_FALSE(plist::readFile(root.path() + "/missing.plist", &error).isValid());
  EXPECT_TRUE(error.startsWith("unreadable"));
}

namespace {

// Strings cross to and from python as hex, since zero units, controls and line breaks would be
// lost or would split the lines that the test compares.
QString utf16Hex(const QString& text) {
  QByteArray hex;
  // Adding 0x10000 forces five digits and mid drops the first, which keeps leading zeros: for the
  // letter a, 0x61 becomes 10061 and then 0061.
  for (QChar c : text) hex += QByteArray::number(c.unicode() + 0x10000, 16).mid(1);
  return QString::fromLatin1(hex);
}

// Strings as the programs store them: names, paths, and secrets scrambled unit by unit, whose
// images hold characters XML cannot carry (the scrambled form of U+8001 is U+0003, of U+7FFF is
// U+FFFE, of U+FFFF is U+FFFF).
const QStringList kStoredStrings = {
    QStringLiteral("plain"),
    QStringLiteral("tab\tline\nreturn\rboth\r\n<&>\"'"),
    QString::fromUtf16(u"\u0003\uFFFE\u00C2\uFFFF\u0001"),
    QString::fromUtf16(u"before\u0000after", 12),
    QString::fromUtf16(u"\u0000", 1),
    QString::fromUtf16(u"\u007F\u0085\uFFFD \U0001F600 \u5BC6\u7801"),
    QString::fromUtf16(u"\u0008\u000B\u000C\u001F"),
};

}  // namespace

TEST(PropertyList, StoredStringsReadBackExactlyByAnyReader) {
  vztest::ScopedStateRoot root;
  // Puts each string in the tree twice, as a value and as a key, because the two are written in
  // different places. A key maps to its index, so a swapped or merged key shows.
  const auto treeOf = [](const QStringList& strings) {
    QVariantMap byKey;
    for (qsizetype i = 0; i < strings.size(); ++i) byKey.insert(strings[i], qint64(i));
    return QVariantMap{{"Values", QVariantList(strings.cbegin(), strings.cend())}, {"Keys", byKey}};
  };
  // All of them (the binary form), and those XML can carry (the XML form, carriage returns kept).
  const QStringList xmlCarried{kStoredStrings[0], kStoredStrings[1], kStoredStrings[5]};
  QString error;
  for (const QStringList& strings : {kStoredStrings, xmlCarried}) {
    // The count names the file: strings7 holds the full list and strings3 the XML subset. Python
    // reads these same files further down, so the names must match there.
    const QString path = root.path() + QStringLiteral("/strings%1.plist").arg(strings.size());
    ASSERT_TRUE(plist::writeFile(path, treeOf(strings), &error)) << error.toStdString();
    EXPECT_EQ(plist::readFile(path, &error).toMap(), treeOf(strings)) << error.toStdString();
  }
  // Shows that writeFile chose XML by itself for the subset, so the loop really covered both
  // forms.
  EXPECT_TRUE(vztest::readText(root.path() + "/strings3.plist").startsWith("<?xml"));

  // A lone surrogate is no character at all, yet it is kept unit for unit by our own reader.
  const QString lone = QString::fromUtf16(u"x\xD800y", 3);
  // Kept away from python, whose strict UTF-16 codec refuses a lone surrogate.
  EXPECT_EQ(plist::fromData(plist::toData(QVariantList{lone})), QVariant(QVariantList{lone}));

  if (python().isEmpty()) GTEST_SKIP() << "python3 not installed";
  // Keys are sorted by their stored number, as the order of a dictionary in the file is not the
  // order of the list. Values are printed first, then the keys as hex=index, which is how the
  // expected lines are built.
  const QString dumpScript =
      QStringLiteral("import plistlib, sys\n"
                     "with open(sys.argv[1], 'rb') as f: t = plistlib.load(f)\n"
                     "h = lambda s: s.encode('utf-16-be').hex()\n"
                     "for s in t['Values']: print(h(s))\n"
                     "for k in sorted(t['Keys'], key=lambda k: t['Keys'][k]): print('%s=%d' % (h(k), t['Keys'][k]))\n");
  for (const QStringList& strings : {kStoredStrings, xmlCarried}) {
    QStringList expectedLines;
    for (const QString& s : strings) expectedLines << utf16Hex(s);
    for (qsizetype i = 0; i < strings.size(); ++i)
      expectedLines << QStringLiteral("%1=%2").arg(utf16Hex(strings[i])).arg(i);
    const QString path = root.path() + QStringLiteral("/strings%1.plist").arg(strings.size());
    EXPECT_EQ(QString::fromLatin1(runPython(dumpScript, {path})).split('\n', Qt::SkipEmptyParts), expectedLines);
  }

  // The other way: python writes the same strings (binary, as its XML form refuses them).
  const QString theirs = root.path() + "/theirs.plist";
  // Program arguments end at a zero byte, so the strings holding U+0000 could not be passed as
  // they are.
  QStringList hexArgs;
  for (const QString& s : kStoredStrings) hexArgs << utf16Hex(s);
  runPython(QStringLiteral("import plistlib, sys\n"
                           "v = [bytes.fromhex(h).decode('utf-16-be') for h in sys.argv[2:]]\n"
                           "t = {'Values': v, 'Keys': {s: i for i, s in enumerate(v)}}\n"
                           "with open(sys.argv[1], 'wb') as f: plistlib.dump(t, f, fmt=plistlib.FMT_BINARY)\n"),
            QStringList{theirs} + hexArgs);
  EXPECT_EQ(plist::readFile(theirs, &error).toMap(), treeOf(kStoredStrings)) << error.toStdString();
}

TEST(PropertyList, XmlStaysTheFormWhenItCarriesEveryValue) {
  QString error;
  EXPECT_TRUE(plist::toData(sampleTree(), &error).startsWith("<?xml")) << error.toStdString();
  // XML 1.0 allows neither of these two characters, not even as a numeric reference. toData
  // therefore changes to the binary form, while toXml, which has no other form to turn to, returns
  // nothing and sets the error.
  const QVariantMap scrambled{{"Password", QString::fromUtf16(u"\u0003\uFFFE")}};
  EXPECT_TRUE(plist::toData(scrambled).startsWith("bplist00"));
  EXPECT_TRUE(plist::toXml(scrambled, &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

TEST(PropertyList, IntegersKeepTheirSignAndValueInBothForms) {
  constexpr quint64 kMaxUnsigned = std::numeric_limits<quint64>::max();
  // The first two exceed the signed range: 2^63 is one more than the largest qint64. In the binary
  // form 255 fits one byte, all bits set, and must not come back as -1; 65536 is the first value
  // too large for two bytes.
  const QVariantList numbers{QVariant(quint64(1) << 63),
                             QVariant(kMaxUnsigned),
                             QVariant(std::numeric_limits<qint64>::min()),
                             QVariant(qint64(-1)),
                             QVariant(std::numeric_limits<qint64>::max()),
                             QVariant(qint64(255)),
                             QVariant(qint64(65536))};
  for (const QByteArray& data : {plist::toXml(numbers), plist::toBinary(numbers)}) {
    const QVariantList back = plist::fromData(data).toList();
    // The first eight bytes name the form in a failure message: bplist00 for binary, the start of
    // the XML declaration otherwise.
    ASSERT_EQ(back.size(), numbers.size()) << data.left(8).constData();
    for (qsizetype i = 0; i < numbers.size(); ++i) {
      // Only indexes 0 and 1 need the unsigned type. Everything that fits qint64 must come back
      // signed, so a new large value belongs at the front, with this bound raised.
      const bool unsignedValue = i < 2;
      EXPECT_EQ(back[i].typeId(), unsignedValue ? QMetaType::ULongLong : QMetaType::LongLong) << i;
      if (unsignedValue)
        EXPECT_EQ(back[i].toULongLong(), numbers[i].toULongLong()) << i;
      else
        EXPECT_EQ(back[i].toLongLong(), numbers[i].toLongLong()) << i;
    }
  }
  // Beyond 64 bits is refused, never wrapped.
  QString error;
  // This is 2^64, which would wrap to 0.
  EXPECT_FALSE(
      plist::fromData("<plist><array><integer>18446744073709551616</integer></array></plist>", &error).isValid());
  EXPECT_TRUE(error.startsWith("unreadable")) << error.toStdString();
  // One below the smallest qint64; wrapped, it would turn into the largest, 9223372036854775807.
  EXPECT_FALSE(plist::fromData("<plist><integer>-9223372036854775809</integer></plist>").isValid());

  if (python().isEmpty()) GTEST_SKIP() << "python3 not installed";
  vztest::ScopedStateRoot root;
  const QString script = QStringLiteral(
      "import plistlib, sys\n"
      "expected = [2**63, 2**64 - 1, -2**63, -1, 2**63 - 1, 255, 65536]\n"
      "if sys.argv[2] == 'write':\n"
      "  with open(sys.argv[1], 'wb') as f: plistlib.dump(expected, f, fmt=getattr(plistlib, sys.argv[3]))\n"
      "else:\n"
      "  with open(sys.argv[1], 'rb') as f: got = plistlib.load(f)\n"
      "  print('same' if got == expected else 'differs: %r' % got)\n");
  for (const QString& form : {QStringLiteral("FMT_XML"), QStringLiteral("FMT_BINARY")}) {
    const QString ours = root.path() + "/ours-" + form + ".plist";
    const QString theirs = root.path() + "/theirs-" + form + ".plist";
    // The form is forced here, as toData would take XML whenever it can carry the values.
    const QByteArray data = form == QLatin1String("FMT_XML") ? plist::toXml(numbers) : plist::toBinary(numbers);
    ASSERT_TRUE(writeFileAtomically(ours, data));
    EXPECT_EQ(runPython(script, {ours, "read"}).trimmed(), "same") << form.toStdString();
    runPython(script, {theirs, "write", form});
    const QVariantList back = plist::readFile(theirs).toList();
    ASSERT_EQ(back.size(), numbers.size()) << form.toStdString();
    EXPECT_EQ(back[0].toULongLong(), quint64(1) << 63) << form.toStdString();
    EXPECT_EQ(back[1].toULongLong(), kMaxUnsigned) << form.toStdString();
    EXPECT_EQ(back[2].toLongLong(), std::numeric_limits<qint64>::min()) << form.toStdString();
    EXPECT_EQ(back[3].toLongLong(), -1) << form.toStdString();
  }
}

TEST(PropertyList, DatesKeepTheirValueFromYear1To9999) {
  const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
  };
  // Several dates sit on edges of Unix time: 1901 is one second before the signed 32-bit range,
  // 2038 one second after it, and the last second of 1969 is -1. The start of 2001 is the zero
  // point of dates in the binary form, so earlier dates are stored there as negative numbers. The
  // first and last entries are the limits of what is accepted.
  const QList<QDateTime> dates{utc(1, 1, 1, 0, 0, 0),         utc(1066, 10, 14, 9, 30, 1),
                               utc(1901, 12, 13, 20, 45, 51), utc(1969, 12, 31, 23, 59, 59),
                               utc(2001, 1, 1, 0, 0, 0),      utc(2038, 1, 19, 3, 14, 8),
                               utc(2200, 2, 28, 12, 0, 0),    utc(9999, 12, 31, 23, 59, 59)};
  QVariantList list;
  QStringList iso;
  for (const QDateTime& d : dates) {
    list << d;
    iso << d.toString("yyyy-MM-ddTHH:mm:ssZ");
  }
  for (const QByteArray& data : {plist::toXml(list), plist::toBinary(list)})
    EXPECT_EQ(plist::fromData(data), QVariant(list)) << data.left(8).constData();

  // A fraction of a second is kept: such a tree is written in the binary form.
  const QVariantList precise{utc(1500, 6, 1, 1, 2, 3, 456), utc(2026, 12, 9, 8, 37, 5, 999)};
  EXPECT_EQ(plist::fromData(plist::toData(precise)), QVariant(precise));

  // Outside years 1 to 9999 is refused with a reason.
  for (const QDateTime& outside :
       {utc(10000, 1, 1, 0, 0, 0), QDateTime(QDate(-1, 12, 31), QTime(0, 0), QTimeZone::utc())}) {
    QString error;
    EXPECT_TRUE(plist::toData(QVariantList{outside}, &error).isEmpty());
    EXPECT_TRUE(error.contains("1 to 9999")) << error.toStdString();
  }

  if (python().isEmpty()) GTEST_SKIP() << "python3 not installed";
  vztest::ScopedStateRoot root;
  // plistlib works with dates that carry no time zone, so the script cuts the Z off before parsing
  // and adds it again when printing.
  const QString script = QStringLiteral("import datetime, plistlib, sys\n"
                                        "fmt = getattr(plistlib, sys.argv[3])\n"
                                        "if sys.argv[2] == 'write':\n"
                                        "  d = [datetime.datetime.fromisoformat(s[:-1]) for s in sys.argv[4:]]\n"
                                        "  with open(sys.argv[1], 'wb') as f: plistlib.dump(d, f, fmt=fmt)\n"
                                        "else:\n"
                                        "  with open(sys.argv[1], 'rb') as f: got = plistlib.load(f)\n"
                                        "  for d in got: print(d.isoformat() + 'Z')\n");
  for (const QString& form : {QStringLiteral("FMT_XML"), QStringLiteral("FMT_BINARY")}) {
    const QString ours = root.path() + "/ours-" + form + ".plist";
    const QString theirs = root.path() + "/theirs-" + form + ".plist";
    const QByteArray data = form == QLatin1String("FMT_XML") ? plist::toXml(list) : plist::toBinary(list);
    ASSERT_TRUE(writeFileAtomically(ours, data));
    // isoformat prints a fraction only when there is one, so a rounding error in a stored date
    // would show as extra digits.
    EXPECT_EQ(QString::fromLatin1(runPython(script, {ours, "read", form})).split('\n', Qt::SkipEmptyParts), iso)
        << form.toStdString();
    runPython(script, QStringList{theirs, "write", form} + iso);
    EXPECT_EQ(plist::readFile(theirs), QVariant(list)) << form.toStdString();
  }
}

TEST(PropertyList, DamagedBinaryListsReadAsUnreadableNeverAsACrash) {
  // Builds a binary list by hand around the given object bytes: signature, objects, a table of
  // one-byte offsets, then the trailer. Objects start at offset 8, right after the signature, so a
  // correct tableOffset is 8 plus their size: 10 for two bytes of objects.
  const auto binary = [](const QByteArray& objects, int count, int tableOffset) {
    QByteArray data = "bplist00" + objects;
    for (int i = 0, at = 8; i < count; ++i) {
      data += char(at);
      at = 8 + int(objects.size());  // every later object at the end: out of range on purpose
    }
    // The trailer is 32 bytes: six zeros, the width of a table offset and of an object reference
    // (one byte each), then the object count, the index of the top object and the table's position
    // as big-endian 64-bit numbers.
    data += QByteArray(6, '\0') + char(1) + char(1);
    for (quint64 v : {quint64(count), quint64(0), quint64(tableOffset)})
      for (int i = 7; i >= 0; --i) data += char((v >> (8 * i)) & 0xFF);
    return data;
  };
  // A marker's high half is the type and its low half the size. A1 is an array of one, whose
  // reference 0 is the array itself, or 5 where there is only one object. 5F takes its length from
  // the integer that follows, here with all 64 bits set. 6E announces 14 UTF-16 units, 28 bytes,
  // where two follow. 14 is a 16-byte integer, here 2^64. The last two have sound objects and a
  // false trailer.
  const std::pair<const char*, QByteArray> cases[] = {
      {"array holding itself", binary(QByteArray("\xA1\x00", 2), 1, 10)},
      {"reference past the objects", binary(QByteArray("\xA1\x05", 2), 1, 10)},
      {"length beyond the file", binary(QByteArray("\x5F\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), 1, 18)},
      {"string running into the table", binary(QByteArray("\x6E\x00\x41", 3), 1, 11)},
      {"integer beyond 64 bits",
       binary(QByteArray("\x14\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 17), 1, 25)},
      {"table offset past the end", binary(QByteArray("\x09", 1), 1, 4000)},
      {"no objects", binary(QByteArray("\x09", 1), 0, 9)},
  };
  for (const auto& [name, data] : cases) {
    QString error;
    EXPECT_FALSE(plist::fromData(data, &error).isValid()) << name;
    EXPECT_TRUE(error.startsWith("unreadable")) << name << ": " << error.toStdString();
  }
  // Every cut and every single-byte change of a whole list reads as something or as unreadable.
  const QByteArray whole = plist::toBinary(sampleTree());
  // The undamaged list must be readable, or the loop below would only be damaging something
  // already refused.
  ASSERT_TRUE(plist::fromData(whole).isValid());
  // Results are ignored on purpose: a change may well leave a readable list, so the test is that
  // each call returns. The cuts begin with empty input.
  for (qsizetype n = 0; n < whole.size(); ++n) {
    plist::fromData(whole.left(n));
    QByteArray changed = whole;
    // 0x5A flips bits in both halves of a byte, so a marker changes type and size at once: 09, the
    // value true, becomes 53, a string of three characters.
    changed[n] = char(changed[n] ^ 0x5A);
    plist::fromData(changed);
  }
}
