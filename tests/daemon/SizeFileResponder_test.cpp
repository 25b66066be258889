// The daemon's background sizes reaching the main application's size file: the controller's
// size request with the real responder, a folder whose name is not UTF-8 among the entries.
#include "daemon/system/SizeFileResponder.h"
#include "TestSupport.h"
#include "common/desktop/VPSizeCalculator.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

// The flag file carries the account name to the daemon, and the size file lists paths with "--"
// where a size is wanted. The responder fills those in, then the flag turns into a single space.
TEST(SizeFileResponder, TheDaemonsSizesReachTheSizeFileAndTheFlagEnds) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  const QString flag = localizedPath("BackupsetSizeFlagPath");
  // Must resolve to the same path as the responder's callback below, or the test would watch a
  // file that is not updated.
  const QString sizes = localizedPath("BackupsetSizePath").replace("%@", "bob");
  const QString folder = root.path() + "/photos";
  QDir().mkpath(folder);
  vztest::writeText(folder + "/a.jpg", QString(5000, 'a'));
  // The byte 0xfe cannot occur in valid UTF-8, so this folder is made through POSIX calls on raw
  // bytes; toText later gives the text used as its key.
  const QByteArray oddBytes = QFile::encodeName(root.path()) + "/odd\xfe";
  ASSERT_EQ(::mkdir(oddBytes.constData(), 0700), 0);
  const int fd = ::open(QByteArray(oddBytes + "/f").constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_EQ(::write(fd, "1234567", 7), 7);
  ::close(fd);
  const QString odd = platform::filenames::toText(oddBytes);

  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("alice"); };
  system.exit = [](int) {};
  system.sizeResponder = std::make_shared<SizeFileResponder>(flag, [](const QString& account) -> QString {
    return localizedPath("BackupsetSizePath").replace("%@", account);
  });
  VudizuvDaemonController controller(system);
  controller.awakeFromNib();
  // Both files are written before the controller is notified, so the request finds its account and
  // its entries.
  vztest::writeText(flag, "bob");
  // The third path is never created; its "12" must survive because it is already a size.
  platform::plist::writeFile(sizes, QVariantMap{{folder, "--"}, {odd, "--"}, {root.path() + "/file", "12"}});
  controller.backupSetDidChange();
  // The sizes are worked out in the background, so the file is read only once the flag shows the
  // end.
  ASSERT_TRUE(vztest::waitUntil([&] { return vztest::readText(flag) == " "; }, vztest::kRunBound))
      << vztest::readText(flag).toStdString() << " " << vztest::readText(sizes).toStdString();

  VPSizeCalculator calculator;
  // Expected values come from the calculator itself, not from the 5000 and 7 bytes written, so the
  // test does not fix how a folder is counted.
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  const QVariantMap result = platform::plist::readDictionary(sizes);
  EXPECT_EQ(result.value(folder).toString(), QString::number(calculator.sizeOfFolder(folder)));
  EXPECT_EQ(result.value(odd).toString(), QString::number(calculator.sizeOfFolder(odd)));
  EXPECT_EQ(result.value(root.path() + "/file").toString(), "12");
  ::unlink(QByteArray(oddBytes + "/f").constData());
  ::rmdir(oddBytes.constData());
  // The pinned clock is static state that would otherwise carry over into later tests.
  platform::Clock::reset();
}
