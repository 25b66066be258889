// The local tree and the backup set, driven through the real main window over a fixture home:
// listing rules, tick propagation and its records, the set kept minimal, and the two files as the
// daemon reads them.
#include "app/local/LocalBackupSet.h"
#include "IdleServices.h"
#include "TestSupport.h"
#include "app/local/LocalChecklistWriter.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/OutlineValues.h"
#include "app/views/TreeNode.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/FileNames.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "widgets/KVOutlineView.h"
#include "widgets/KVTableView.h"
#include "widgets/OutlineViewExtensions.h"
#include "widgets/VPTimeMachineController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace fn = platform::filenames;

namespace {

const QByteArray kOddName("odd\xff\xfe name.txt");

struct Recorder {
  QStringList calls;
};

struct SchedulesDouble : vztest::IdleSchedulesWindow {
  explicit SchedulesDouble(Recorder* r) : rec(r) {}
  void createScheduleForDefaultBackupSet() override { rec->calls << "schedule"; }
  Recorder* rec;
};
struct LocalDatabaseDouble : vztest::IdleLocalDatabase {
  explicit LocalDatabaseDouble(Recorder* r) : rec(r) {}
  void initializeListing() override { rec->calls << "listing"; }
  Recorder* rec;
};

void makeFile(const QString& path, const QByteArray& content = "x") {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

class LocalTree : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      requests_ << r.text;
      return platform::kAlertFirstButtonReturn;
    });
    h_ = root_.homeFolder();
    for (const char* folder :
         {"Desktop", "Downloads", "Music", "Pictures", "Videos", "Zeta", "alpha", "Documents/photos",
          "Documents/photos-old", "Documents/Backups.backupdb/Mac", ".dotdir", "Backups.backupdb"})
      QDir().mkpath(h_ + "/" + folder);
    for (const char* file : {"b.txt", "A.txt", ".dotfile", "Documents/a.txt", "Documents/.hidden.txt",
                             "Documents/photos/p1.jpg", "Documents/photos/p2.jpg", "Documents/photos-old/o.jpg",
                             "Documents/with blank 'q' \"dq\" $(x).txt", ".dotdir/f"})
      makeFile(h_ + "/" + file);
    const QByteArray odd = QFile::encodeName(h_ + "/Documents/") + kOddName;
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A path of about 4,000 bytes.
    QString deep = h_ + "/Documents/deep";
    while (deep.toUtf8().size() + 201 + 8 <= 4000) deep += "/" + QString(200, QChar('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    makeFile(deep + "/end.txt");
    makeFile(deep + "/other.txt");
    deepFile_ = deep + "/end.txt";
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    // Qt's folder removal does not see this name.
    ::unlink(QByteArray(QFile::encodeName(h_ + "/Documents/") + kOddName).constData());
    platform::setAlertResponder({});
    platform::UserDefaults::standard().remove(LocalBackupSet::kShowHiddenFilesKey);
    LocalBackupSet::setMountedVolumesForTesting(std::nullopt);
    resetStringTableForTesting();
  }

  // The controller with the real local side, signed in as `user`; unless `firstLogin`, the
  // account has signed in on this computer before.
  LocalBackupSet* start(const QString& user = "tree.user", bool firstLogin = false) {
    if (!firstLogin) vztest::writeText(appfile::pathForApplicationFile(appfile::LoginCheckFilePath, user), "0");
    session::Services services = vztest::idleServices();
    auto owned = std::make_unique<LocalBackupSet>();
    LocalBackupSet* set = owned.get();
    started_ = set;
    services.backupSet = std::move(owned);
    services.schedules = std::make_unique<SchedulesDouble>(&rec_);
    services.localDatabase = std::make_unique<LocalDatabaseDouble>(&rec_);
    c_ = ZedividivoRidController::init(std::move(services));
    c_->setExitHandler([](int) {});
    c_->awakeFromNib();
    c_->account().setCurrentVudizuvUserName(user);
    c_->account().setCurrentTransferLogin(user);
    c_->onLoginSuccess();
    return set;
  }
  void selectSideBar(LocalBackupSet* set, const QString& path) {
    const qsizetype row = set->sideBarPaths().indexOf(path);
    ASSERT_GE(row, 0) << path.toStdString();
    set->selectSideBarRow(int(row));
  }
  QModelIndex rowOf(LocalBackupSet* set, const QString& path) {
    for (const QModelIndex& index : widgets::getAllOutlineViewItems(set->outlineView())) {
      SimpleTreeNode* node = set->model()->nodeForIndex(index);
      if (node->nodePath() == path) return index;
    }
    return {};
  }
  QStringList shownNames(LocalBackupSet* set, const QString& parent) {
    QStringList names;
    SimpleTreeNode* node = parent.isEmpty() ? set->treeData() : set->loadedNodeWithPath(parent);
    for (int i = 0; node && i < node->numberOfChildren(); ++i) names << node->child(i)->data()->name();
    return names;
  }
  void expand(LocalBackupSet* set, const QString& path) {
    const QModelIndex index = rowOf(set, path);
    ASSERT_TRUE(index.isValid()) << path.toStdString();
    set->outlineView()->expand(index);
  }
  // Clicks the row's tick box with the mouse.
  void clickTick(LocalBackupSet* set, const QString& path) {
    const QModelIndex row = rowOf(set, path);
    ASSERT_TRUE(row.isValid()) << path.toStdString();
    KVOutlineView* view = set->outlineView();
    const QModelIndex tick = row.siblingAtColumn(LocalTreeModel::TickColumn);
    view->scrollTo(tick);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(tick);
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
  }
  int state(LocalBackupSet* set, const QString& path) {
    return set->model()->data(rowOf(set, path).siblingAtColumn(0), Qt::CheckStateRole).toInt() == Qt::Checked     ? 1
           : set->model()->data(rowOf(set, path).siblingAtColumn(0), Qt::CheckStateRole).toInt() == Qt::Unchecked ? 0
                                                                                                                  : -1;
  }
  QStringList savedSet() {
    return platform::plist::readFile(c_->pathForApplicationFile(appfile::BackupsetPath)).toStringList();
  }
  // The check list is written on a thread of its own: read once it is written.
  QVariantMap savedCheckList() {
    started_->waitForSavedCheckList();
    return platform::plist::readDictionary(c_->pathForApplicationFile(appfile::NodeChecklistPath));
  }

  vztest::ScopedStateRoot root_;
  QString h_;
  QString deepFile_;
  Recorder rec_;
  QStringList requests_;
  ZedividivoRidController* c_ = nullptr;
  LocalBackupSet* started_ = nullptr;
};

}  // namespace

TEST_F(LocalTree, ListingOrderAndHiddenNamesAtEveryLevel) {
  LocalBackupSet* set = start();
  // The outline's headers as shown: the tick column's is U+2A00, as the remote outline's.
  QAbstractItemModel* shown = set->outlineView()->model();
  EXPECT_EQ(shown->headerData(0, Qt::Horizontal).toString(), QString(QChar(0x2A00)));
  EXPECT_EQ(shown->headerData(1, Qt::Horizontal).toString(), "Name");
  selectSideBar(set, h_);
  // Folders first, each group case-insensitively; dot names and "Backups.backupdb" left out.
  EXPECT_EQ(shownNames(set, {}), QStringList({"alpha", "Desktop", "Documents", "Downloads", "Music", "Pictures",
                                              "Videos", "Zeta", "A.txt", "b.txt"}));
  expand(set, h_ + "/Documents");
  const QStringList docs = shownNames(set, h_ + "/Documents");
  EXPECT_TRUE(docs.contains("Backups.backupdb"));  // shown below the top level
  EXPECT_FALSE(docs.contains(".hidden.txt"));
  EXPECT_TRUE(docs.contains("with blank 'q' \"dq\" $(x).txt"));
  EXPECT_TRUE(docs.contains(fn::toText(kOddName)));
  EXPECT_EQ(docs.indexOf("photos") < docs.indexOf("a.txt"), true);

  platform::UserDefaults::standard().setValue(LocalBackupSet::kShowHiddenFilesKey, true);
  selectSideBar(set, h_ + "/Desktop");
  selectSideBar(set, h_);
  const QStringList top = shownNames(set, {});
  EXPECT_TRUE(top.contains(".dotfile"));
  EXPECT_FALSE(top.contains(".dotdir"));  // a dot-named folder never at the top level
  EXPECT_FALSE(top.contains("Backups.backupdb"));
  expand(set, h_ + "/Documents");
  EXPECT_TRUE(shownNames(set, h_ + "/Documents").contains(".hidden.txt"));
}

TEST_F(LocalTree, TicksPropagateAndAreRecorded) {
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  clickTick(set, h_ + "/Documents");
  EXPECT_EQ(set->backupSetPaths(), QStringList({h_ + "/Documents"}));
  EXPECT_EQ(state(set, h_ + "/Documents"), 1);

  // Expanding a ticked folder ticks and records every child.
  expand(set, h_ + "/Documents");
  EXPECT_EQ(state(set, h_ + "/Documents/photos"), 1);
  EXPECT_EQ(set->checkList().value(h_ + "/Documents/photos"), "1");

  // Unticking one of two children leaves the parent partly ticked, both make it 0 up to the root.
  expand(set, h_ + "/Documents/photos");
  clickTick(set, h_ + "/Documents/photos/p1.jpg");
  EXPECT_EQ(state(set, h_ + "/Documents/photos"), -1);
  EXPECT_EQ(set->checkList().value(h_ + "/Documents/photos"), "-1");
  EXPECT_EQ(state(set, h_ + "/Documents"), -1);
  clickTick(set, h_ + "/Documents/photos/p2.jpg");
  EXPECT_EQ(state(set, h_ + "/Documents/photos"), 0);

  // A click on a partly ticked box ticks it and its loaded descendants.
  ASSERT_EQ(state(set, h_ + "/Documents"), -1);
  clickTick(set, h_ + "/Documents");
  EXPECT_EQ(state(set, h_ + "/Documents"), 1);
  EXPECT_EQ(state(set, h_ + "/Documents/photos/p2.jpg"), 1);
  EXPECT_EQ(set->backupSetPaths(), QStringList({h_ + "/Documents"}));

  clickTick(set, h_ + "/Documents");
  EXPECT_EQ(state(set, h_ + "/Documents/photos/p1.jpg"), 0);
  EXPECT_EQ(set->checkList().value(h_), "0");
  EXPECT_TRUE(set->backupSetPaths().isEmpty());

  // Expanding an unticked folder records 0; a partly ticked one gives recorded states.
  expand(set, h_ + "/Zeta");
  expand(set, h_ + "/Music");
  clickTick(set, h_ + "/Documents/photos");
  expand(set, h_ + "/Documents/photos-old");
  EXPECT_EQ(state(set, h_ + "/Documents/photos-old/o.jpg"), 0);
  EXPECT_EQ(set->checkList().value(h_ + "/Documents/photos-old/o.jpg"), "0");
  EXPECT_EQ(set->backupSetPaths(), QStringList({h_ + "/Documents/photos"}));

  // A side-bar change rebuilds the tree with the same ticks.
  selectSideBar(set, h_ + "/Desktop");
  selectSideBar(set, h_);
  EXPECT_EQ(state(set, h_ + "/Documents"), -1);
  expand(set, h_ + "/Documents");
  EXPECT_EQ(state(set, h_ + "/Documents/photos"), 1);
  EXPECT_EQ(state(set, h_ + "/Documents/photos-old"), 0);
}

TEST_F(LocalTree, SetFoldsSplitsAndLeavesSiblingsWithSharedPrefixes) {
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  expand(set, h_ + "/Documents");
  expand(set, h_ + "/Documents/photos");
  clickTick(set, h_ + "/Documents/photos/p1.jpg");
  clickTick(set, h_ + "/Documents/photos/p2.jpg");
  // Every child ticked: they fold into the folder.
  EXPECT_EQ(set->backupSetPaths(), QStringList({h_ + "/Documents/photos"}));
  clickTick(set, h_ + "/Documents/photos-old");
  EXPECT_EQ(set->backupSetPaths(), QStringList({h_ + "/Documents/photos", h_ + "/Documents/photos-old"}));
  clickTick(set, h_ + "/Documents/photos");
  EXPECT_EQ(set->backupSetPaths(), QStringList({h_ + "/Documents/photos-old"}));

  // Unticked before, then the home ticked and a file inside it unticked: the home splits down to
  // the file's folder, without dot names, "Backups.backupdb" or what was unticked before.
  clickTick(set, h_ + "/Documents/photos-old");
  clickTick(set, h_ + "/Zeta");
  clickTick(set, h_ + "/Zeta");  // Zeta now recorded 0
  set->selectSideBarRow(int(set->sideBarPaths().indexOf(h_)));
  SimpleTreeNode* rootNode = set->treeData();
  ASSERT_TRUE(rootNode);
  // Tick everything at the top: they fold into the home.
  for (const QString& name : shownNames(set, {})) clickTick(set, h_ + "/" + name);
  ASSERT_EQ(set->backupSetPaths(), QStringList({h_}));
  expand(set, h_ + "/Documents");
  clickTick(set, h_ + "/Documents/a.txt");
  const QStringList s = set->backupSetPaths();
  EXPECT_FALSE(s.contains(h_));
  EXPECT_FALSE(s.contains(h_ + "/Documents"));
  EXPECT_FALSE(s.contains(h_ + "/Documents/a.txt"));
  EXPECT_TRUE(s.contains(h_ + "/Documents/photos"));
  EXPECT_TRUE(s.contains(h_ + "/Documents/photos-old"));
  EXPECT_TRUE(s.contains(h_ + "/Documents/" + fn::toText(kOddName)));
  EXPECT_TRUE(s.contains(h_ + "/Music"));
  for (const QString& p : s) {
    EXPECT_FALSE(p.contains("/.")) << p.toStdString();
    EXPECT_FALSE(p.endsWith("Backups.backupdb")) << p.toStdString();
  }
  EXPECT_EQ(set->checkList().value(h_ + "/Documents/a.txt"), "0");
  EXPECT_EQ(state(set, h_ + "/Documents"), -1);
}

TEST_F(LocalTree, TimeMachineTickShowsTheNoticeAndStays) {
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  expand(set, h_ + "/Documents");
  clickTick(set, h_ + "/Documents/Backups.backupdb");
  ASSERT_TRUE(VPTimeMachineController::sharedController());
  EXPECT_EQ(set->backupSetPaths(), QStringList({h_ + "/Documents/Backups.backupdb"}));
}

TEST_F(LocalTree, FilesHoldEveryNameAsItsBytes) {
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  expand(set, h_ + "/Documents");
  clickTick(set, h_ + "/Documents/" + fn::toText(kOddName));
  clickTick(set, h_ + "/Documents/with blank 'q' \"dq\" $(x).txt");
  // The deep path: expand down to its file and tick it.
  QString path = h_ + "/Documents/deep";
  while (path != QFileInfo(deepFile_).path()) {
    expand(set, path);
    path += "/" + QString(200, QChar('d'));
  }
  expand(set, path);
  clickTick(set, deepFile_);

  const QString setFile = c_->pathForApplicationFile(appfile::BackupsetPath);
  const QString checkFile = c_->pathForApplicationFile(appfile::NodeChecklistPath);
  set->waitForSavedCheckList();
  EXPECT_EQ(vztest::modeOf(setFile), 0600);
  EXPECT_EQ(vztest::modeOf(checkFile), 0600);
  // python3's plistlib reads both files; names go back to bytes through the escape block.
  const char* script = R"(
import json, plistlib, sys
def raw(s):
    out = bytearray()
    for ch in s:
        cp = ord(ch)
        out += bytes([cp - 0xF700]) if 0xF700 <= cp <= 0xF7FF else ch.encode('utf-8')
    return bytes(out).hex()
paths = plistlib.load(open(sys.argv[1], 'rb'))
checks = plistlib.load(open(sys.argv[2], 'rb'))
assert isinstance(paths, list) and isinstance(checks, dict)
assert all(v in ('1', '0', '-1') for v in checks.values())
print(json.dumps({'set': [raw(p) for p in paths], 'keys': [raw(k) for k in checks]}))
)";
  QProcess python;
  python.start("python3", {"-c", script, setFile, checkFile});
  ASSERT_TRUE(python.waitForFinished(vztest::kRunBoundMs));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  QList<QByteArray> setBytes;
  for (const QJsonValue& v : out["set"].toArray()) setBytes << QByteArray::fromHex(v.toString().toLatin1());
  const QByteArray docs = QFile::encodeName(h_ + "/Documents/");
  EXPECT_TRUE(setBytes.contains(docs + kOddName));
  EXPECT_TRUE(setBytes.contains(docs + "with blank 'q' \"dq\" $(x).txt"));
  EXPECT_TRUE(setBytes.contains(QFile::encodeName(deepFile_)));
  EXPECT_EQ(setBytes.size(), 3);
  QList<QByteArray> keys;
  for (const QJsonValue& v : out["keys"].toArray()) keys << QByteArray::fromHex(v.toString().toLatin1());
  EXPECT_TRUE(keys.contains(docs + kOddName));
}

TEST_F(LocalTree, FirstLoginDefaultsMarkersAndLoggedInList) {
  // A check list that records "-1" for a default path leaves it out.
  const QString user = "bob";
  {
    session::Services services = vztest::idleServices();
    ZedividivoRidController* probe = ZedividivoRidController::init(std::move(services));
    probe->account().setCurrentVudizuvUserName(user);
    probe->account().setCurrentTransferLogin(user);
    platform::plist::writeFile(probe->pathForApplicationFile(appfile::NodeChecklistPath),
                               QVariantMap{{h_ + "/Music", "-1"}});
    vztest::writeText(probe->pathForApplicationFile(appfile::LoggedInUserNamesListPath), "bobby");
    ZedividivoRidController::destroyForTesting();
  }
  // What the panes behind the notice show while it is open: the set's rows and the side bar's ticks.
  QStringList rowsBehindNotice;
  QVariant desktopTickBehindNotice;
  platform::setAlertResponder([&](const platform::AlertRequest& r) {
    requests_ << r.text;
    if (!started_) return platform::kAlertFirstButtonReturn;
    rowsBehindNotice = started_->backupSetPaths();
    const auto* bar = started_->sideBarModel();
    const int row = int(started_->sideBarPaths().indexOf(h_ + "/Desktop"));
    for (int column = 0; bar && row >= 0 && column < bar->columnCount(); ++column) {
      const QVariant tick = bar->data(bar->index(row, column), Qt::CheckStateRole);
      if (tick.isValid()) desktopTickBehindNotice = tick;
    }
    return platform::kAlertFirstButtonReturn;
  });
  LocalBackupSet* set = start(user, true);
  EXPECT_EQ(set->backupSetPaths(),
            QStringList({h_ + "/Desktop", h_ + "/Documents", h_ + "/Downloads", h_ + "/Pictures", h_ + "/Videos"}));
  EXPECT_EQ(rowsBehindNotice, set->backupSetPaths());
  EXPECT_EQ(desktopTickBehindNotice.toInt(), int(Qt::Checked));
  EXPECT_EQ(savedSet(), set->backupSetPaths());
  EXPECT_EQ(vztest::readText(c_->pathForApplicationFile(appfile::LoginCheckFilePath)), "0");
  EXPECT_EQ(vztest::readText(c_->pathForApplicationFile(appfile::LoggedInUserNamesListPath)), "bobby\nbob");
  EXPECT_TRUE(rec_.calls.contains("schedule"));
  EXPECT_TRUE(rec_.calls.contains("listing"));
  EXPECT_TRUE(requests_.contains(localizedString(QString::fromLatin1(LocalBackupSet::kFirstLoginNotice))));
  ZedividivoRidController::destroyForTesting();

  // Not a first login any more: nothing is added, the list stays as it is.
  rec_.calls.clear();
  requests_.clear();
  LocalBackupSet* again = start(user, true);
  EXPECT_EQ(again->backupSetPaths().size(), 5);
  EXPECT_FALSE(rec_.calls.contains("schedule"));
  EXPECT_FALSE(requests_.contains(localizedString(QString::fromLatin1(LocalBackupSet::kFirstLoginNotice))));
  EXPECT_EQ(vztest::readText(c_->pathForApplicationFile(appfile::LoggedInUserNamesListPath)), "bobby\nbob");
}

TEST_F(LocalTree, FirstLoginTicksOnlyTheUsualFoldersThatExist) {
  // No Downloads and no Videos here: ticked, they would make every run end with an error.
  ASSERT_TRUE(QDir(h_ + "/Downloads").removeRecursively());
  ASSERT_TRUE(QDir(h_ + "/Videos").removeRecursively());
  LocalBackupSet* set = start("carol", true);
  EXPECT_EQ(set->backupSetPaths(), QStringList({h_ + "/Desktop", h_ + "/Documents", h_ + "/Music", h_ + "/Pictures"}));
  EXPECT_TRUE(requests_.contains("Your Desktop, Documents, Music and Pictures folders have been selected for backup, "
                                 "and a daily backup has been scheduled for them."))
      << requests_.join('\n').toStdString();
}

TEST(FirstLoginNotice, NamesTheFoldersTicked) {
  const struct {
    QStringList folders;
    QString notice;
  } cases[] = {
      {{"/h/Desktop", "/h/Documents", "/h/Downloads", "/h/Music", "/h/Pictures", "/h/Videos"},
       QString::fromLatin1(LocalBackupSet::kFirstLoginNotice)},
      {{"/h/Documents"},
       "Your Documents folder has been selected for backup, and a daily backup has been scheduled for it."},
      {{"/h/Music", "/h/Videos"},
       "Your Music and Videos folders have been selected for backup, and a daily backup has been scheduled for them."},
      {{}, QString::fromLatin1(LocalBackupSet::kFirstLoginNoticeNoFolders)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocalBackupSet::firstLoginNotice(c.folders), c.notice) << c.folders.join(',').toStdString();
}

TEST_F(LocalTree, SavingRulesAndEmptySetAfterLogOut) {
  LocalBackupSet* set = start();
  EXPECT_TRUE(set->saveBackupSetAnswer());  // nothing changed
  selectSideBar(set, h_);
  clickTick(set, h_ + "/Zeta");
  clickTick(set, h_ + "/Zeta");
  EXPECT_TRUE(savedSet().isEmpty());
  set->setModified();
  EXPECT_FALSE(set->saveBackupSetAnswer());  // an empty set: nothing to back up

  clickTick(set, h_ + "/Zeta");
  ASSERT_EQ(savedSet(), QStringList({h_ + "/Zeta"}));
  // Log-out empties the lists in memory; the files keep the account's set.
  c_->onDisconnect();
  set->setModified();
  EXPECT_TRUE(set->saveBackupSetAnswer());
  EXPECT_EQ(savedSet(), QStringList({h_ + "/Zeta"}));
  EXPECT_FALSE(savedCheckList().isEmpty());
}

// A backup-set file that holds no list of paths is kept aside and the user is told, on the screen
// and in the session log; the next tick writes a new set beside it, never over it. The file
// damaged again while signed in (the agent's change notice reads it anew) is kept beside the first.
TEST_F(LocalTree, DamagedSetFileIsKeptAsideAndTold) {
  const QString user = "tree.user";
  const QString setFile = appfile::pathForApplicationFile(appfile::BackupsetPath, user);
  vztest::writeText(setFile, "<plist><array><string>/half");
  LocalBackupSet* set = start(user);
  EXPECT_TRUE(set->backupSetPaths().isEmpty());
  EXPECT_FALSE(QFile::exists(setFile));
  EXPECT_EQ(vztest::readText(setFile + ".corrupt"), "<plist><array><string>/half");
  const QString told =
      QStringLiteral("The Backup set file could not be read. It was kept as '%1.corrupt'. Select the items of "
                     "the Backup set again.")
          .arg(setFile);
  EXPECT_EQ(requests_.count(told), 1) << requests_.join('\n').toStdString();
  EXPECT_TRUE(vztest::readText(c_->pathForApplicationFile(appfile::InteractiveSessionLog)).contains(told));

  selectSideBar(set, h_);
  clickTick(set, h_ + "/Zeta");
  EXPECT_EQ(savedSet(), QStringList({h_ + "/Zeta"}));
  EXPECT_EQ(vztest::readText(setFile + ".corrupt"), "<plist><array><string>/half");

  vztest::writeText(setFile, "not a list");
  set->updateBackupSetFromWeb();
  EXPECT_EQ(vztest::readText(setFile + ".corrupt.1"), "not a list");
  EXPECT_EQ(vztest::readText(setFile + ".corrupt"), "<plist><array><string>/half");
  EXPECT_EQ(
      requests_.count(QStringLiteral("The Backup set file could not be read. It was kept as '%1.corrupt.1'. Select the "
                                     "items of the Backup set again.")
                          .arg(setFile)),
      1);
}

// A folder where the backup-set file belongs cannot be read nor kept aside: the screen and the
// session log say so and name it, and the log holds no "(null)" line, flushed or not.
TEST_F(LocalTree, AFolderWhereTheSetFileBelongsIsToldAsSuch) {
  const QString user = "tree.user";
  const QString setFile = appfile::pathForApplicationFile(appfile::BackupsetPath, user);
  ASSERT_TRUE(QDir().mkpath(setFile + "/inner"));
  start(user);
  const QStringList told = requests_.filter("The Backup set file could not be read.");
  ASSERT_EQ(told.size(), 1) << requests_.join('\n').toStdString();
  EXPECT_TRUE(told[0].contains(" It could not be kept aside (")) << told[0].toStdString();
  EXPECT_TRUE(told[0].contains("): until '" + setFile + "' is moved away, changes to the Backup set cannot be saved."))
      << told[0].toStdString();
  KVBackupProgressLogger::progressLogger().logDerivudSession(QString(), true);  // forces the buffer out
  const QString log = vztest::readText(c_->pathForApplicationFile(appfile::InteractiveSessionLog));
  EXPECT_TRUE(log.contains(told[0])) << log.toStdString();
  EXPECT_FALSE(log.contains("(null)")) << log.toStdString();
  EXPECT_TRUE(QFileInfo(setFile).isDir());
}

TEST_F(LocalTree, TableDeletionKeepsExpandedRowsAndAllRowsEmptyBothFiles) {
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  expand(set, h_ + "/Documents");
  expand(set, h_ + "/Documents/photos");
  clickTick(set, h_ + "/Documents/photos-old");
  clickTick(set, h_ + "/Music");
  clickTick(set, h_ + "/Documents/photos/p1.jpg");
  ASSERT_EQ(set->backupSetPaths().size(), 3);

  // One row through the Delete key.
  KVTableView* table = set->backupSetTable();
  const int row = int(set->backupSetPaths().indexOf(h_ + "/Music"));
  table->selectRow(row);
  QTest::keyClick(table, Qt::Key_Delete);
  EXPECT_FALSE(set->backupSetPaths().contains(h_ + "/Music"));
  EXPECT_EQ(savedSet().size(), 2);
  EXPECT_TRUE(set->outlineView()->isExpanded(rowOf(set, h_ + "/Documents")));
  EXPECT_TRUE(set->outlineView()->isExpanded(rowOf(set, h_ + "/Documents/photos")));
  EXPECT_EQ(state(set, h_ + "/Music"), 0);

  // Every row: both files empty.
  table->selectAll();
  QTest::keyClick(table, Qt::Key_Delete);
  EXPECT_TRUE(set->backupSetPaths().isEmpty());
  EXPECT_TRUE(savedSet().isEmpty());
  EXPECT_TRUE(savedCheckList().isEmpty());
  EXPECT_TRUE(set->outlineView()->isExpanded(rowOf(set, h_ + "/Documents")));
  EXPECT_EQ(state(set, h_ + "/Documents/photos-old"), 0);
}

TEST_F(LocalTree, FoldersOfManyNamesAreMadeOffTheMainThread) {
  // Two rows at a time, so that the level is shown in several slices.
  LocalBackupSet::setBackgroundLevelThresholdForTesting(3, 2);
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  clickTick(set, h_ + "/Documents");
  expand(set, h_ + "/Documents");
  // The row is open at once; its level follows when it is made, and is being made until its
  // last slice is shown.
  EXPECT_TRUE(set->isMakingLevel(h_ + "/Documents"));
  ASSERT_TRUE(vztest::waitUntil([&] { return !set->isMakingLevel(h_ + "/Documents"); }));
  const QStringList sliced = shownNames(set, h_ + "/Documents");
  EXPECT_GT(sliced.size(), 4);
  EXPECT_TRUE(sliced.contains(fn::toText(kOddName)));
  EXPECT_EQ(state(set, h_ + "/Documents/photos"), 1);
  EXPECT_EQ(set->checkList().value(h_ + "/Documents/photos"), "1");

  // A rebuild while a level is being made drops it.
  expand(set, h_ + "/Documents/photos-old");  // one name: made at once
  EXPECT_FALSE(set->isMakingLevel(h_ + "/Documents/photos-old"));
  selectSideBar(set, h_ + "/Desktop");
  selectSideBar(set, h_);
  expand(set, h_ + "/Documents");
  selectSideBar(set, h_ + "/Desktop");
  ASSERT_TRUE(vztest::waitUntil([&] { return !set->isMakingLevel(h_ + "/Documents"); }));
  EXPECT_EQ(set->treeData()->nodePath(), h_ + "/Desktop");

  // The slices make up the level a folder of few names gets at once, row for row.
  LocalBackupSet::setBackgroundLevelThresholdForTesting(5000);
  selectSideBar(set, h_);
  expand(set, h_ + "/Documents");
  EXPECT_FALSE(set->isMakingLevel(h_ + "/Documents"));
  EXPECT_EQ(shownNames(set, h_ + "/Documents"), sliced);
  EXPECT_EQ(state(set, h_ + "/Documents/photos"), 1);
}

// ---- The tree model alone ----

TEST(TreeNodeModel, ChildrenCoverAndRemoteOrder) {
  SimpleTreeNode root(SimpleNodeData::groupDataWithName("/r"));
  TreeNode* a = root.insertChild(std::make_unique<SimpleTreeNode>(SimpleNodeData::groupDataWithName("a")), 0);
  TreeNode* b = root.insertChild(std::make_unique<SimpleTreeNode>(SimpleNodeData::leafDataWithName("b")), 1);
  TreeNode* a1 = a->insertChild(std::make_unique<SimpleTreeNode>(SimpleNodeData::leafDataWithName("a1")), 0);
  TreeNode* a2 = a->insertChild(std::make_unique<SimpleTreeNode>(SimpleNodeData::leafDataWithName("a2")), 1);
  const std::vector<TreeNode*> before = root.children();
  root.insertChild(std::make_unique<SimpleTreeNode>(SimpleNodeData::leafDataWithName("c")), 2);
  EXPECT_EQ(before.size(), 2u);  // a snapshot
  SimpleTreeNode stranger;
  root.removeChild(&stranger);
  EXPECT_EQ(root.numberOfChildren(), 3);
  EXPECT_EQ(TreeNode::minimumNodeCoverFromNodesInArray({a1, a, a2}), std::vector<TreeNode*>({a}));
  EXPECT_EQ(TreeNode::minimumNodeCoverFromNodesInArray({b, a1}), std::vector<TreeNode*>({b, a1}));
  EXPECT_TRUE(a1->isDescendantOfNode(&root));
  EXPECT_EQ(a1->nodeParent(), a);

  KVUtility::setRemoteDirectoryState("directory", "/plain");
  KVUtility::setRemoteDirectoryState("directory", "/BackUp_nightly.1");
  KVUtility::setRemoteDirectoryState("directory", "/home_MAC");
  QVariantList entries{QVariantMap{{"filePath", "plain"}}, QVariantMap{{"filePath", "file.txt"}},
                       QVariantMap{{"filePath", "home_MAC"}}, QVariantMap{{"filePath", "BackUp_nightly.1"}}};
  const std::unique_ptr<SimpleTreeNode> remote = SimpleTreeNode::treeFromRemotePath("/", entries);
  QStringList names;
  for (TreeNode* n : remote->children()) names << static_cast<SimpleTreeNode*>(n)->data()->name();
  EXPECT_EQ(names, QStringList({"BackUp_nightly.1", "home_MAC", "plain", "file.txt"}));
  EXPECT_TRUE(static_cast<SimpleTreeNode*>(remote->lastChild())->data()->isLeaf());
}

TEST_F(LocalTree, ARowsSizeAndDateFollowItsFileAfterAMoment) {
  // A row's size and date are read once and kept for a moment, not read at every paint: a file
  // that changes shows its new size and date at a paint after that.
  makeFile(h_ + "/Music/song.mp3", "x");
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  expand(set, h_ + "/Music");
  LocalTreeModel* model = set->model();
  const QModelIndex row = rowOf(set, h_ + "/Music/song.mp3");
  ASSERT_TRUE(row.isValid());
  const auto shown = [&](int column) { return model->data(row.siblingAtColumn(column), Qt::DisplayRole).toString(); };
  const QString size = shown(LocalTreeModel::SizeColumn);
  const QString date = shown(LocalTreeModel::ModifiedDateColumn);
  EXPECT_FALSE(size.isEmpty());
  EXPECT_FALSE(date.isEmpty());
  makeFile(h_ + "/Music/song.mp3", QByteArray(5 << 20, 'x'));
  QFile file(h_ + "/Music/song.mp3");
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addYears(-3), QFileDevice::FileModificationTime));
  file.close();
  EXPECT_TRUE(vztest::waitUntil([&] { return shown(LocalTreeModel::SizeColumn) != size; }))
      << shown(LocalTreeModel::SizeColumn).toStdString();
  EXPECT_NE(shown(LocalTreeModel::ModifiedDateColumn), date);
}

TEST_F(LocalTree, OpenedFoldersAreLaidOutInPlaceAndStayAsTheUserLeftThem) {
  for (const char* folder : {"Music", "Pictures"})
    for (int i = 0; i < 5; ++i) makeFile(h_ + "/" + folder + "/f" + QString::number(i) + ".txt");
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  KVOutlineView* view = set->outlineView();
  LocalTreeModel* model = set->model();
  view->window()->show();
  const auto path = [&](const QModelIndex& index) { return model->nodeForIndex(index)->nodePath(); };
  // The rows the outline has laid out, top to bottom, and the rows of the folders it shows open.
  const auto laidOut = [&] {
    QStringList paths;
    for (QModelIndex i = model->index(0, 0); i.isValid(); i = view->indexBelow(i)) paths << path(i);
    return paths;
  };
  const auto open = [&] {
    QStringList paths;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        paths << path(i);
        if (view->isExpanded(i)) walk(i);
      }
    };
    walk({});
    return paths;
  };
  QSignalSpy opened(view, &QTreeView::expanded);
  QSignalSpy closed(view, &QTreeView::collapsed);

  // Made at once: the new rows are laid out under their folder, and the folder opens once.
  expand(set, h_ + "/Documents");
  expand(set, h_ + "/Documents/photos");
  EXPECT_TRUE(laidOut().contains(h_ + "/Documents/photos/p2.jpg"));
  EXPECT_EQ(laidOut(), open());
  EXPECT_EQ(opened.count(), 2);
  EXPECT_EQ(closed.count(), 0);

  // Made on a worker: a folder closed before its rows come stays closed; one ticked meanwhile
  // gives them its tick; a tick elsewhere meanwhile leaves them as they are.
  LocalBackupSet::setBackgroundLevelThresholdForTesting(3, 2);
  expand(set, h_ + "/Music");
  view->collapse(rowOf(set, h_ + "/Music"));
  expand(set, h_ + "/Pictures");
  clickTick(set, h_ + "/Pictures");
  clickTick(set, h_ + "/Zeta");
  ASSERT_TRUE(
      vztest::waitUntil([&] { return !set->isMakingLevel(h_ + "/Music") && !set->isMakingLevel(h_ + "/Pictures"); }));
  LocalBackupSet::setBackgroundLevelThresholdForTesting(5000);
  EXPECT_EQ(shownNames(set, h_ + "/Music").size(), 5);
  EXPECT_FALSE(view->isExpanded(rowOf(set, h_ + "/Music")));
  EXPECT_TRUE(view->isExpanded(rowOf(set, h_ + "/Pictures")));
  EXPECT_EQ(laidOut(), open());
  EXPECT_TRUE(laidOut().contains(h_ + "/Pictures/f4.txt"));
  EXPECT_FALSE(laidOut().contains(h_ + "/Music/f0.txt"));
  EXPECT_EQ(opened.count(), 4);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(state(set, h_ + "/Pictures/f4.txt"), 1);
  EXPECT_EQ(set->checkList().value(h_ + "/Pictures/f4.txt"), "1");
  EXPECT_EQ(set->checkList().value(h_ + "/Music/f0.txt"), "0");
  EXPECT_EQ(state(set, h_ + "/Zeta"), 1);
  EXPECT_EQ(state(set, h_ + "/Documents/photos/p1.jpg"), 0);
}

// The side bar's places are the home and those of its user folders that exist: this home holds no
// Music folder, so no Music row is offered.
TEST_F(LocalTree, SideBarListsTheHomesUserFoldersThatExist) {
  ASSERT_TRUE(QDir(h_ + "/Music").removeRecursively());
  LocalBackupSet* set = start();
  QStringList places;
  for (const QString& path : set->sideBarPaths())
    if (path == h_ || path.startsWith(h_ + '/')) places << path;
  EXPECT_EQ(places, (QStringList{h_ + "/Desktop", h_, h_ + "/Documents", h_ + "/Videos", h_ + "/Pictures"}));
}

TEST_F(LocalTree, SideBarTimeMachineFoldersAndAddedFolders) {
  LocalBackupSet* set = start();
  const QString only = root_.path() + "/volA", shared = root_.path() + "/volB";
  QDir().mkpath(only + "/Backups.backupdb");
  QDir().mkpath(shared + "/Backups.backupdb");
  makeFile(shared + "/other.txt");
  makeFile(only + "/.hidden");  // not counted while hidden files are not shown
  const int before = int(set->sideBarPaths().size());
  set->addSideBarFolders({only, shared, only + "/Backups.backupdb", shared + "/Backups.backupdb"});
  set->filterSideBarItemsForTimeMachine({only + "/Backups.backupdb", shared + "/Backups.backupdb"});
  EXPECT_FALSE(set->sideBarPaths().contains(only));  // holds nothing but its Time Machine folder
  EXPECT_TRUE(set->sideBarPaths().contains(shared));
  const int first = int(set->sideBarPaths().indexOf(only + "/Backups.backupdb"));
  const int second = int(set->sideBarPaths().indexOf(shared + "/Backups.backupdb"));
  EXPECT_EQ(set->timeMachineNameDisplay(first), "Time Machine backup");
  EXPECT_EQ(set->timeMachineNameDisplay(second), "Time Machine backup - volB");

  // The rules below the top level run on a Time Machine folder like on any other.
  selectSideBar(set, shared + "/Backups.backupdb");
  EXPECT_TRUE(set->treeData() != nullptr);
  set->selectSideBarRow(before);
  set->deleteDefaultBackupSet();
  EXPECT_FALSE(set->sideBarPaths().contains(shared));
}

TEST(OutlineValues, RemoteModifiedDateRearrangesWholeDatesOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Wed Mar 12 10:20:30 2026 +0000", "12/Mar/26 10:20:30"},
      {"Wed Mar  5 10:20:30 2026 +0000", "05/Mar/26 10:20:30"},
      {"Wed Mar 12 10:20:30 2026", "Wed Mar 12 10:20:30 2026"},  // five parts: unchanged
      {"Wed Mar 12 10:20:30 6 x", "Wed Mar 12 10:20:30 6 x"},    // a year too short to cut
      {"Wed Mar  5 10:20:30 6 x", "Wed Mar  5 10:20:30 6 x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(outlinevalues::remoteModifiedDate(c.in), QString(c.out)) << c.in;
}

TEST_F(LocalTree, RootEntryStandsBesideVolumeEntries) {
  const QString volume = root_.path() + "/vol";
  QDir().mkpath(volume + "/data");
  QDir().mkpath(volume + "/more");
  LocalBackupSet::setMountedVolumesForTesting(QStringList{"/", volume});
  const QString user = "tree.user";
  platform::plist::writeFile(appfile::pathForApplicationFile(appfile::BackupsetPath, user),
                             QStringList{"/", volume + "/data"});
  LocalBackupSet* set = start(user);
  ASSERT_EQ(set->backupSetPaths(), QStringList({"/", volume + "/data"}));
  EXPECT_TRUE(set->hasParentFileInBackupSet(h_ + "/Zeta"));
  EXPECT_FALSE(set->hasParentFileInBackupSet(volume + "/more"));  // "/" does not cover volumes
  EXPECT_TRUE(set->sideBarPaths().contains(volume));

  // Ticking a path "/" covers leaves "/" the only entry outside the volumes.
  selectSideBar(set, h_);
  EXPECT_EQ(state(set, h_ + "/Zeta"), 1);
  set->model()->setData(rowOf(set, h_ + "/Zeta").siblingAtColumn(LocalTreeModel::TickColumn), Qt::Checked,
                        Qt::CheckStateRole);
  EXPECT_EQ(set->backupSetPaths(), QStringList({"/", volume + "/data"}));
  selectSideBar(set, volume);
  clickTick(set, volume + "/more");
  EXPECT_EQ(set->backupSetPaths(), QStringList({"/", volume + "/data", volume + "/more"}));
}

namespace {

TEST_F(LocalTree, NewScheduledJobsGetTheBackupSetFileOfTheSelection) {
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  expand(set, h_ + "/Documents");
  clickTick(set, h_ + "/Documents/with blank 'q' \"dq\" $(x).txt");
  ::unlink(QFile::encodeName(c_->pathForApplicationFile(appfile::BackupsetPath)).constData());

  const QString path = set->currentDerivudProcessReferenceFile();
  EXPECT_EQ(path, c_->pathForApplicationFile(appfile::BackupsetPath));
  EXPECT_EQ(platform::plist::readFile(path).toStringList(), set->backupSetPaths());
  EXPECT_EQ(vztest::modeOf(path), 0600);
}

QHash<QString, QString> checkListOf(int rows, const QString& state) {
  QHash<QString, QString> list;
  for (int i = 0; i < rows; ++i) list.insert("/Users/ann/f" + QString::number(i), state);
  return list;
}

// Lists handed over one after another: once wait() returns the file holds the newest, and a
// list handed over just before the writer goes is still written.
TEST(LocalChecklistWriter, TheNewestListIsOnDiskAfterWaitAndAfterTheEnd) {
  QTemporaryDir dir;
  const QString path = dir.filePath("checklist.plist");
  const QString other = dir.filePath("other.plist");
  {
    LocalChecklistWriter writer;
    QHash<QString, QString> list = checkListOf(20000, "1");
    for (int round = 0; round < 5; ++round) {
      list.insert("/Users/ann/round", QString::number(round));
      writer.save(path, list);  // the writer's copy stays as it was handed over
    }
    writer.wait();
    const QVariantMap saved = platform::plist::readDictionary(path);
    EXPECT_EQ(saved.size(), 20001);
    EXPECT_EQ(saved.value("/Users/ann/round").toString(), "4");
    EXPECT_EQ(saved.value("/Users/ann/f19999").toString(), "1");

    writer.save(other, checkListOf(3, "0"));
  }
  EXPECT_EQ(platform::plist::readDictionary(other).size(), 3);
}

}  // namespace

TEST_F(LocalTree, SignInShowsTheHomeFolderWithTheAccountsTicksAtOnce) {
  // Nothing selected by hand and no Refresh: the home folder is shown as soon as the account is
  // signed in, its default folders ticked, and the files of a ticked folder ticked too.
  LocalBackupSet* set = start("first.user", true);
  ASSERT_TRUE(rowOf(set, h_ + "/Documents").isValid()) << shownNames(set, {}).join(",").toStdString();
  EXPECT_EQ(state(set, h_ + "/Documents"), 1);
  EXPECT_EQ(state(set, h_ + "/Zeta"), 0);
  ASSERT_NO_FATAL_FAILURE(expand(set, h_ + "/Documents"));
  EXPECT_EQ(state(set, h_ + "/Documents/a.txt"), 1);
  ASSERT_NO_FATAL_FAILURE(expand(set, h_ + "/Documents/photos"));
  EXPECT_EQ(state(set, h_ + "/Documents/photos/p1.jpg"), 1);
  ZedividivoRidController::destroyForTesting();

  // The next sign-in shows the same ticks, read from the account's files.
  LocalBackupSet* again = start("first.user");
  ASSERT_TRUE(rowOf(again, h_ + "/Documents").isValid());
  EXPECT_EQ(state(again, h_ + "/Documents"), 1);
  EXPECT_EQ(state(again, h_ + "/Zeta"), 0);
  ASSERT_NO_FATAL_FAILURE(expand(again, h_ + "/Documents"));
  EXPECT_EQ(state(again, h_ + "/Documents/a.txt"), 1);
}

TEST_F(LocalTree, TicksHandedDownInSlicesWriteTheSameFilesAsAtOnce) {
  // The same clicks twice: with every hand-down done at once, and one row at a time with the
  // event loop kept from running, so that each click meets the hand-downs of the ones before.
  const auto clicks = [&](LocalBackupSet* set, bool sliced) {
    selectSideBar(set, h_);
    expand(set, h_ + "/Documents");
    expand(set, h_ + "/Documents/photos");
    clickTick(set, h_ + "/Documents");
    if (sliced) {
      ASSERT_TRUE(set->isHandingDown());
      // Rows not reached yet show the state handed down, and so does the check list.
      EXPECT_EQ(state(set, h_ + "/Documents/photos/p2.jpg"), 1);
      EXPECT_EQ(set->model()->data(rowOf(set, h_ + "/Documents/photos/p2.jpg").siblingAtColumn(0), Qt::CheckStateRole),
                Qt::Checked);
    }
    clickTick(set, h_ + "/Documents/photos/p1.jpg");  // below a hand-down under way
    clickTick(set, h_ + "/Documents");                // over it
    clickTick(set, h_ + "/Documents");                // and back
    clickTick(set, h_ + "/Zeta");                     // beside one
    expand(set, h_ + "/Documents/photos-old");        // new rows below one
    clickTick(set, h_ + "/Documents/photos");
    EXPECT_EQ(state(set, h_ + "/Documents/photos/p1.jpg"), 1);
    EXPECT_EQ(state(set, h_ + "/Documents/photos-old/o.jpg"), 0);
    EXPECT_EQ(state(set, h_ + "/Documents"), -1);
    if (sliced) {
      EXPECT_EQ(set->checkList().value(h_ + "/Documents/photos-old/o.jpg"), "0");
    }
    set->waitForSavedCheckList();
    EXPECT_FALSE(set->isHandingDown());
  };
  const auto files = [&] {
    return std::pair(vztest::readText(c_->pathForApplicationFile(appfile::NodeChecklistPath)),
                     vztest::readText(c_->pathForApplicationFile(appfile::BackupsetPath)));
  };
  ASSERT_NO_FATAL_FAILURE(clicks(start("at.once"), false));
  const auto atOnce = files();
  ZedividivoRidController::destroyForTesting();

  LocalBackupSet::setHandDownSliceRowsForTesting(1);
  ASSERT_NO_FATAL_FAILURE(clicks(start("in.slices"), true));
  LocalBackupSet::setHandDownSliceRowsForTesting(20000);
  EXPECT_FALSE(atOnce.first.isEmpty());
  EXPECT_EQ(files(), atOnce);

  // Left to the event loop, a hand-down reaches every row and the list is written then.
  LocalBackupSet* set = started_;
  LocalBackupSet::setHandDownSliceRowsForTesting(1);
  clickTick(set, h_ + "/Documents");
  LocalBackupSet::setHandDownSliceRowsForTesting(20000);
  ASSERT_TRUE(set->isHandingDown());
  ASSERT_TRUE(vztest::waitUntil([&] { return !set->isHandingDown(); }));
  set->waitForSavedCheckList();
  EXPECT_EQ(platform::plist::readDictionary(c_->pathForApplicationFile(appfile::NodeChecklistPath))
                .value(h_ + "/Documents/photos-old/o.jpg")
                .toString(),
            "1");
}

TEST_F(LocalTree, SizesAndDatesOfTheSetTableAreShownWhole) {
  LocalBackupSet* set = start();
  makeFile(h_ + "/Zeta/big.bin", QByteArray(3'500'000, 'x'));
  selectSideBar(set, h_);
  clickTick(set, h_ + "/A.txt");
  expand(set, h_ + "/Zeta");
  clickTick(set, h_ + "/Zeta/big.bin");
  KVTableView* table = set->backupSetTable();
  ASSERT_EQ(table->model()->rowCount(), 2);
  table->window()->show();
  // A cell's text stands inside a margin on either side.
  const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
  for (const char* title : {"Size", "Date Modified"}) {
    int column = 0;
    while (column < table->model()->columnCount() && table->model()->headerData(column, Qt::Horizontal) != title)
      ++column;
    ASSERT_LT(column, table->model()->columnCount()) << title;
    int widest = 0;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
      const QString text = table->model()->index(row, column).data().toString();
      ASSERT_FALSE(text.isEmpty()) << title;
      widest = std::max(widest, table->fontMetrics().horizontalAdvance(text) + margins);
    }
    EXPECT_TRUE(vztest::waitUntil([&] { return table->horizontalHeader()->sectionSize(column) >= widest; }))
        << title << ": " << table->horizontalHeader()->sectionSize(column) << " < " << widest;
  }
}

// The names are never cut: a long name three folders deep is shown whole beside its icon and the
// outline scrolls sideways; with short names only, the name column fills the outline again.
TEST_F(LocalTree, LongAndDeepNamesAreShownWholeAndShortOnesFillTheOutline) {
  const QString folder = "Quarterly reviews of the northern region";
  const QString file = "Annual budget summary, final version for the board meeting.xlsx";
  makeFile(h_ + "/Zeta/" + folder + "/" + folder + "/" + file);
  for (const char* song : {"a.mp3", "b.mp3"}) makeFile(h_ + "/Music/" + song);
  LocalBackupSet* set = start();
  selectSideBar(set, h_);
  KVOutlineView* view = set->outlineView();
  view->window()->show();
  expand(set, h_ + "/Zeta");
  expand(set, h_ + "/Zeta/" + folder);
  expand(set, h_ + "/Zeta/" + folder + "/" + folder);
  const QModelIndex deepest = rowOf(set, h_ + "/Zeta/" + folder + "/" + folder + "/" + file);
  ASSERT_TRUE(deepest.isValid());
  view->scrollTo(deepest);
  // A cell's text stands inside a margin on either side.
  const int needed = view->fontMetrics().horizontalAdvance(file) +
                     2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  const QModelIndex name = deepest.siblingAtColumn(LocalTreeModel::NameColumn);
  EXPECT_TRUE(vztest::waitUntil([&] { return view->visualRect(name).width() >= needed; }))
      << view->visualRect(name).width() << " < " << needed;
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0) << "the name is wider than the outline";

  selectSideBar(set, h_ + "/Music");
  const QHeaderView* header = view->header();
  const auto nameRight = [&] {
    return header->sectionViewportPosition(LocalTreeModel::NameColumn) +
           header->sectionSize(LocalTreeModel::NameColumn);
  };
  const auto othersWidth = [&] {
    return header->sectionSize(LocalTreeModel::SizeColumn) + header->sectionSize(LocalTreeModel::ModifiedDateColumn);
  };
  EXPECT_TRUE(vztest::waitUntil([&] {
    return view->horizontalScrollBar()->maximum() == 0 && nameRight() >= view->viewport()->width() - othersWidth();
  })) << nameRight()
      << " < " << view->viewport()->width() - othersWidth();
}
