#include "TestSupport.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

using namespace platform;

namespace {

QVariantMap sampleTree() {
  QVariantMap inner{{"flag", false}, {"count", qint64(-42)}, {"blob", QByteArray("\x00\x01\xff", 3)}};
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
  EXPECT_TRUE(p.waitForFinished(30000));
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
  EXPECT_EQ(vztest::modeOf(root.path() + "/fresh"), 0700);
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(root.path() + "/fresh/folder").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(PropertyList, IndependentReaderAgreesBothWays) {
  if (python().isEmpty()) GTEST_SKIP() << "python3 not installed";
  vztest::ScopedStateRoot root;
  const QString ours = root.path() + "/ours.plist";
  ASSERT_TRUE(plist::writeFile(ours, sampleTree()));
  const QByteArray verdict = runPython(
      QString::fromUtf8(kPythonTree) +
          "import sys\nwith open(sys.argv[1],'rb') as f: got = plistlib.load(f)\n"
          "print('same' if got == tree else 'differs: %r' % got)\n",
      {ours});
  EXPECT_EQ(verdict.trimmed(), "same");

  for (const char* format : {"FMT_XML", "FMT_BINARY"}) {
    const QString theirs = root.path() + "/theirs_" + format + ".plist";
    runPython(QString::fromUtf8(kPythonTree) +
                  QStringLiteral("import sys\nwith open(sys.argv[1],'wb') as f: "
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
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(input);
    f.close();
    QString error;
    const QVariant v = plist::readFile(path, &error);
    EXPECT_FALSE(v.isValid()) << "input " << i;
    EXPECT_TRUE(error.startsWith("unreadable")) << error.toStdString();
  }
  QString error;
  EXPECT_FALSE(plist::readFile(root.path() + "/missing.plist", &error).isValid());
  EXPECT_TRUE(error.startsWith("unreadable"));
}
