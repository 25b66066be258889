// Continuous backup end to end: with "Enabled" "1" and "Frequency" "1" the running daemon
// watches the account's backup set and sends what changed every 30 s: a file written reaches the
// store with a "Continuous Backup" session record, an editor's save (a hidden temporary renamed
// onto the name) is sent once under its name, and a 600 MB sparse file is never sent.
#include "EndToEnd.h"

#include "common/settings/ContinuousBackupSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using e2etest::EndToEnd;
using e2etest::kAccount;

// A pass every 30 s plus its run, with room for a busy machine.
constexpr std::chrono::seconds kPassBound{180};

class ContinuousEndToEnd : public EndToEnd {
 protected:
  QString set() const { return world_.standin.root.path() + QStringLiteral("/set"); }
  // The names below the set of an area of the account's store.
  QStringList stored(const QString& area = QStringLiteral("files")) {
    QStringList out;
    const QString marker = QStringLiteral("/set/");
    for (const QJsonValue& entry : world_.standin.service.dump(kAccount, area).value("entries").toArray()) {
      const QString path = entry.toObject().value("path").toString();
      const qsizetype at = path.indexOf(marker);
      if (at >= 0) out << path.mid(at + marker.size());
    }
    return out;
  }
  bool waitForStored(const QString& name, const std::function<void()>& meanwhile = {}) {
    return vztest::waitUntil(
        [&] {
          if (meanwhile) meanwhile();
          return stored().contains(name);
        },
        kPassBound);
  }
};

TEST_F(ContinuousEndToEnd, ChangedFilesReachTheStoreEditorSavesOnceHugeFilesNever) {
  ASSERT_TRUE(world_.standin.service.setLinkKBps(0));
  ASSERT_TRUE(settings::ContinuousBackupSettings::update(kAccount, true));
  ASSERT_TRUE(daemon_.start());
  ASSERT_TRUE(daemon_.waitForTrace(QStringLiteral("STARTMonitoring"))) << daemon_.trace().toStdString();

  // The watches are set up on the watcher's own thread: the first file is written again until a
  // pass has sent it.
  QElapsedTimer sinceWrite;
  ASSERT_TRUE(waitForStored(QStringLiteral("first.txt"), [&] {
    if (sinceWrite.isValid() && sinceWrite.elapsed() < 5000) return;
    vztest::writeText(set() + QStringLiteral("/first.txt"), QStringLiteral("first"));
    sinceWrite.start();
  })) << daemon_.trace().toStdString();
  ASSERT_TRUE(
      vztest::waitUntil([&] { return !world_.standin.service.events("session-record").isEmpty(); }, kPassBound));
  const QJsonObject record = world_.standin.service.events("session-record").first().toObject();
  EXPECT_EQ(record.value("optype").toString(), "Continuous Backup") << QJsonDocument(record).toJson().toStdString();

  // An editor's save, then a huge sparse file beside a small one.
  vztest::writeText(set() + QStringLiteral("/.doc.txt.tmp1"), QStringLiteral("saved by an editor"));
  ASSERT_TRUE(QFile::rename(set() + QStringLiteral("/.doc.txt.tmp1"), set() + QStringLiteral("/doc.txt")));
  ASSERT_TRUE(waitForStored(QStringLiteral("doc.txt"))) << daemon_.trace().toStdString();
  QFile huge(set() + QStringLiteral("/huge.bin"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.resize(600LL * 1024 * 1024));
  huge.close();
  vztest::writeText(set() + QStringLiteral("/after.txt"), QStringLiteral("after"));
  ASSERT_TRUE(waitForStored(QStringLiteral("after.txt"))) << daemon_.trace().toStdString();

  const QStringList files = stored();
  EXPECT_FALSE(files.contains(QStringLiteral("huge.bin")));
  EXPECT_FALSE(files.contains(QStringLiteral(".doc.txt.tmp1")));
  EXPECT_EQ(stored(QStringLiteral("versions")).filter(QStringLiteral("doc.txt")), QStringList());
  expectOwnerOnlyAndNoSecrets({daemon_.pid()});
}

}  // namespace
