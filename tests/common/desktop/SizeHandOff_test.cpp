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

class SizeHandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    flag = dir.path() + "/SizeFlag.txt";
    sizes = dir.path() + "/bob_Size.plist";
    plain = dir.path() + "/plain";
    QDir().mkpath(plain + "/sub");
    vztest::writeText(plain + "/a.bin", QString(3000, 'a'));
    vztest::writeText(plain + "/sub/b.bin", QString(500, 'b'));
    // A folder whose name is not UTF-8, holding one file.
    oddBytes = QFile::encodeName(dir.path()) + "/odd\xff\xfe";
    ASSERT_EQ(::mkdir(oddBytes.constData(), 0700), 0);
    const int fd = ::open(QByteArray(oddBytes + "/f").constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
    odd = fn::toText(oddBytes);
  }
  void TearDown() override {
    ::unlink(QByteArray(oddBytes + "/f").constData());
    ::rmdir(oddBytes.constData());
  }
  std::function<QString(const QString&)> sizeFileOf() {
    return [this](const QString& account) -> QString { return dir.path() + "/" + account + "_Size.plist"; };
  }

  QTemporaryDir dir;
  QString flag, sizes, plain, odd;
  QByteArray oddBytes;
};

}  // namespace

TEST_F(SizeHandOff, SizesTheUnknownEntriesAndEndsWithABlank) {
  platform::plist::writeFile(sizes, QVariantMap{{dir.path() + "/file", "1000"}, {plain, "--"}, {odd, "--"}});
  vztest::writeText(flag, "bob");
  SizeHandOffResponder responder(flag, sizeFileOf());
  responder.poll();
  EXPECT_EQ(vztest::readText(flag), "bob.progress");
  ASSERT_TRUE(vztest::waitUntil([&] { return vztest::readText(flag) == " "; }, std::chrono::seconds(60)));

  VPSizeCalculator calculator;
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  const QVariantMap result = platform::plist::readDictionary(sizes);
  EXPECT_EQ(result.value(dir.path() + "/file").toString(), "1000");
  EXPECT_EQ(result.value(plain).toString(), QString::number(calculator.sizeOfFolder(plain)));
  EXPECT_EQ(result.value(odd).toString(), QString::number(calculator.sizeOfFolder(odd)));
  EXPECT_GE(result.value(odd).toULongLong(), 5u);  // the odd name reached du with its bytes
  EXPECT_EQ(vztest::modeOf(sizes), 0600);
  EXPECT_EQ(vztest::modeOf(flag), 0600);
}

TEST_F(SizeHandOff, FlagValuesWithoutWork) {
  SizeHandOffResponder responder(flag, sizeFileOf());
  const struct {
    const char* name;
    QString flag;
    QVariant sizeFile;  // invalid: no size file
    QString after;
  } cases[] = {
      {"nothing pending", " ", QVariantMap{{plain, "--"}}, " "},
      {"no size file", "bob", QVariant(), " "},
      {"no unknown entry", "bob", QVariantMap{{plain, "12"}}, " "},
      {"an empty flag stays empty", "", QVariantMap{{plain, "--"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(sizes);
    if (c.sizeFile.isValid()) platform::plist::writeFile(sizes, c.sizeFile);
    vztest::writeText(flag, c.flag);
    responder.poll();
    EXPECT_FALSE(responder.isSizing());
    EXPECT_EQ(vztest::readText(flag), c.after);
  }
}

TEST_F(SizeHandOff, AnEmptiedFlagStopsTheSizing) {
  QStringList many;
  QVariantMap request;
  for (int i = 0; i < 200; ++i) {
    const QString folder = dir.path() + "/many/f" + QString::number(i);
    QDir().mkpath(folder);
    request.insert(folder, "--");
  }
  platform::plist::writeFile(sizes, request);
  vztest::writeText(flag, "bob");
  SizeHandOffResponder responder(flag, sizeFileOf());
  QSignalSpy ended(&responder, &SizeHandOffResponder::sizingEnded);
  responder.poll();
  ASSERT_TRUE(responder.isSizing());
  vztest::writeText(flag, "");  // log-out
  responder.poll();
  EXPECT_FALSE(responder.isSizing());
  EXPECT_EQ(ended.count(), 1);
  // What it still had queued is not written after the stop, and the flag stays empty.
  QCoreApplication::processEvents();
  EXPECT_EQ(vztest::readText(flag), "");
}
