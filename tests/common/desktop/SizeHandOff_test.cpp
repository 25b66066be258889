// The daemon's side of the backup-set size hand-off, alone: the flag's values, the sizes written
// back (equal to the size calculator's), names that are not UTF-8, and the stop.
#include "common/desktop/SizeHandOffResponder.h"
#include "common/desktop/VPSizeCalculator.h"
#include "platform/FileNames.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDir>
#include <QSignalSpy>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fn = platform::filenames;

namespace {

// Gives each test a flag file, the size file for account "bob", a plain folder and a folder whose
// name is not UTF-8. The responder is driven by calling poll() by hand, so each test decides when
// the flag is looked at.
class SizeHandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    flag_ = dir_.path() + "/SizeFlag.txt";
    // The name must match what sizeFileOf() builds for "bob", the account the tests write into the
    // flag.
    sizes_ = dir_.path() + "/bob_Size.plist";
    plain_ = dir_.path() + "/plain";
    QDir().mkpath(plain_ + "/sub");
    vztest::writeText(plain_ + "/a.bin", QString(3000, 'a'));
    vztest::writeText(plain_ + "/sub/b.bin", QString(500, 'b'));
    // A folder whose name is not UTF-8, holding one file.
    oddBytes_ = QFile::encodeName(dir_.path()) + "/odd\xff\xfe";
    ASSERT_EQ(::mkdir(oddBytes_.constData(), 0700), 0);
    const int fd = ::open(QByteArray(oddBytes_ + "/f").constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
    // The text form of the raw name, needed because property list keys are text. It must lead back
    // to the same bytes when the folder is measured.
    odd_ = fn::toText(oddBytes_);
  }
  // The odd folder is removed by its bytes, as a removal that goes through text names may not find
  // it.
  void TearDown() override {
    ::unlink(QByteArray(oddBytes_ + "/f").constData());
    ::rmdir(oddBytes_.constData());
  }
  std::function<QString(const QString&)> sizeFileOf() {
    return [this](const QString& account) -> QString { return dir_.path() + "/" + account + "_Size.plist"; };
  }

  QTemporaryDir dir_;
  QString flag_, sizes_, plain_, odd_;
  QByteArray oddBytes_;
};

}  // namespace

TEST_F(SizeHandOff, SizesTheUnknownEntriesAndEndsWithABlank) {
  // "--" marks a size still to be found. The first path does not exist, so its "1000" survives
  // only if known entries are left alone.
  platform::plist::writeFile(sizes_, QVariantMap{{dir_.path() + "/file", "1000"}, {plain_, "--"}, {odd_, "--"}});
  vztest::writeText(flag_, "bob");
  SizeHandOffResponder responder(flag_, sizeFileOf());
  responder.poll();
  EXPECT_EQ(vztest::readText(flag_), "bob.progress");
  // The blank is written last, so once it shows the size file can be read.
  ASSERT_TRUE(vztest::waitUntil([&] { return vztest::readText(flag_) == " "; }, vztest::kRunBound));

  VPSizeCalculator calculator;
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  const QVariantMap result = platform::plist::readDictionary(sizes_);
  EXPECT_EQ(result.value(dir_.path() + "/file").toString(), "1000");
  EXPECT_EQ(result.value(plain_).toString(), QString::number(calculator.sizeOfFolder(plain_)));
  EXPECT_EQ(result.value(odd_).toString(), QString::number(calculator.sizeOfFolder(odd_)));
  EXPECT_GE(result.value(odd_).toULongLong(), 5u);  // the odd name reached du with its bytes
  EXPECT_EQ(vztest::modeOf(sizes_), 0600);
  EXPECT_EQ(vztest::modeOf(flag_), 0600);
}

TEST_F(SizeHandOff, FlagValuesWithoutWork) {
  // One responder serves all the cases, so each of them must leave it idle for the next.
  SizeHandOffResponder responder(flag_, sizeFileOf());
  const struct {
    const char* name;
    QString flag;
    QVariant sizeFile;  // invalid: no size file
    QString after;
  } cases[] = {
      {"nothing pending", " ", QVariantMap{{plain_, "--"}}, " "},
      {"no size file", "bob", QVariant(), " "},
      {"no unknown entry", "bob", QVariantMap{{plain_, "12"}}, " "},
      {"an empty flag stays empty", "", QVariantMap{{plain_, "--"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the "no size file" case would find the file of the case before it.
    QFile::remove(sizes_);
    if (c.sizeFile.isValid()) platform::plist::writeFile(sizes_, c.sizeFile);
    vztest::writeText(flag_, c.flag);
    responder.poll();
    EXPECT_FALSE(responder.isSizing());
    EXPECT_EQ(vztest::readText(flag_), c.after);
  }
}

TEST_F(SizeHandOff, AnEmptiedFlagStopsTheSizing) {
  QStringList many;
  QVariantMap request;
  // 200 folders keep the sizing busy until the second poll; with only a few it could be over
  // before the flag is emptied.
  for (int i = 0; i < 200; ++i) {
    const QString folder = dir_.path() + "/many/f" + QString::number(i);
    QDir().mkpath(folder);
    request.insert(folder, "--");
  }
  platform::plist::writeFile(sizes_, request);
  vztest::writeText(flag_, "bob");
  SizeHandOffResponder responder(flag_, sizeFileOf());
  // Attached before the first poll, so the end signal cannot be missed.
  QSignalSpy ended(&responder, &SizeHandOffResponder::sizingEnded);
  responder.poll();
  ASSERT_TRUE(responder.isSizing());
  vztest::writeText(flag_, "");  // log-out
  responder.poll();
  // The stop takes effect within poll() itself: no waiting is needed here, and the signal has
  // already come once.
  EXPECT_FALSE(responder.isSizing());
  EXPECT_EQ(ended.count(), 1);
  // What it still had queued is not written after the stop, and the flag stays empty.
  QCoreApplication::processEvents();
  EXPECT_EQ(vztest::readText(flag_), "");
}
