// The agent log (pool, flush, the cut at 1 MiB), the error table and the resource file.
#include "TestSupport.h"

#include "agent/ErrorHandler.h"
#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "common/settings/ApplicationFileTable.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Exercises the agent's log writer, error table and resource lookup through real files instead of
// mocks. The log tests share this fixture, which fixes the clock and points a fresh writer at
// agent.log under its own state root; they write messages, then compare the file and the in-memory
// pool with the expected text. The error table test writes its own property list and looks replies
// up in it. The resource test reads both brands' property lists from the source tree, so editing
// those files can break it, and then fills URL templates from small in-memory dictionaries.
class AgentLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each log line carries the time to the minute, so with a running clock an expected line built
    // after the write could differ from the one in the file.
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(16, 5)));
    path_ = root_.path() + QStringLiteral("/agent.log");
    log_.setLogFileLocation(path_);
  }
  // The fixed time is set through a static call and outlives the fixture object, so it is undone
  // here to keep it out of later tests.
  void TearDown() override { platform::Clock::reset(); }
  // Expected text comes from the writer's own formatter; the literal in the first test is what
  // pins the format itself.
  QString line(const QString& message) const { return LogWriter::logLine(message); }

  vztest::ScopedStateRoot root_;
  LogWriter log_;
  QString path_;
};

TEST_F(AgentLog, LineFormAndPoolingOrder) {
  EXPECT_EQ(line(QStringLiteral("hello")), QStringLiteral("Sat Dec 12 2026 04:05 PM : hello \n\n"));
  log_.writeLogMessage(QStringLiteral("alone"), true);
  EXPECT_EQ(vztest::readText(path_), line(QStringLiteral("alone")));
  for (const char* m : {"one", "two", "three"}) log_.writeLogMessage(QLatin1String(m), false);
  EXPECT_EQ(vztest::readText(path_), line(QStringLiteral("alone")));  // pooled lines wait
  // A message written with true takes the pool along: the waiting lines go out first, in the order
  // they were logged, then the new one.
  log_.writeLogMessage(QStringLiteral("four"), true);
  EXPECT_EQ(vztest::readText(path_), line(QStringLiteral("alone")) + line(QStringLiteral("one")) +
                                         line(QStringLiteral("two")) + line(QStringLiteral("three")) +
                                         line(QStringLiteral("four")));
  EXPECT_TRUE(log_.messagePool().isEmpty());
}

TEST_F(AgentLog, PoolIsWrittenOnlyPastItsLimit) {
  const qsizetype lineSize = line(QString()).size();
  // The message is shortened by the length of an empty line, so stamp, text and line ends together
  // fill the pool to exactly kPoolLimit.
  log_.writeLogMessage(QString(LogWriter::kPoolLimit - lineSize, u'x'), false);
  ASSERT_EQ(log_.messagePool().size(), LogWriter::kPoolLimit);
  EXPECT_FALSE(QFile::exists(path_));
  // Even an empty message adds lineSize characters, which takes the pool over the limit and writes
  // all of it without a forced flush.
  log_.writeLogMessage(QString(), false);
  EXPECT_TRUE(log_.messagePool().isEmpty());
  EXPECT_EQ(QFile(path_).size(), LogWriter::kPoolLimit + lineSize);
}

TEST_F(AgentLog, LargeLogKeepsItsLastTenthBeforeTheNewText) {
  struct Case {
    qint64 size;
    qint64 keptBeforeAppend;
  };
  // The limit is inclusive: a file of exactly kTruncateSize is cut to a tenth, while 1000000 bytes
  // lie below it and stay whole.
  for (const Case c :
       {Case{2000000, 200000}, Case{1000000, 1000000}, Case{LogWriter::kTruncateSize, LogWriter::kTruncateSize / 10}}) {
    QByteArray content(c.size, 'a');
    // Overwrites five bytes without changing the size. For 2000000 bytes the marker starts at
    // 1800000, so a cut one byte too early or too late no longer leaves START at the front.
    content.replace(c.size - c.keptBeforeAppend, 5, "START");  // the first byte kept
    vztest::writeText(path_, QString::fromLatin1(content));
    log_.writeLogMessage(QStringLiteral("new"), true);
    const QByteArray now = [&] {
      QFile f(path_);
      f.open(QIODevice::ReadOnly);
      return f.readAll();
    }();
    EXPECT_EQ(now.size(), c.keptBeforeAppend + line(QStringLiteral("new")).size()) << c.size;
    EXPECT_TRUE(now.startsWith("START")) << c.size;
    EXPECT_FALSE(QFile::exists(path_ + QStringLiteral("_temp")));
  }
}

TEST(AgentErrorTable, RowsMatchAllTextsCaseBlindFirstMatchWins) {
  vztest::ScopedStateRoot root;
  const QString file = root.path() + QStringLiteral("/errors.plist");
  const auto row = [](QStringList texts, int number, int retry) {
    return QVariantMap{{"ERROR MESSAGE", texts}, {"ERROR NUMBER", number}, {"RETRY STATE", retry}};
  };
  // Order matters: the two-text row stands before the plain "invalid" row, which would match the
  // same replies, and the row without texts comes last because it matches everything.
  ASSERT_TRUE(platform::plist::writeFile(file, QVariantList{row({"invalid", "password"}, 9, 0), row({"invalid"}, 3, 1),
                                                            row({"expired"}, 18, 2), row({}, 40, 1)}));
  ErrorHandler table;
  table.setErrorFilePath(file);
  struct Case {
    QString reply;
    int number;
    bool retry;
  };
  // The first reply fits the rows numbered 9, 3 and 40 and must give 9. Retry states 0 and 2 both
  // come back as false, only 1 as true, and a null reply still reaches the catch-all.
  for (const Case& c : {Case{"INVALID username or Password", 9, false}, Case{"invalid host", 3, true},
                        Case{"Session expired", 18, false}, Case{"anything", 40, true}, Case{QString(), 40, true}}) {
    // Starts from the opposite of the expected value, so a lookup that leaves retry untouched
    // fails.
    bool retry = !c.retry;
    int number = -1;
    EXPECT_TRUE(table.lookupErrorMsg(c.reply, &retry, &number)) << c.reply.toStdString();
    EXPECT_EQ(number, c.number) << c.reply.toStdString();
    EXPECT_EQ(retry, c.retry) << c.reply.toStdString();
  }
  // Without the catch-all row a reply that matches nothing leaves both values alone.
  ASSERT_TRUE(platform::plist::writeFile(file, QVariantList{row({"invalid", "password"}, 9, 0)}));
  // The file was rewritten under the same path, so the table is told to read it again.
  table.loadErrorFile();
  bool retry = true;
  int number = 7;
  EXPECT_FALSE(table.lookupErrorMsg(QStringLiteral("invalid host"), &retry, &number));
  EXPECT_TRUE(retry);
  EXPECT_EQ(number, 7);
  // Pointing the table at a missing file drops the rows loaded before.
  table.setErrorFilePath(root.path() + QStringLiteral("/missing.plist"));
  EXPECT_TRUE(table.rows().isEmpty());
}

// Both brands' resource files: the agent's files of the application-file table are the string
// table's, so the agent and the other programs meet in the same files; the URL templates take
// their placeholders in order.
TEST(AgentResources, AgreeWithTheStringTableAndFillTheirTemplates) {
  QList<std::pair<QString, QString>> sameFile = {{"WMNotificationName", "WMNotificationName"}};
  for (int row = 0; row < settings::kFileCount; ++row) {
    const auto file = settings::agentFileOf(settings::File(row));
    if (file && settings::File(row) != settings::File::JspServerFile)
      sameFile.append({file->resourceKey, settings::applicationFileKey(settings::File(row))});
  }
  // One pair set by hand plus twelve from the table; the count stops the comparison below from
  // quietly shrinking when a row loses its agent file.
  ASSERT_EQ(sameFile.size(), 13);
  for (const char* brand : {"vudizuv", "derivud"}) {
    const QString folder = QStringLiteral(VZ_SOURCE_DIR "/resources/") + QLatin1String(brand);
    const QVariantMap resources = platform::plist::readDictionary(folder + QStringLiteral("/Resource.plist"));
    const QVariantMap strings = platform::plist::readDictionary(folder + QStringLiteral("/Localizable.plist"));
    for (const auto& [key, tableKey] : sameFile)
      EXPECT_EQ(resources.value(key).toString(), strings.value(tableKey).toString())
          << brand << " " << key.toStdString();
    // The agent keeps folder and file name as two entries, the string table the whole path as one.
    EXPECT_EQ(resources.value("WMAppRootLocation").toString() + u'/' + resources.value("WMSchedulerFile").toString(),
              strings.value("SchedulerSettingsFile").toString());
    EXPECT_EQ(resources.value("WMAppPrefFile").toString(),
              QStringLiteral("@AppSupport@/Preferences/ZedividivoRid.plist"));
    EXPECT_FALSE(platform::plist::readFile(folder + QStringLiteral("/ErrorMessages.plist")).toList().isEmpty());
  }

  ResourceFilePath first;
  first.setFileInfo({{"WMApp", "ZedividIvoRid"},
                     {"WMCheckCGI", "https://w/c?username=%@&password=%@&hostname=%@"},
                     {"WMPOSTCGI", "https://w/r"}});
  EXPECT_TRUE(first.isVudizuv());
  // This template has no placeholder for the server, so the first argument goes unused. The values
  // are percent-encoded; a raw & in the user name would otherwise begin a new query parameter.
  EXPECT_EQ(first.checkCgiurl("web3.x.y", "a&b", "p@ss wörd", "Mac__MAC"),
            QStringLiteral("https://w/c?username=a%26b&password=p%40ss%20w%C3%B6rd&hostname=Mac__MAC"));
  EXPECT_EQ(first.postcgiurl("web3.x.y"), QStringLiteral("https://w/r"));
  ResourceFilePath second;
  second.setFileInfo({{"WMApp", "other"},
                      {"WMGETCGI", "https://%@/g?username=%@&password=%@&hostname=%@"},
                      {"WMPOSTCGI", "https://%@/r"}});
  EXPECT_FALSE(second.isVudizuv());
  // With another WMApp the server name fills the first placeholder, ahead of user, password and
  // host name.
  EXPECT_EQ(second.getcgiurl("web3.x.y", "ann", "pw", "M__MAC"),
            QStringLiteral("https://web3.x.y/g?username=ann&password=pw&hostname=M__MAC"));
  EXPECT_EQ(second.postcgiurl("web3.x.y"), QStringLiteral("https://web3.x.y/r"));
}

}  // namespace
