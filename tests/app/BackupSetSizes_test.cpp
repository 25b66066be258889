// Backup-set sizes in the main window with the daemon's responder running beside it: the size
// hand-off files, the table's size cells, the total against the quota, exclusions, the
// folder-size alerts, the remote folder size through the stand-in tool; and the main window's
// other tables and panels.
#include "IdleServices.h"
#include "app/local/LocalBackupSet.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/MainWindowTables.h"
#include "app/views/ProgressWindowPosition.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/desktop/SizeHandOffResponder.h"
#include "common/desktop/VPSizeCalculator.h"
#include "common/network/NetworkTrust.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/LocalNotifications.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "widgets/BezierPathAdditions.h"
#include "widgets/KVGradientSelectionTableView.h"
#include "widgets/KVOutlineView.h"
#include "widgets/KVTableView.h"
#include "widgets/OutlineViewExtensions.h"

#include "StandinInstance.h"
#include "TestSupport.h"

#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fn = platform::filenames;
namespace pk = settings::prefkeys;

namespace {

// The signed-in account in the Sizes tests. The same text is the key of the account's dictionary
// in the user defaults, the flag's content while sizes are asked for, and the start of the
// progress window's title.
const QString kUser = "bob";

// Each test gets its own state root holding one file and two folders. A test calls start() to sign
// in with them as the backup set, then daemonAndTick() to let the responder answer. Nothing is
// sized by the responder until a test polls it, so the states before and after an answer can both
// be checked.
class Sizes : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    // An alert is answered at once with its first button, and its text is kept for the folder-size
    // test. The lambda holds `this`, so TearDown has to take it out again before the fixture goes.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return platform::kAlertFirstButtonReturn;
    });
    // The fixed clock moves by Clock::advance alone, so the 20 s quota tick comes when a test asks
    // for it.
    platform::Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    data_ = root_.path() + "/data";
    file_ = data_ + "/file.bin";
    folder_ = data_ + "/folder";
    QDir().mkpath(folder_ + "/inner");
    // The file has 1000 bytes and the folder 4000 + 700 = 4700, of which 700 lie in the subfolder.
    // Expected totals and texts further down rest on these numbers.
    vztest::writeText(file_, QString(1000, 'f'));
    vztest::writeText(folder_ + "/a.txt", QString(4000, 'a'));
    vztest::writeText(folder_ + "/inner/b.txt", QString(700, 'b'));
    // The byte 0xff is not valid UTF-8, so this folder is made through POSIX calls on raw bytes.
    // The space after it also ends the hex escape in the literal.
    oddBytes_ = QFile::encodeName(data_) + "/odd\xff name";
    ASSERT_EQ(::mkdir(oddBytes_.constData(), 0700), 0);
    const int fd = ::open(QByteArray(oddBytes_ + "/f").constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345678", 8), 8);
    ::close(fd);
    // The set, the size file and the table know the folder by this text. It has to lead back to
    // the same bytes on disk, or the folder could not be sized.
    odd_ = fn::toText(oddBytes_);
  }
  // The controller is destroyed while the vector its runs report to still exists. The odd folder
  // is removed through the same raw bytes it was made with.
  void TearDown() override {
    responder_.reset();
    ZedividivoRidController::destroyForTesting();
    ::unlink(QByteArray(oddBytes_ + "/f").constData());
    ::rmdir(oddBytes_.constData());
    platform::setAlertResponder({});
    // The exclusion rules are stored under the account's key, so removing it keeps them from
    // reaching the next test.
    platform::UserDefaults::standard().remove(kUser);
    platform::Clock::reset();
    resetStringTableForTesting();
  }

  // The remote view's 20 s quota reload, which looks for a changed backup set as the real one does.
  struct QuotaTick : vztest::IdleRemote {
    // The set is borrowed: the same Services object owns both it and this remote view.
    explicit QuotaTick(LocalBackupSet* s) : set(s) {}
    void reloadQuotaDetails() override { set->pollBackupSetChange(); }
    LocalBackupSet* set;
  };
  // The runs, told each total the sizes show (a running backup measures against it).
  struct TotalsToRuns : vztest::IdleRuns {
    // Points at the fixture's runTotals_, which must outlive the controller that owns these runs.
    explicit TotalsToRuns(std::vector<quint64>* t) : totals(t) {}
    void backupSetTotalChanged(quint64 total) override { totals->push_back(total); }
    std::vector<quint64>* totals;
  };

  // Signs in with a set of the file, the folder and the odd folder, and a quota of `quotaMB`.
  LocalBackupSet* start(double quotaMB = 1.0) {
    // The log-in file and the saved set are written before the controller is made, so that they
    // are in place when onLoginSuccess() runs.
    vztest::writeText(appfile::pathForApplicationFile(appfile::LoginCheckFilePath, kUser), "0");
    platform::plist::writeFile(appfile::pathForApplicationFile(appfile::BackupsetPath, kUser),
                               QStringList{file_, folder_, odd_});
    session::Services services = vztest::idleServices();
    auto owned = std::make_unique<LocalBackupSet>();
    // Taken before ownership moves into the services. It stays usable until the controller is
    // destroyed.
    LocalBackupSet* set = owned.get();
    services.backupSet = std::move(owned);
    services.remote = std::make_unique<QuotaTick>(set);
    services.runs = std::make_unique<TotalsToRuns>(&runTotals_);
    c_ = ZedividivoRidController::init(std::move(services));
    // An exit asked for by the controller must not end the test program.
    c_->setExitHandler([](int) {});
    c_->awakeFromNib();
    // The names come before onLoginSuccess(), because the application file paths depend on the
    // account.
    c_->account().setCurrentVudizuvUserName(kUser);
    c_->account().setCurrentTransferLogin(kUser);
    c_->onLoginSuccess();
    // The quota is given in MB of 1048576 bytes. It is written after log-in, so a test that
    // depends on it lets the set poll again before looking at the level.
    settings::QuotaDetails::updateQuotaDetails(c_->pathForApplicationFile(appfile::UserDetailsPath),
                                               {{"TOTALQUOTASIZE", quotaMB}, {"USEDQUOTASIZE", 0.0}});
    // The responder gets the flag's path and a function that turns the account named in the flag
    // into that account's size file.
    responder_ = std::make_unique<SizeHandOffResponder>(
        c_->pathForApplicationFile(appfile::BackupsetSizeFlagPath),
        [](const QString& account) { return appfile::pathForApplicationFile(appfile::BackupsetSizePath, account); });
    return set;
  }
  // The flag has three states in these tests: the account name while sizes are asked for, one
  // space once the responder has answered, and nothing after log-out.
  QString flag() { return vztest::readText(c_->pathForApplicationFile(appfile::BackupsetSizeFlagPath)); }
  // Maps each path of the set to its size; "--" stands for a folder that still has to be measured.
  QVariantMap sizeFile() {
    return platform::plist::readDictionary(c_->pathForApplicationFile(appfile::BackupsetSizePath));
  }
  QString cell(LocalBackupSet* set, const QString& path, const QString& column = "backup set size",
               int role = Qt::DisplayRole) {
    // The row is the path's position in backupSetPaths(), so this relies on the table keeping the
    // same order. A path outside the set gives row -1 and an empty text.
    auto* model = set->backupSetTableModel();
    const int row = int(set->backupSetPaths().indexOf(path));
    const QVariant v = model->data(model->index(row, model->columnOf(column)), role);
    // A colour is returned by name, so callers can compare it as text like the other roles.
    return role == Qt::ForegroundRole ? v.value<QBrush>().color().name() : v.toString();
  }
  // The responder sizes what is asked; then the clock passes the 20 s quota tick.
  void daemonAndTick() {
    // The order matters: poll() takes up the request, the wait lasts until the flag holds a single
    // space, and only then does the clock move. A tick before the answer would find no new sizes.
    // A failed ASSERT here leaves this helper but not the calling test.
    responder_->poll();
    ASSERT_TRUE(vztest::waitUntil([&] { return flag() == " "; }, vztest::kRunBound));
    platform::Clock::advance(20000);
    QCoreApplication::processEvents();
  }
  // Uses the application's own formatter, so the tests compare values and not a second idea of the
  // format.
  static QString bytes(quint64 n) { return KVUtility::formattedFileSizeAsString(QVariant::fromValue(n)); }

  // Declared first, so it is destroyed last, after the responder that works on files inside it.
  vztest::ScopedStateRoot root_;
  QString data_, file_, folder_, odd_;
  QByteArray oddBytes_;
  QStringList alerts_;
  // Not owned. Set by start() and valid until destroyForTesting().
  ZedividivoRidController* c_ = nullptr;
  std::unique_ptr<SizeHandOffResponder> responder_;
  std::vector<quint64> runTotals_;
};

}  // namespace

TEST_F(Sizes, HandOffWithTheDaemonFillsTheTableAndTheTotal) {
  LocalBackupSet* set = start();
  // At log-in: the file's size, "--" for both folders, the account in the flag.
  const QVariantMap asked = sizeFile();
  // A loose file's size is known without the daemon; a folder has to wait for it.
  EXPECT_EQ(asked.value(file_).toString(), "1000");
  EXPECT_EQ(asked.value(folder_).toString(), "--");
  EXPECT_EQ(asked.value(odd_).toString(), "--");
  EXPECT_EQ(flag(), kUser);
  // The size file lists the user's paths, so only its owner may read or write it.
  EXPECT_EQ(vztest::modeOf(c_->pathForApplicationFile(appfile::BackupsetSizePath)), 0600);
  EXPECT_EQ(cell(set, folder_), "--");
  EXPECT_EQ(cell(set, odd_), "--");

  daemonAndTick();
  // The expected folder sizes come from running the calculator directly, so the check is that the
  // hand-off brings the same numbers to the table.
  VPSizeCalculator calculator;
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  const quint64 folderSize = calculator.sizeOfFolder(folder_), oddSize = calculator.sizeOfFolder(odd_);
  EXPECT_EQ(cell(set, folder_), bytes(folderSize));
  EXPECT_EQ(cell(set, odd_), bytes(oddSize));
  EXPECT_EQ(cell(set, file_), bytes(1000));
  const quint64 total = 1000 + folderSize + oddSize;
  MainWindow* w = c_->mainWindow();
  EXPECT_EQ(w->totalSizeField()->text(), bytes(total));
  // The level is the whole percentage of the 1 MB quota, cut and not rounded. With 4700 and 8
  // bytes for the folders the total is 5708, which is 0.54 percent and gives level 0.
  EXPECT_EQ(w->totalSizeLevelIndicator()->value(), int(total * 100.0 / 1048576.0));
  EXPECT_EQ(set->backupSetSizes().totalSize(), total);

  // Backup Now asks for every folder again. Until the daemon has measured them anew, the folders
  // keep the sizes measured before: the side bar's total and the run's total stay the set's, on
  // every quota tick meanwhile too, never the loose file's alone.
  set->backupSetSizes().saveBackupSetForSizeCalculationDuringBackup();
  // The file asks anew with "--" although the table goes on showing the old sizes: the request and
  // the displayed values are separate states.
  EXPECT_EQ(sizeFile().value(folder_).toString(), "--");
  EXPECT_EQ(sizeFile().value(odd_).toString(), "--");
  EXPECT_EQ(flag(), kUser);
  // back() on an empty vector is undefined, so a missing report has to stop the test here.
  ASSERT_FALSE(runTotals_.empty());
  EXPECT_EQ(runTotals_.back(), total);
  EXPECT_EQ(w->totalSizeField()->text(), bytes(total));
  // A quota tick while the request is still unanswered; it must not replace the folder sizes with
  // "--" or shrink the total.
  platform::Clock::advance(20000);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->totalSizeField()->text(), bytes(total));
  EXPECT_EQ(cell(set, folder_), bytes(folderSize));
  daemonAndTick();
  EXPECT_EQ(runTotals_.back(), total);
  EXPECT_EQ(w->totalSizeField()->text(), bytes(total));
  // Leaves a new request open, so that log-out has something to cancel.
  set->backupSetSizes().saveBackupSetForSizeCalculationDuringBackup();

  // Log-out empties the flag, and the responder's sizing stops.
  responder_->poll();
  // After one poll the sizing may still be running or may already be finished, depending on
  // timing; both are accepted.
  ASSERT_TRUE(responder_->isSizing() || flag() == " ");
  c_->onDisconnect();
  EXPECT_EQ(flag(), "");
  // The responder learns of the log-out from the emptied flag, so it takes one more poll before it
  // stops.
  responder_->poll();
  EXPECT_FALSE(responder_->isSizing());
  // Nothing of the set's total is left for the next account to see.
  EXPECT_EQ(w->totalSizeField()->text(), "");
  EXPECT_EQ(set->backupSetSizes().totalBackupSize(), 0u);
}

TEST_F(Sizes, ExclusionsTurnSizesAndRowsAndTheMenuTitle) {
  LocalBackupSet* set = start();
  daemonAndTick();
  // Kept to compare with the size after the folder is included again. It must be a real size, or
  // that comparison could pass with "--" on both sides.
  const QString sized = cell(set, folder_);
  ASSERT_NE(sized, "--");

  // Excluding the folder from the local tree: 0 at once, and the menu offers to include it.
  set->addSideBarFolders({data_});
  // Selecting the side bar row fills the outline view with that folder's tree, where the item to
  // exclude is looked up.
  set->selectSideBarRow(int(set->sideBarPaths().indexOf(data_)));
  QModelIndex row;
  for (const QModelIndex& index : widgets::getAllOutlineViewItems(set->outlineView()))
    if (set->model()->nodeForIndex(index)->nodePath() == folder_) row = index;
  ASSERT_TRUE(row.isValid());
  // The exclude action works on the outline's selection, and its title tells what triggering it
  // would do to that selection.
  set->outlineView()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(set->excludeAction()->text(), "Exclude files/folders");
  set->excludeAction()->trigger();
  EXPECT_EQ(set->sizeTable().value(folder_).toULongLong(), 0u);
  EXPECT_EQ(cell(set, folder_), bytes(0));
  EXPECT_EQ(set->excludeAction()->text(), "Include files/folders");
  // The exclusion is also stored in the account's preferences, keyed by the full path.
  EXPECT_TRUE(pk::accountDictionary(platform::UserDefaults::standard(), kUser)
                  .value(pk::kUserExclusion)
                  .toMap()
                  .value(folder_)
                  .toBool());

  // Included again: the size comes back at the next poll.
  set->excludeAction()->trigger();
  // The title turns back at once, while the size is checked only after the poll that follows.
  EXPECT_EQ(set->excludeAction()->text(), "Exclude files/folders");
  set->pollBackupSetChange();
  EXPECT_EQ(cell(set, folder_), sized);

  // A partial-name rule from the preferences turns the file's row light red with "0 bytes".
  // Until then it is drawn in a colour that stands out from the table's background.
  {
    // A row without a colour of its own is drawn in the palette's text colour, so that is used
    // when the model returns nothing. Lightness runs from 0 to 255; a gap above 120 keeps the text
    // readable on the base colour.
    auto* model = set->backupSetTableModel();
    const QVariant own =
        model->data(model->index(int(set->backupSetPaths().indexOf(file_)), model->columnOf("backup set path")),
                    Qt::ForegroundRole);
    const QPalette palette = set->backupSetTable()->palette();
    const QColor text = own.isValid() ? own.value<QBrush>().color() : palette.color(QPalette::Text);
    EXPECT_GT(std::abs(text.lightness() - palette.color(QPalette::Base).lightness()), 120) << text.name().toStdString();
  }
  // The whole dictionary is read, extended and written back, so the account's other settings
  // survive.
  QVariantMap account = pk::accountDictionary(platform::UserDefaults::standard(), kUser);
  // "file.b" is only a part of "file.bin", which is what a partial-name rule has to match.
  account.insert(pk::kPartialExclusion, QVariantMap{{"file.b", true}});
  platform::UserDefaults::standard().setValue(kUser, account);
  // Writing the preference is not enough for the table; this notification tells the set that the
  // rules have changed.
  platform::postLocalNotification("VPPreferenceDidChange");
  EXPECT_EQ(cell(set, file_, "backup set path", Qt::ForegroundRole), widgets::lightRedColor().name());
  EXPECT_EQ(cell(set, file_), "0 bytes");
}

TEST_F(Sizes, TotalAgainstTheQuota) {
  const struct {
    const char* name;
    // 0.0001 MB is about 105 bytes, so the 1000-byte file fills the level to 100 and the text
    // turns white. Against 1024 MB the same file is far below one percent, which gives 0. A quota
    // of 0 gives level 0 too, not a full one.
    double quotaMB;
    bool emptySet;
    int level;
    QColor text;
    bool blank;
  } cases[] = {
      {"no quota", 0.0, false, 0, Qt::black, false},
      {"at or above the quota", 0.0001, false, 100, Qt::white, false},
      {"below the quota", 1024.0, false, 0, Qt::black, false},
      {"nothing in the set", 1.0, true, 0, Qt::black, true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    LocalBackupSet* set = start(t.quotaMB);
    // The set is emptied the way a user does it, by selecting all the rows and deleting them. The
    // total is then blank rather than "0 bytes".
    if (t.emptySet) {
      set->backupSetTable()->selectAll();
      set->deleteBackupSet(nullptr);
    }
    set->pollBackupSetChange();  // the file's size; the folders are not sized yet
    MainWindow* w = c_->mainWindow();
    EXPECT_EQ(w->totalSizeLevelIndicator()->value(), t.level);
    EXPECT_EQ(w->totalSizeField()->palette().color(QPalette::WindowText), t.text);
    EXPECT_EQ(w->totalSizeField()->text().isEmpty(), t.blank);
    // Each case signs in afresh, so the responder and controller of this one go first. `set` and
    // `w` must not be used after this.
    responder_.reset();
    ZedividivoRidController::destroyForTesting();
  }
}

TEST_F(Sizes, FolderSizeAlertsKeepNoPercentSign) {
  // The percent sign in the name is the point of the test: the alert shows "50 off" for this
  // folder.
  const QString percent = data_ + "/50% off";
  QDir().mkpath(percent);
  vztest::writeText(percent + "/x", "abc");
  // Stored before start(), so the exclusion is already there at log-in.
  QVariantMap account;
  account.insert(pk::kUserExclusion, QVariantMap{{percent, true}});
  platform::UserDefaults::standard().setValue(kUser, account);
  LocalBackupSet* set = start();
  BackupSetSizes& sizes = set->backupSetSizes();
  const QString shown = data_ + "/50 off";
  // The texts are compared exactly. The table's variant has two spaces before "is", and for a
  // folder that is not excluded it ends in a space instead of a full stop. 4700 / 1024 is 4.59,
  // shown as 4.6 KB.
  const struct {
    QString path;
    bool table;
    QString text;
  } cases[] = {
      {percent, false, "Size of folder (" + shown + ") is 3 bytes. \nThis folder is excluded from the Backup set."},
      {percent, true, "Size of folder (" + shown + ")  is 3 bytes. \nThis folder is excluded from the Backup set."},
      {folder_, false, "Size of folder (" + folder_ + ") is 4.6 KB."},
      {folder_, true, "Size of folder (" + folder_ + ")  is 4.6 KB "},
  };
  for (const auto& t : cases) {
    // Emptied for each case, so the count below shows that one call raises exactly one alert.
    alerts_.clear();
    sizes.showFolderSize(t.path, t.table);
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_EQ(alerts_.front(), t.text);
  }
}

TEST_F(Sizes, SideListTablesPanelsAndTheProgressWindow) {
  LocalBackupSet* set = start();
  // The side list is the main window's column table: one list, no second one.
  EXPECT_EQ(set->sideBar(), static_cast<QTableView*>(c_->mainWindow()->defaultBackupFilesTable()));
  auto* side = set->sideBarModel();
  // indexOf() gives -1 when the home folder is not listed, and the rows below are counted from
  // this one.
  const int home = int(set->sideBarPaths().indexOf(root_.homeFolder()));
  ASSERT_GE(home, 0);
  set->selectSideBarRow(home);
  const auto at = [&](int row, const char* column) { return side->index(row, side->columnOf(column)); };
  // The selected row has white text and the one after it black, so the colour follows the
  // selection.
  EXPECT_EQ(side->data(at(home, "dFilename"), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
  EXPECT_EQ(side->data(at(home + 1, "dFilename"), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
  EXPECT_EQ(side->data(at(home, "dFilename"), Qt::ToolTipRole).toString(), "home");
  EXPECT_TRUE(side->data(at(home, "dCheckbox"), Qt::CheckStateRole).isValid());  // a place with a check box
  EXPECT_FALSE(side->data(at(0, "dCheckbox"), Qt::CheckStateRole).isValid());    // a volume has none
  set->addSideBarFolders({data_ + "/Backups.backupdb"});
  // An added folder goes to the end of the list. This one is recognised by its name: the cell
  // shows a fixed title while the tool tip keeps the path.
  const int tm = int(set->sideBarPaths().size()) - 1;
  EXPECT_EQ(side->data(at(tm, "dFilename"), Qt::ToolTipRole).toString(), data_ + "/Backups.backupdb");
  EXPECT_EQ(side->data(at(tm, "dFilename")).toString(), "Time Machine backup");
  EXPECT_EQ(mainwindowtables::SideBarModel::imageName(root_.homeFolder() + "/Videos", root_.homeFolder()), "Movies");

  // The deletion sheet shows its indicator while selected rows leave the set.
  struct ShowSpy : QObject {
    // The sheet is shown and hidden again within one key press, so looking at it afterwards would
    // miss it. Counting its Show events proves that it appeared; returning false lets the events
    // go on as usual.
    int shown = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Show) ++shown;
      return false;
    }
  } spy;
  set->deletionSheet()->installEventFilter(&spy);
  set->backupSetTable()->selectRow(0);
  QTest::keyClick(set->backupSetTable(), Qt::Key_Delete);
  EXPECT_EQ(spy.shown, 1);
  EXPECT_FALSE(set->deletionSheet()->isVisible());
  // A QProgressBar whose minimum and maximum are both 0 shows the moving busy indicator, so a
  // maximum of 1 means that it has ended.
  EXPECT_EQ(set->deletionIndicator()->maximum(), 1);  // stopped
  // One of the three entries has left the set.
  EXPECT_EQ(set->backupSetPaths().size(), 2);

  // Two toggles of the details panel bring back the first layout and image.
  const bool hidden = c_->isTotalBackupSetHidden();
  const QImage image = c_->mainWindow()->backupSetDisclosureButton()->icon().pixmap(16).toImage();
  c_->toggleBackupSetDetails();
  EXPECT_NE(c_->isTotalBackupSetHidden(), hidden);
  c_->toggleBackupSetDetails();
  // The final layout is compared after a second on the test clock, once the events due by then
  // have run.
  platform::Clock::advance(1000);
  QCoreApplication::processEvents();
  EXPECT_EQ(c_->isTotalBackupSetHidden(), hidden);
  // isVisibleTo() tells whether the bar would be seen if the window were open, so the check does
  // not depend on the window being on screen.
  EXPECT_EQ(c_->mainWindow()->totalSizeBar()->isVisibleTo(c_->mainWindow()), !hidden);
  EXPECT_EQ(c_->mainWindow()->backupSetDisclosureButton()->icon().pixmap(16).toImage(), image);

  // The progress window: centred, or at its saved origin; titled per brand.
  QWidget progress;
  progress.resize(300, 100);
  // Without a saved origin the window is centred: half the screen less half of its own 300 by 100,
  // hence 150 and 50.
  platform::UserDefaults::standard().remove("BackupWindowPosition");
  progresswindow::setProgressWindowPosition(&progress, kUser, true);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(progress.pos(), QPoint(screen.width() / 2 - 150, screen.height() / 2 - 50));
  EXPECT_EQ(progress.windowTitle(), "bob: Diviviz era Zid progress");
  // The saved value is a rectangle written as text, origin first and then size; the window is
  // moved to 40, 60.
  platform::UserDefaults::standard().setValue("BackupWindowPosition", "{{40, 60}, {300, 100}}");
  progresswindow::setProgressWindowPosition(&progress, kUser, false);
  EXPECT_EQ(progress.pos(), QPoint(40, 60));
  EXPECT_EQ(progress.windowTitle(), "bob: Darudor oru Var progress");
  // This key is not part of the account's dictionary, so TearDown does not remove it.
  platform::UserDefaults::standard().remove("BackupWindowPosition");
}

TEST_F(Sizes, AMountedVolumeJoinsTheSideListAndLeavesIt) {
  LocalBackupSet* set = start();
  const QString volume = root_.path() + "/usb";
  // The volume is an ordinary folder in the state root; the list of mounted volumes set for
  // testing is what makes it one.
  QDir().mkpath(volume + "/photos");
  // The list is changed before the notification, so the new state is there when the set looks.
  LocalBackupSet::setMountedVolumesForTesting(QStringList{"/", volume});
  set->didMountUnmountNotification(volume);
  // The list may take up the change after the call has returned, so the test waits for it.
  ASSERT_TRUE(vztest::waitUntil([&] { return set->sideBarPaths().contains(volume); }));
  set->selectSideBarRow(int(set->sideBarPaths().indexOf(volume)));
  ASSERT_TRUE(set->treeData());
  EXPECT_EQ(set->treeData()->nodePath(), volume);

  // Unmounted while shown: it leaves the list and nothing stays selected.
  LocalBackupSet::setMountedVolumesForTesting(QStringList{"/"});
  set->didMountUnmountNotification(volume);
  ASSERT_TRUE(vztest::waitUntil([&] { return !set->sideBarPaths().contains(volume); }));
  // Row -1 means no selection: it does not move on to another entry.
  EXPECT_EQ(set->sideBarRow(), -1);
  // Ends the override, which is static and would otherwise stay for later tests.
  LocalBackupSet::setMountedVolumesForTesting(std::nullopt);
}

TEST_F(Sizes, InfoPopUpAndTheWayToTheExclusionSettings) {
  // Counts the requests to open the exclusion settings instead of opening a window.
  struct Settings : vztest::IdleSettingsWindows {
    int shown = 0;
    void showExclusionSettings() override { ++shown; }
  };
  LocalBackupSet* set = start();
  auto owned = std::make_unique<Settings>();
  // Kept to read the counter after the services have taken ownership.
  Settings* settings = owned.get();
  c_->services().settingsWindows = std::move(owned);
  ExclusionInfoPopup* popup = set->infoPopup();
  ASSERT_TRUE(popup);
  QTest::mouseClick(c_->mainWindow()->infoButton(), Qt::LeftButton);
  ASSERT_TRUE(popup->infoWindow());
  EXPECT_TRUE(popup->infoWindow()->isVisible());
  EXPECT_FALSE(popup->infoWindow()->hasArrow());
  EXPECT_EQ(popup->infoWindow()->side(), 9);
  EXPECT_DOUBLE_EQ(popup->infoWindow()->cornerRadius(), 10.0);
  // The same button closes the pop-up again, and infoWindow() is then null.
  QTest::mouseClick(c_->mainWindow()->infoButton(), Qt::LeftButton);
  EXPECT_FALSE(popup->infoWindow());

  // Opened once more, so that viewExcludedFiles() has a window to close before it leads to the
  // settings.
  popup->toggleInfoWindow();
  popup->viewExcludedFiles();
  EXPECT_FALSE(popup->infoWindow());
  EXPECT_EQ(settings->shown, 1);
}

TEST_F(Sizes, DroppedItemsAreSizedWithoutWhatIsExcluded) {
  // With this file the folder holds 4000 + 700 + 300 bytes, and only the first 4000 may be
  // counted.
  vztest::writeText(folder_ + "/.hidden", QString(300, 'h'));
  QVariantMap account;
  account.insert(pk::kUserExclusion, QVariantMap{{folder_ + "/inner", true}});
  platform::UserDefaults::standard().setValue(kUser, account);
  LocalBackupSet* set = start();
  BackupSetSizes& sizes = set->backupSetSizes();
  const QString extra = data_ + "/dropped";
  QDir().mkpath(extra);
  vztest::writeText(extra + "/d.txt", QString(250, 'd'));

  // Cancelled backups size nothing.
  c_->services().runs->runFlags().isBackupCancel = true;
  set->setDraggedPaths(true, {extra});
  sizes.spawnSizeCalculatorThreadForDraggedFolder(extra);
  // The path must have no entry at all, which differs from an entry of size 0.
  EXPECT_FALSE(set->sizeTable().contains(extra));
  c_->services().runs->runFlags().isBackupCancel = false;

  // The folder's own items only: its excluded subfolder and its hidden file are left out.
  set->setDraggedPaths(true, {file_, extra, folder_});
  // Each path is sized by its own call and the results come in later, so the test waits for the
  // sum: 1000 + 250 + 4000 = 5250.
  for (const QString& path : {file_, extra, folder_}) sizes.spawnSizeCalculatorThreadForDraggedFolder(path);
  ASSERT_TRUE(vztest::waitUntil([&] { return sizes.totalBackupSizeOfDraggedFiles() == 1000u + 250u + 4000u; }))
      << sizes.totalBackupSizeOfDraggedFiles();
  EXPECT_EQ(set->sizeTable().value(folder_).toULongLong(), 4000u);
}

TEST(MainWindowTables, SyncAlertAndVersionRows) {
  // The remote directory is global state read through KVUtility, so it is set before the model is
  // asked for its texts.
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  mainwindowtables::SyncAlertTableModel alert;
  const auto text = [&](int row) { return alert.objectValue("alertmessage", row).toString(); };
  // In the first three cases a fourth row tells the user what is still missing. Once the selection
  // is ready that row goes, and its text is empty.
  const struct {
    const char* name;
    mainwindowtables::SyncAlertTableModel::Selection selection;
    int rows;
    const char* last;
  } cases[] = {
      {"nothing selected", {{}, false, false, {}}, 4, "To proceed with sync operation, select folder in your"},
      {"no matching local folder", {{"/Docs"}, true, false, {}}, 4, "the folder structure/hierarchy should match"},
      {"no folder among the selection", {{"/a.txt"}, true, true, {}}, 4, "select folder(s) on your"},
      {"ready", {{"/Docs"}, true, true, {}}, 3, ""},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    alert.setSelection(t.selection);
    EXPECT_EQ(alert.rowCount(), t.rows);
    // Each string contains the empty one, so this proves nothing for the ready case; the isEmpty()
    // check below covers it. Row 3 may be asked for even when the model has only three rows.
    EXPECT_TRUE(text(3).contains(QString::fromLatin1(t.last)));
    if (!*t.last) {
      EXPECT_TRUE(text(3).isEmpty());
    }
  }
  // From here on the model still holds the last case's selection, the ready one.
  EXPECT_TRUE(text(0).isEmpty());
  EXPECT_FALSE(alert.objectValue("bullet", 0).isValid());
  EXPECT_TRUE(text(1).startsWith("Sync option syncs your"));
  EXPECT_EQ(alert.flags(alert.index(1, 1)) & Qt::ItemIsSelectable, Qt::NoItemFlags);
  // A height is given for row 3 too, although the ready state does not show it.
  EXPECT_EQ(QList<int>({alert.heightOfRow(0), alert.heightOfRow(1), alert.heightOfRow(2), alert.heightOfRow(3)}),
            QList<int>({20, 80, 55, 35}));

  mainwindowtables::VersionTableModel versions;
  VPVersion v;
  v.fileName = "a.txt";
  v.lmd = "01/Mar/26";
  v.version = "2";
  v.versionID = 77;
  versions.setVersions({v});
  EXPECT_EQ(versions.objectValue("fileName", 0).toString(), "a.txt");
  EXPECT_EQ(versions.objectValue("versionID", 0).toInt(), 77);
  // An unknown column and a row past the end both give an invalid value instead of failing.
  EXPECT_FALSE(versions.objectValue("nothing", 0).isValid());
  EXPECT_FALSE(versions.objectValue("fileName", 1).isValid());

  // The columns a person reads have titles.
  const auto title = [](const mainwindowtables::IdentifiedColumnsModel& model, const char* column) {
    // The title is found through the column's identifier, so the test does not depend on the order
    // of the columns.
    return model.headerData(model.columnOf(column), Qt::Horizontal).toString();
  };
  for (const char* column : {"LMD", "size", "version"}) EXPECT_FALSE(title(versions, column).isEmpty()) << column;
  // The model reads its rows through callbacks. The paths come back by reference, so the empty
  // list is static and outlives the call.
  mainwindowtables::BackupSetTableModel set({[]() -> const QStringList& {
                                               static const QStringList none;
                                               return none;
                                             },
                                             [](int) { return QString(); }, [](const QString&) { return false; }},
                                            nullptr);
  for (const char* column : {"backup set path", "backup set size", "backup set Modified Date"})
    EXPECT_FALSE(title(set, column).isEmpty()) << column;
}

TEST(RemoteFolderSize, ThroughTheStandInTool) {
  vztest::ScopedStateRoot root;
  vztest::StandinInstance service;
  ASSERT_TRUE(service.ok()) << service.error().toStdString();
  ASSERT_TRUE(
      service.createAccount({{"login", "sz"}, {"password", "pw1"}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}}));
  // Two files of 1500 and 500 bytes give the expected size "2000" and count "2".
  ASSERT_TRUE(service.seedFile("sz", "/Docs/a.txt", QByteArray(1500, 'a'), 1714558830));
  ASSERT_TRUE(service.seedFile("sz", "/Docs/b.txt", QByteArray(500, 'b'), 1714558830));
  session::Services services = vztest::idleServices();
  auto owned = std::make_unique<LocalBackupSet>();
  LocalBackupSet* set = owned.get();
  services.backupSet = std::move(owned);
  ZedividivoRidController* c = ZedividivoRidController::init(std::move(services));
  // The name and password must be those of the account created above, or the service could not
  // match the request to it.
  c->account().setCurrentVudizuvUserName("sz");
  c->account().setCurrentTransferLogin("sz");
  c->account().setCurrentDerivudUserPassword("pw1");
  c->account().setCurrentDerivudServer("127.0.0.1");
  c->setTavUserStatus(true, false);
  const QString userFolder = c->pathForApplicationFile(appfile::UserFolder);

  // The size text also carries failures: "-2" for an account under maintenance and "-1" for
  // another error, both with an empty count. The cases run in order against the same service, so a
  // state set by one lasts into the next.
  const struct {
    const char* name;
    QJsonObject setup;
    QString size, count;
  } cases[] = {
      {"size and count", {}, "2000", "2"},
      {"maintenance", QJsonObject{{"login", "sz"}, {"state", "M"}}, "-2", ""},
      {"another error", QJsonObject{{"target", "transfer"}, {"action", "error:protocol-mismatch"}}, "-1", ""},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    if (t.setup.contains("login")) {
      ASSERT_TRUE(service.updateAccount(t.setup));
    }
    if (t.setup.contains("target")) {
      // Clears the maintenance state left by the case before; otherwise that state could hide the
      // error to be tested here.
      ASSERT_TRUE(service.updateAccount({{"login", "sz"}, {"state", ""}}));
      ASSERT_TRUE(service.addFault(t.setup));
    }
    // Declared inside the loop, so a result from the case before cannot pass for this one's.
    QString size, count;
    c->services().backupSet->getRemoteFolderSize(size, count, "/Docs");
    EXPECT_EQ(size, t.size);
    EXPECT_EQ(count, t.count);
    // No key copy is left behind.
    const QStringList left = QDir(userFolder).entryList({"*_k.txt"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();
  }
  (void)set;
  // The controller goes while the service and the state root still exist; both are locals
  // destroyed at the end of the test.
  ZedividivoRidController::destroyForTesting();
}
