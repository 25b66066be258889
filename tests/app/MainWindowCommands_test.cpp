// The main window's menus, toolbar and drag and drop, driven through the real controller with the
// real local side and remote tree over a fixture home: which items each menu enables as it opens,
// the toolbar strip of each kind of account, the schedule commands, and drops made with the data a
// file manager or an outline sends.
#include "ControllerDoubles.h"
#include "IdleServices.h"
#include "RemoteTreeDoubles.h"
#include "TestSupport.h"
#include "app/local/LocalBackupSet.h"
#include "app/remote/RemoteSide.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/DragAndDrop.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainWindowOutlines.h"
#include "app/window/MenuValidation.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/Opener.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "widgets/KVOutlineView.h"
#include "widgets/OutlineViewExtensions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDropEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

namespace {

using View = session::Outlines::View;

// State shared between the fixture and its doubles. The doubles hold a pointer to it and read it
// at each query, so a test can start or end a pretended operation in the middle of a session by
// setting one flag. What the doubles are asked to do is appended to log in the order of the calls.
struct Flags {
  bool backup = false;
  bool restore = false;
  bool search = false;
  bool sync = false;
  bool deletion = false;
  QStringList log;
};

// Only the two questions the menus depend on are answered from the flags; the rest stays as the
// idle base class has it. The pointer leads into the fixture, which has to outlive the controller
// that owns this double.
struct CommandRuns : vztest::IdleRuns {
  explicit CommandRuns(Flags* f) : flags(f) {}
  bool isBackupRunning() override { return flags->backup; }
  bool isRestoreRunning() override { return flags->restore; }
  Flags* flags;
};

struct CommandRemote : vztest::IdleRemote {
  explicit CommandRemote(Flags* f) : flags(f) {}
  bool isSearchRunning() override { return flags->search; }
  bool isSyncRunning() override { return flags->sync; }
  void refreshRemoteServer() override { flags->log << "remote.refresh"; }
  Flags* flags;
};

struct CommandsDouble : vztest::IdleRemoteCommands {
  explicit CommandsDouble(Flags* f) : flags(f) {}
  bool isDeletionInProgress() override { return flags->deletion; }
  Flags* flags;
};

struct SchedulesDouble : vztest::IdleSchedulesWindow {
  explicit SchedulesDouble(Flags* f) : flags(f) {}
  void manageSchedules() override { flags->log << "schedules.show"; }
  void scheduleBackup() override { flags->log << "schedules.scheduleBackup"; }
  Flags* flags;
};

// Each run becomes one log line with its paths joined by "|", so a single string comparison checks
// the paths, their order and the destination, as in "restore /Docs|/three.txt -> " followed by the
// folder.
struct DropRunsDouble : vztest::IdleDropRuns {
  explicit DropRunsDouble(Flags* f) : flags(f) {}
  void executeBackupOfDroppedItems(const QStringList& paths) override { flags->log << "backup " + paths.join('|'); }
  void executeRestoreOfDroppedItems(const QStringList& paths, const QString& destination) override {
    flags->log << "restore " + paths.join('|') + " -> " + destination;
  }
  Flags* flags;
};

// A test calls start() for a signed-out controller and then, where it needs rows, signIn(), which
// logs in and fills both outlines. The row helpers find an item by its path, select() makes it the
// selected one and drop() sends a drag through the view's own event handling. Results are read
// from flags_.log, alerts_ and opened_.
class MainWindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      // A title is put in front as "title: text", so one comparison covers both; an alert without
      // a title is recorded by its text alone.
      alerts_ << (r.title.isEmpty() ? r.text : r.title + ": " + r.text);
      return platform::kAlertFirstButtonReturn;
    });
    // Links are recorded instead of being opened, and true reports the opening as done.
    platform::setOpenHandler([this](const QUrl& url) {
      opened_ << url.toString();
      return true;
    });
    h_ = root_.homeFolder();
    for (const char* folder : {"Project", "Restore here"}) QDir().mkpath(h_ + "/" + folder);
    // Project has to exist before inner.txt is written into it. Tool.app is an ordinary file like
    // plain.txt, so a difference between the two in the menus comes from the name and not from the
    // kind of entry.
    for (const char* file : {"Project/inner.txt", "Tool.app", "plain.txt"}) vztest::writeText(h_ + "/" + file, "x");
    // A name that is not UTF-8: it travels as its bytes.
    oddName_ = QByteArray("odd-\xff-name");
    const QByteArray odd = QFile::encodeName(h_) + "/" + oddName_;
    // The file is made with the system call because the name must reach the disk as exactly these
    // bytes, with no conversion to text and back. A failure ends the set-up, since the drop test
    // relies on the file.
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // The controller goes first, because the doubles it owns point into flags_. The odd file is
  // removed by its bytes, the way it was made. The snapshot setting lives in the shared user
  // defaults and would otherwise carry over from the toolbar test into the next one.
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    ::unlink(QByteArray(QFile::encodeName(h_) + "/" + oddName_).constData());
    platform::setAlertResponder({});
    platform::setOpenHandler({});
    platform::UserDefaults::standard().remove(settings::prefkeys::kShowSnapshots);
    platform::Clock::reset();
    resetStringTableForTesting();
  }

  // The controller with the real local side and remote tree, signed out.
  void start() {
    // The idle set fills each service with a double that does nothing; the lines below replace
    // just those that the tests watch or steer.
    session::Services services = vztest::idleServices();
    auto owned = std::make_unique<LocalBackupSet>();
    // The pointer is taken before the object is moved into the services. From then on the
    // controller owns the local side and local_ only looks at it, so it must not be used once the
    // controller is destroyed.
    local_ = owned.get();
    services.backupSet = std::move(owned);
    services.runs = std::make_unique<CommandRuns>(&flags_);
    services.remote = std::make_unique<CommandRemote>(&flags_);
    services.remoteCommands = std::make_unique<CommandsDouble>(&flags_);
    services.schedules = std::make_unique<SchedulesDouble>(&flags_);
    services.dropRuns = std::make_unique<DropRunsDouble>(&flags_);
    c_ = ZedividivoRidController::init(std::move(services));
    c_->setExitHandler([](int) {});
    c_->awakeFromNib();
    auto listing = std::make_unique<vztest::ListingDouble>();
    // The remote side is installed into a controller that already exists, and the outlines need
    // both the local side and the tree. That fixes the order of these steps, with drag and drop
    // set up last, when both views are there.
    tree_ = remoteside::install(c_, std::move(listing)).tree;
    c_->services().outlines = std::make_unique<MainWindowOutlines>(local_, tree_);
    c_->setupDragAndDrop();
  }
  // The account is described completely before onLoginSuccess, which sets up the window from it.
  // Only then are the outlines filled, the remote one from a made-up listing and the local one
  // from the fixture's home folder.
  void signIn(bool tav, bool newAccount) {
    const QString user = "menu.user";
    vztest::writeText(appfile::pathForApplicationFile(appfile::LoginCheckFilePath, user), "0");
    c_->account().setCurrentVudizuvUserName(user);
    c_->account().setCurrentTransferLogin(user);
    c_->account().setUserStatus(newAccount, false);
    c_->setTavUserStatus(tav, false);
    c_->onLoginSuccess();
    // The remote root: folders end in "/".
    QVariantList entries;
    // Each pair is a name and its version. The version matters to the files: one.txt has only
    // version 1 and three.txt has 3, which decides whether the remote menu offers the version
    // history.
    for (const auto& [name, version] :
         std::initializer_list<std::pair<QString, QString>>{{"BackUp_nightly.1_menu/", "0"},
                                                            {"Docs/", "0"},
                                                            {"Encrypted_Data/", "0"},
                                                            {"one.txt", "1"},
                                                            {"three.txt", "3"}}) {
      QString plain = name;
      const bool folder = plain.endsWith('/');
      // The slash only marks the kind and is cut off before the name is used. "Docs/" is
      // registered as "/Docs" with the state "directory", and "one.txt" as "/one.txt" with "not
      // directory". This happens before the listing is loaded, as the record itself is given no
      // kind.
      if (folder) plain.chop(1);
      KVUtility::setRemoteDirectoryState(folder ? "directory" : "not directory", "/" + plain);
      entries << vztest::listingRecord(plain, "1", version);
    }
    tree_->loadRootListing(entries);
    // The local outline shows the home folder.
    local_->selectSideBarRow(int(local_->sideBarPaths().indexOf(h_)));
    // Pending events are handled before a test looks for rows, so work queued by the selection has
    // had its turn.
    QApplication::processEvents();
  }

  // Emits the menu's aboutToShow as the menu system does, then answers the enabled titles.
  static QStringList enabledAfterOpening(QMenu* menu) {
    // The items are validated when this signal arrives. Without it the enabled states would be
    // those of the last opening, not those of the session as it is now.
    Q_EMIT menu->aboutToShow();
    QStringList titles;
    for (const QAction* a : menu->actions())
      if (!a->isSeparator() && a->isEnabled()) titles << a->text();
    return titles;
  }
  // Opens the menus of the menu bar one after another and joins their enabled titles in menu
  // order. Quit is taken out because it is offered signed out and signed in alike and would only
  // pad each expected list.
  QStringList enabledMainTitles() {
    QStringList titles;
    for (QAction* top : c_->mainMenu()->actions())
      if (top->menu()) titles << enabledAfterOpening(top->menu());
    titles.removeAll(localizedString("Quit"));
    return titles;
  }
  // Compares the full path of each item the outline lists. With no match the index is invalid,
  // which is why tests assert isValid() before they click or drop on a row.
  QModelIndex remoteRow(const QString& path) {
    for (const QModelIndex& index : widgets::getAllOutlineViewItems(tree_->outlineView()))
      if (tree_->model()->nodeForIndex(index)->nodePath() == path) return index;
    return {};
  }
  // The same search on the local side, where the paths are absolute: callers put the home folder
  // in front of the name.
  QModelIndex localRow(const QString& path) {
    for (const QModelIndex& index : widgets::getAllOutlineViewItems(local_->outlineView()))
      if (local_->model()->nodeForIndex(index)->nodePath() == path) return index;
    return {};
  }
  // ClearAndSelect with Rows leaves exactly this row selected across its columns. The current
  // index is then moved with NoUpdate, which keeps that selection as it is.
  static void select(QAbstractItemView* view, const QModelIndex& index) {
    view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  // Drags `data` over `view`'s viewport to `at` and drops it there, as the desktop delivers a
  // drag: the drop comes only after the view took the drag's entry. Answers whether it was taken.
  static bool drop(QAbstractItemView* view, QMimeData* data, QPoint at = {2, 2}) {
    // Takes over the data and frees it on each way out, refusals included, so callers pass a fresh
    // object and must not touch it afterwards. Being declared first, it is destroyed after the
    // events that point to it.
    const std::unique_ptr<QMimeData> owned(data);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    if (!enter.isAccepted()) return false;
    // The view gets a second chance to refuse here. Entering may be accepted for the kind of data,
    // while the move can still be turned down for the place under the pointer. Only a drag
    // accepted at both steps is dropped.
    QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    if (!move.isAccepted()) return false;
    QDropEvent event(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &event);
    return event.isAccepted();
  }
  // The row is scrolled into view first; the rectangle of a row outside the visible part would
  // give a point that is not on the viewport.
  QPoint centreOf(QAbstractItemView* view, const QModelIndex& index) {
    view->scrollTo(index);
    return view->visualRect(index).center();
  }
  // What a file manager sends for `paths` (file URIs, percent-encoded bytes, CR LF lines).
  static QMimeData* fromFileManager(const QList<QByteArray>& paths) {
    auto* data = new QMimeData;
    QByteArray list;
    // The slash is kept and other special bytes are encoded, so the odd name travels as
    // "odd-%FF-name" and a space as "%20". The encoding works on bytes, so a name that is not
    // UTF-8 comes through without loss.
    for (const QByteArray& path : paths) list += "file://" + path.toPercentEncoding("/") + "\r\n";
    data->setData("text/uri-list", list);
    return data;
  }

  vztest::ScopedStateRoot root_;
  QString h_;
  QByteArray oddName_;
  Flags flags_;
  QStringList alerts_;
  QStringList opened_;
  // These three pointers own nothing. They are set by start() and are valid until TearDown
  // destroys the controller.
  ZedividivoRidController* c_ = nullptr;
  LocalBackupSet* local_ = nullptr;
  RemoteFileTree* tree_ = nullptr;
};

}  // namespace

TEST_F(MainWindowCommands, MainMenuFollowsTheSessionAndTheRunningOperations) {
  start();
  // Before the log-in only the way in and the help are offered, next to Quit, which the helper
  // leaves out.
  EXPECT_EQ(enabledMainTitles(), QStringList({"Connect", "Diviviz era Zid Help"}));

  signIn(true, false);
  const QStringList idle = enabledMainTitles();
  EXPECT_TRUE(idle.contains("Backup") && idle.contains("Restore") && idle.contains("Preferences…"));
  EXPECT_FALSE(idle.contains("Connect"));
  EXPECT_FALSE(idle.contains("Cancel Backup or Restore"));  // nothing to cancel

  flags_.backup = true;
  // A running backup takes away what would start another run or a new session, but still allows
  // logging out and cancelling.
  const QStringList busy = enabledMainTitles();
  for (const char* off : {"Backup", "Restore", "Connect"}) EXPECT_FALSE(busy.contains(off)) << off;
  EXPECT_TRUE(busy.contains("Disconnect"));
  EXPECT_TRUE(busy.contains("Cancel Backup or Restore"));
  EXPECT_FALSE(c_->enablePreferencesSnapshotItem());

  // Disconnect waits for a deletion, a Sync or a search, whatever else runs.
  for (bool Flags::*running : {&Flags::deletion, &Flags::sync, &Flags::search}) {
    // backup stays set during the loop, and Disconnect was offered with it a moment ago, so it is
    // the added flag alone that takes the item away. Each flag is cleared again so that the three
    // are tried one at a time.
    flags_.*running = true;
    EXPECT_FALSE(enabledMainTitles().contains("Disconnect"));
    flags_.*running = false;
  }
  flags_.backup = false;
  EXPECT_TRUE(c_->enablePreferencesSnapshotItem());
  QSignalSpy changed(c_, &ZedividivoRidController::enablePreferencesSnapshotItemChanged);
  c_->enablePreferencesSnapshotItemDidChange();
  // The count shows that one call sends one signal, neither dropped nor repeated.
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(MainWindowCommands, RemoteMenuFollowsTheSelectedRow) {
  start();
  signIn(true, false);
  QMenu* menu = c_->remoteMenu();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(enabledAfterOpening(menu).isEmpty()) << "nothing selected";

  // The expected titles are in menu order, because the list is collected by walking the menu from
  // top to bottom.
  struct Case {
    const char* path;
    QStringList enabled;
  } cases[] = {
      // Folders: everything but the version history.
      {"/Docs", {"Get folder size", "Rename", "Share", "Search", "Refresh", "Delete", "View Trash"}},
      // A snapshot cannot be deleted; the encrypted folder cannot be shared.
      {"/BackUp_nightly.1_menu", {"Get folder size", "Rename", "Share", "Search", "Refresh", "View Trash"}},
      {"/Encrypted_Data", {"Get folder size", "Rename", "Search", "Refresh", "Delete", "View Trash"}},
      // Files: the version history unless there is only version 1.
      {"/one.txt", {"Rename", "Share", "Delete"}},
      {"/three.txt", {"Show Version History", "Rename", "Share", "Delete"}},
  };
  for (const Case& k : cases) {
    const QModelIndex row = remoteRow(k.path);
    ASSERT_TRUE(row.isValid()) << k.path;
    // Selecting a row replaces the last selection, so each case is judged by a single row, and the
    // menu has to be opened again to take notice of it.
    select(tree_->outlineView(), row);
    EXPECT_EQ(enabledAfterOpening(menu), k.enabled) << k.path;
  }
  // While a job runs (a search or a backup among them) no remote command is offered.
  for (bool Flags::*running : {&Flags::search, &Flags::backup}) {
    flags_.*running = true;
    // The row of the last case, /three.txt, is still selected. An empty menu therefore comes from
    // the running job and not from an absent selection.
    EXPECT_TRUE(enabledAfterOpening(menu).isEmpty());
    flags_.*running = false;
  }
}

TEST_F(MainWindowCommands, LocalMenuOffersApplicationSizesAndRetitlesTheExcludeItem) {
  start();
  signIn(false, false);
  QMenu* menu = c_->localMenu();
  ASSERT_TRUE(menu);
  // The title is read from the action itself, so the test follows the local side's wording instead
  // of repeating it.
  const QString size = local_->folderSizeAction()->text();
  // Tool.app and plain.txt are both plain files with the same content, so the size command must be
  // offered for the name ending in ".app" as well as for a real folder like Project.
  for (const auto& [name, sizeable] : {std::pair{"Tool.app", true}, {"plain.txt", false}, {"Project", true}}) {
    const QModelIndex row = localRow(h_ + "/" + name);
    ASSERT_TRUE(row.isValid()) << name;
    select(local_->outlineView(), row);
    EXPECT_EQ(enabledAfterOpening(menu).contains(size), sizeable) << name;
  }
  EXPECT_EQ(local_->excludeAction()->text(), "Exclude files/folders");
  // The flag is set on the node's data directly, without running the command. Project is still the
  // selected row from the loop, so it decides the title.
  local_->loadedNodeWithPath(h_ + "/Project")->data()->setIsExcluded(true);
  // The returned titles are not needed; the menu is opened because the item gets its new title
  // only at that moment.
  enabledAfterOpening(menu);
  EXPECT_EQ(local_->excludeAction()->text(), "Include files/folders");
}

TEST_F(MainWindowCommands, ToolbarStripFollowsTheAccountAndItsState) {
  start();
  // One account and its settings, with what the toolbar should make of them. The first case has
  // both settings switched on and still expects no button for either, which shows that the kind of
  // account outweighs the settings.
  struct Case {
    bool tav, newAccount, snapshots, multipleMac;
    const char* strip;
    const char* snapshotButton;  // "" when the strip has none
    const char* snapshotImage;
    const char* multipleMacImage;  // "" when the strip has no such button
  } cases[] = {
      {true, false, true, true, "toolbarWithoutSnapshotsView", "", "", ""},
      {false, true, false, false, "toolbarWithoutMultipleMacView", "snapShotItemForToolbarWithoutMultipleMac",
       "snapshot", ""},
      {false, false, true, true, "toolbarView", "snapShotItem", "snapshot_enabled", "kv_multiplePC_select"},
      {false, false, false, false, "toolbarView", "snapShotItem", "snapshot", "kv_multiplePC"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.strip);
    // Both settings are stored before setupToolbar, which reads them while it builds the strip:
    // the snapshots one from the user defaults, the other from a property list keyed by user name,
    // where it is the text "1" or "0".
    platform::UserDefaults::standard().setValue(settings::prefkeys::kShowSnapshots, k.snapshots);
    c_->account().setCurrentVudizuvUserName("strip.user");
    c_->account().setUserStatus(k.newAccount, false);
    c_->account().setTavUserStatus(k.tav, false);
    platform::plist::writeFile(
        settings::MultipleMacState::path(),
        QVariantMap{{"strip.user", QVariantMap{{settings::MultipleMacState::kEnableKey, k.multipleMac ? "1" : "0"}}}});
    c_->setupToolbar();
    const QList<QToolBar*> bars = c_->mainWindow()->findChildren<QToolBar*>(maintoolbar::kIdentifier);
    // No events have run since the toolbar was set up, so in the later passes the one just
    // replaced must already be out of reach by this name, even if it is deleted only afterwards.
    ASSERT_EQ(bars.size(), 1);
    QToolBar* bar = bars.front();
    EXPECT_EQ(bar->objectName(), "Vudizuv  Toolbar Identifier");
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QWidget* strip = bar->findChild<QWidget*>(k.strip);
    ASSERT_TRUE(strip);
    // 664 wide unless its buttons need more; 66 high.
    EXPECT_EQ(strip->minimumSize(), strip->maximumSize());
    EXPECT_EQ(strip->minimumHeight(), 66);
    // Buttons that need 600 leave the strip at 664, while buttons that need 700 make it 700 wide.
    EXPECT_EQ(strip->minimumWidth(), std::max(664, strip->layout()->sizeHint().width()));
    QWidget* logo = bar->findChild<QWidget*>(maintoolbar::kLogoItem);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->maximumSize(), QSize(130, 50));
    // Answers an empty string when the strip has no such button, so one comparison covers both the
    // wrong picture and a button that should not be there.
    const auto image = [strip](const char* name) {
      QToolButton* b = strip->findChild<QToolButton*>(name);
      return b ? b->property(maintoolbar::kImageProperty).toString() : QString();
    };
    // A case without a snapshot button looks for the usual name and expects to find nothing under
    // it.
    EXPECT_EQ(image(*k.snapshotButton ? k.snapshotButton : "snapShotItem"), k.snapshotImage);
    EXPECT_EQ(image("multiplePCItem"), k.multipleMacImage);
    // The list of allowed items depends on new accounts alone. In the first case it still names
    // the item although that strip shows no such button.
    EXPECT_EQ(bar->property("allowedItemIdentifiers").toStringList().contains("MultiplePCItem"), !k.newAccount);
    QApplication::processEvents();  // the replaced toolbar goes
  }
  // This is the toolbar of the last case, the full strip. The clicks below need it, as its
  // snapshot button has the plain name.
  QToolBar* bar = c_->mainWindow()->findChild<QToolBar*>(maintoolbar::kIdentifier);
  EXPECT_FALSE(bar->findChild<QToolButton*>("snapShotItem")->icon().isNull()) << "the brand's artwork";
  bar->findChild<QToolButton*>("schedulerItem")->click();
  bar->findChild<QToolButton*>(maintoolbar::kLogoItem)->click();
  // The logo adds nothing to the log; it opens a single link, whose address is not compared here.
  EXPECT_EQ(flags_.log, QStringList({"schedules.show"}));
  EXPECT_EQ(opened_.size(), 1);
}

// Each item of each menu stands for a command of the place its menu validates, under the
// command's identifier: an item without one (a local-side item renamed, say) would never be
// validated and would stay enabled.
TEST_F(MainWindowCommands, EveryMenuItemStandsForACommandOfItsMenu) {
  using commands::Place;
  start();
  signIn(true, false);  // the storage-service account's menus have every remote item
  // Each menu is paired with the place its commands must be registered for. The menus of the menu
  // bar follow below, where the bandwidth test's menu has a place of its own.
  std::vector<std::pair<QMenu*, Place>> menus = {{c_->localMenu(), Place::LocalMenu},
                                                 {c_->remoteMenu(), Place::RemoteMenu},
                                                 {c_->backupSetMenu(), Place::BackupSetMenu},
                                                 {c_->sessionLogMenu(), Place::SessionLogMenu}};
  for (QAction* top : c_->mainMenu()->actions())
    menus.emplace_back(top->menu(), top->text() == "Bandwidth Test" ? Place::BandwidthTestMenu : Place::MainMenu);
  for (const auto& [menu, place] : menus) {
    ASSERT_TRUE(menu);
    for (const QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      // An item that stands for no command gives an empty optional. The assertion after it stops
      // the test before the value is read.
      const std::optional<commands::Command> command = commands::commandOf(item);
      ASSERT_TRUE(command) << item->text().toStdString() << " in " << menu->title().toStdString();
      EXPECT_EQ(commands::entry(*command).place, place) << item->text().toStdString();
      // The object name has to be the identifier because items are looked up by it, as the Quit
      // item is below with "terminate:".
      EXPECT_EQ(item->objectName(), commands::entry(*command).identifier) << item->text().toStdString();
    }
  }
  EXPECT_EQ(commands::commandOf(c_->mainMenu()->findChild<QAction*>("terminate:")), commands::Command::Quit);
  EXPECT_EQ(c_->mainMenu()->findChild<QAction*>("terminate:")->shortcut(), QKeySequence(QKeySequence::Quit));
}

// Each button of the toolbar runs its own command.
TEST(MainToolbar, EachButtonRunsItsCommand) {
  using commands::Command;
  QMainWindow window;
  std::vector<Command> ran;
  // The toolbar needs no controller: it gets a window, its state and a function to call with the
  // command of the clicked button. Here that function only records what it was given.
  maintoolbar::setupToolbar(&window, {}, [&ran](Command command) { ran.push_back(command); });
  QToolBar* bar = window.findChild<QToolBar*>(maintoolbar::kIdentifier);
  ASSERT_TRUE(bar);
  const std::pair<const char*, Command> buttons[] = {{"backupItem", Command::Backup},
                                                     {"restoreItem", Command::Restore},
                                                     {"preferenceItem", Command::Preferences},
                                                     {"schedulerItem", Command::ManageSchedules},
                                                     {"syncItem", Command::Sync},
                                                     {"snapShotItem", Command::Snapshots},
                                                     {"multiplePCItem", Command::MultipleComputers},
                                                     {"logItem", Command::ShowSessionLog},
                                                     {"VudizuvLogoItem", Command::Website}};
  for (const auto& [name, command] : buttons) {
    QToolButton* button = bar->findChild<QToolButton*>(name);
    ASSERT_TRUE(button) << name;
    // Emptied before each click, so the comparison shows that a button runs its own command, once,
    // and no other beside it.
    ran.clear();
    button->click();
    EXPECT_EQ(ran, std::vector{command}) << name;
  }
}

// Every button of the widest strip (a classic account: snapshots and multiple computers) gets
// the width its title needs once the window is laid out; none is squeezed into a cut title.
TEST(MainToolbar, NoButtonOfTheFullStripIsSqueezed) {
  QMainWindow window;
  maintoolbar::setupToolbar(&window, {}, [](commands::Command) {});
  // Widths are settled only when the window is laid out, so it is shown and its events handled
  // before they are read.
  window.show();
  QApplication::processEvents();
  QToolBar* bar = window.findChild<QToolBar*>(maintoolbar::kIdentifier);
  ASSERT_TRUE(bar);
  const QList<QToolButton*> buttons = bar->findChildren<QToolButton*>();
  // Guards the loop below: with no buttons found it would pass without having checked one.
  ASSERT_GE(buttons.size(), 9);
  for (QToolButton* button : buttons)
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
}

// The application menu's rules over the states of a session: signed out, the login window
// showing, a job running (or a schedule sheet open), and idle.
TEST(MenuRules, MainMenuItemsFollowTheSession) {
  using commands::Command;
  // The order of this array is the order of the expected lists, since the titles are collected by
  // walking it.
  const Command items[] = {Command::Connect,
                           Command::Preferences,
                           Command::Disconnect,
                           Command::Backup,
                           Command::Restore,
                           Command::CancelRun,
                           Command::ShowSessionLog,
                           Command::ShowInteractiveLog,
                           Command::ShowScheduledBackupLog,
                           Command::Help,
                           Command::SendErrorReport,
                           Command::Website,
                           Command::Quit};
  // Asks the rule itself for each command, with no menu or window, so a state can be made up by
  // setting single fields.
  const auto enabled = [&items](const menuvalidation::State& s) {
    QStringList titles;
    for (Command command : items)
      if (menuvalidation::validateMenuItem(command, s).enabled) titles << commands::entry(command).title;
    return titles;
  };
  // A fresh state stands for signed out with nothing running, and the steps below change it one
  // condition at a time.
  menuvalidation::State s;
  EXPECT_EQ(enabled(s), QStringList({"Connect", "Diviviz era Zid Help", "Quit"}));
  s.didUserLogin = true;
  const QStringList idle = {"Preferences…",
                            "Disconnect",
                            "Backup",
                            "Restore",
                            "Session Log",
                            "Interactive Log",
                            "Scheduled Backup Log",
                            "Diviviz era Zid Help",
                            "Send Error Report",
                            "Website",
                            "Quit"};
  EXPECT_EQ(enabled(s), idle);
  // An open login window holds back even the help, which is offered while signed out. Only logging
  // out and quitting remain.
  s.loginWindowVisible = true;
  EXPECT_EQ(enabled(s), QStringList({"Disconnect", "Quit"}));
  s.loginWindowVisible = false;
  s.schedulesSheetOpen = true;
  // The sheet blocks the two commands that start a run but brings no cancel item, as there is no
  // run to cancel yet.
  QStringList busy = idle;
  busy.removeAll("Backup");
  busy.removeAll("Restore");
  EXPECT_EQ(enabled(s), busy);
  s.schedulesSheetOpen = false;
  s.isJobsInProgress = s.isRestore = true;
  // The item belongs where the array has it, just before Session Log. With Backup and Restore gone
  // that is index 2, after Preferences… and Disconnect.
  busy.insert(busy.indexOf("Session Log"), "Cancel Backup or Restore");
  EXPECT_EQ(enabled(s), busy);
}

// The table menus: the backup set's items want a selection (its size one folder row, its
// removal no run), the session log's a selected row; the bandwidth test's items follow the test.
TEST(MenuRules, TableAndBandwidthItems) {
  using commands::Command;
  const auto on = [](Command command, const menuvalidation::State& s) {
    return menuvalidation::validateMenuItem(command, s).enabled;
  };
  menuvalidation::State s;
  EXPECT_FALSE(on(Command::BackupSetFolderSize, s));
  EXPECT_FALSE(on(Command::RemoveFromBackupSet, s));
  // One selected row that is a folder meets both rules; without a selection neither item was
  // offered.
  s.backupSetSelectionCount = 1;
  s.backupSetRowIsFolder = true;
  EXPECT_TRUE(on(Command::BackupSetFolderSize, s));
  EXPECT_TRUE(on(Command::RemoveFromBackupSet, s));
  // The size is worked out for exactly one row, so a second one turns it off although the row is
  // still marked as a folder.
  s.backupSetSelectionCount = 2;
  EXPECT_FALSE(on(Command::BackupSetFolderSize, s));
  // Removal is refused because of the run; the selection of two rows stays as it was.
  s.isBackupRunning = true;
  EXPECT_FALSE(on(Command::RemoveFromBackupSet, s));

  EXPECT_FALSE(on(Command::OpenSessionLogs, s));
  s.sessionLogRowSelected = true;
  EXPECT_TRUE(on(Command::OpenSessionLogs, s) && on(Command::DeleteSessionLogs, s));

  EXPECT_FALSE(on(Command::UploadSpeed, s) || on(Command::DownloadSpeed, s));
  s.bandwidthTestAvailable = true;
  EXPECT_TRUE(on(Command::UploadSpeed, s) && on(Command::DownloadSpeed, s));
}

TEST_F(MainWindowCommands, ScheduleBackupAsksForFilesWhileTheSetIsEmpty) {
  start();
  signIn(false, false);
  // The tick box sits in a column of its own, so the row found by its path is followed sideways to
  // that column.
  const QModelIndex tick = localRow(h_ + "/Project").siblingAtColumn(LocalTreeModel::TickColumn);
  ASSERT_TRUE(local_->model()->setData(tick, Qt::Checked, Qt::CheckStateRole));
  c_->scheduleBackup();
  EXPECT_EQ(flags_.log, QStringList({"schedules.scheduleBackup"}));
  EXPECT_TRUE(alerts_.isEmpty());

  flags_.log.clear();
  // Taking the tick away empties the set again. The next line asserts this, since the question
  // below is only asked for an empty set.
  ASSERT_TRUE(local_->model()->setData(tick, Qt::Unchecked, Qt::CheckStateRole));
  ASSERT_EQ(local_->backupSetPaths(), QStringList());
  local_->setModified();  // the emptied set is not saved yet
  c_->scheduleBackup();
  EXPECT_EQ(alerts_, QStringList({"Diviviz era Zid: Select file(s)/folder(s) to be included in your Default Backup "
                                  "set and schedule for backup."}));
  // The alert takes the place of the command: the schedules window must not be asked to open for a
  // set with nothing in it.
  EXPECT_TRUE(flags_.log.isEmpty());

  flags_.log.clear();
  c_->onRemoteRefresh();
  EXPECT_EQ(flags_.log, QStringList({"remote.refresh"}));
  EXPECT_FALSE(c_->isMainWindowLaunched());
}

TEST_F(MainWindowCommands, FileManagerDropsBackUpOnlyOnTheRemoteView) {
  start();
  signIn(false, false);
  const QByteArray home = QFile::encodeName(h_);
  // A folder, a file inside that folder and a file with the odd name. The middle one is there to
  // be left out of the backup, because its folder already brings it along.
  const QList<QByteArray> dropped = {home + "/Project", home + "/Project/inner.txt", home + "/" + oddName_};

  EXPECT_FALSE(drop(local_->outlineView(), fromFileManager(dropped))) << "the local view takes no files";
  EXPECT_TRUE(flags_.log.isEmpty());

  ASSERT_TRUE(drop(tree_->outlineView(), fromFileManager(dropped)));
  const QString odd = platform::filenames::toText(home + "/" + oddName_);
  // Three paths were dropped and two are backed up: inner.txt is covered by Project. The odd name
  // appears in the text form that file names have inside the program.
  EXPECT_EQ(flags_.log, QStringList({"backup " + h_ + "/Project|" + odd}));
  // Turning the text form back gives the bytes of the file on disk, so the backup can find it
  // although its name is not UTF-8.
  EXPECT_EQ(platform::filenames::toBytes(c_->dragAndDrop()->draggedFilePaths().last()), home + "/" + oddName_);
  EXPECT_TRUE(c_->dragAndDrop()->isRowDragged());
  EXPECT_EQ(local_->draggedPaths(), c_->dragAndDrop()->draggedFilePaths()) << "the local side sizes them";
  // The run's end: the local side no longer stands in the dropped items for the backup set.
  c_->dragAndDrop()->endDrag();
  EXPECT_FALSE(c_->dragAndDrop()->isRowDragged());
  EXPECT_TRUE(local_->draggedPaths().isEmpty());

  // A drag inside one view is refused.
  flags_.log.clear();
  // The rows carry the data their own model makes for a drag, so the refusal comes from the view
  // being both source and target, not from an unknown format.
  const QModelIndex docs = remoteRow("/Docs");
  EXPECT_FALSE(drop(tree_->outlineView(), tree_->model()->mimeData({docs})));
  const QModelIndex project = localRow(h_ + "/Project");
  EXPECT_FALSE(drop(local_->outlineView(), local_->model()->mimeData({project})));
  EXPECT_TRUE(flags_.log.isEmpty());

  // Rows of another process's outline are not this one's rows, even while a drag of this one's
  // remote rows is the last one.
  std::unique_ptr<QMimeData>(tree_->model()->mimeData({docs}));
  auto* foreign = new QMimeData;
  // The format and the view's name are the ones this program uses, and only the part after the
  // name differs. Checking the format or the name alone would take these rows for its own.
  foreign->setData(DragAndDrop::kOutlineType, "remoteOutlineView another-drag");
  EXPECT_FALSE(drop(local_->outlineView(), foreign, centreOf(local_->outlineView(), project)));
  EXPECT_TRUE(flags_.log.isEmpty());

  // While a job runs every drop is refused.
  flags_.search = true;
  EXPECT_FALSE(drop(tree_->outlineView(), fromFileManager(dropped)));
  EXPECT_FALSE(drop(local_->outlineView(), tree_->model()->mimeData({docs}), centreOf(local_->outlineView(), project)));
  EXPECT_TRUE(flags_.log.isEmpty());
}

TEST_F(MainWindowCommands, RemoteRowsDroppedOnALocalFolderRestoreAfterTwoSeconds) {
  // The clock stands still until the test moves it, so the two seconds are measured exactly and
  // the test does not have to wait for them.
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  start();
  signIn(false, false);
  KVOutlineView* outline = local_->outlineView();
  const QModelIndex target = localRow(h_ + "/Restore here");
  ASSERT_TRUE(target.isValid());

  QMimeData* rows = tree_->model()->mimeData({remoteRow("/Docs"), remoteRow("/three.txt")});
  ASSERT_TRUE(rows && rows->hasFormat(DragAndDrop::kOutlineType) && rows->hasText());
  ASSERT_TRUE(drop(outline, rows, centreOf(outline, target)));
  // Making the drag data also notes the dragged rows in the tree, in the order they were given;
  // the restore reads the same two paths below.
  EXPECT_EQ(tree_->restoreSelectedFiles(), QStringList({"/Docs", "/three.txt"}));
  // At 1999 milliseconds nothing may have started. One more makes 2000, and the restore is due.
  platform::Clock::advance(1999);
  QApplication::processEvents();
  EXPECT_TRUE(flags_.log.isEmpty());
  platform::Clock::advance(1);
  // The delayed call arrives through the event loop, so the test waits for its entry instead of
  // reading the log at once.
  ASSERT_TRUE(vztest::waitUntil([&] { return !flags_.log.isEmpty(); }));
  EXPECT_EQ(flags_.log, QStringList({"restore /Docs|/three.txt -> " + h_ + "/Restore here"}));

  // Onto a file row: its folder.
  flags_.log.clear();
  ASSERT_TRUE(
      drop(outline, tree_->model()->mimeData({remoteRow("/one.txt")}), centreOf(outline, localRow(h_ + "/plain.txt"))));
  // The delay is counted from this second drop, so the clock has to move the full 2000
  // milliseconds again.
  platform::Clock::advance(2000);
  ASSERT_TRUE(vztest::waitUntil([&] { return !flags_.log.isEmpty(); }));
  EXPECT_EQ(flags_.log, QStringList({"restore /one.txt -> " + h_}));
  EXPECT_TRUE(alerts_.isEmpty());
}

TEST_F(MainWindowCommands, ADropWithNoDestinationFolderEndsAtPermissionDenied) {
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  start();
  signIn(false, false);
  KVOutlineView* outline = local_->outlineView();
  // With no place selected in the side bar and no row under the pointer, the drop has nothing to
  // take a destination from.
  local_->sideBar()->selectionModel()->clearSelection();
  // Two pixels above the lower edge of the viewport. The assertion that follows makes sure that
  // the rows end before it, as a row there would supply a folder.
  const QPoint belowRows(4, outline->viewport()->height() - 2);
  ASSERT_FALSE(outline->indexAt(belowRows).isValid());
  ASSERT_TRUE(drop(outline, tree_->model()->mimeData({remoteRow("/Docs")}), belowRows));
  // The view accepts the drop, and the refusal comes only when the delay has passed, so the alert
  // is waited for in the same way as a restore.
  platform::Clock::advance(2000);
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }));
  EXPECT_EQ(alerts_,
            QStringList({"Permission denied!: The destination folder selected does not have write permission"}));
  EXPECT_TRUE(flags_.log.isEmpty());
}

// The list mixes the forms a sender may use: lines ending in CR LF or in LF alone, and file
// addresses with an empty host, with localhost or with a single slash. The comment, the other
// host, the web address, the name with an encoded zero byte and the blank line give no file, which
// leaves 3.
TEST(DragAndDropNames, UriListsGiveLocalFilesAsTheirBytes) {
  const QByteArray list = "# a comment\r\n"
                          "file:///home/a%20b/c%FF.txt\r\n"
                          "file://localhost/tmp/x\n"
                          "file:/single/slash\n"
                          "file://other-host/tmp/y\n"
                          "http://example.com/z\n"
                          "file:///with%00nul\n"
                          "\n";
  const QStringList files = DragAndDrop::filesFromUriList(list);
  ASSERT_EQ(files.size(), 3);
  // "%20" becomes a space and "%FF" the single byte 0xFF. The comparison is made on bytes, since
  // that one has no meaning as UTF-8 text.
  EXPECT_EQ(platform::filenames::toBytes(files[0]), QByteArray("/home/a b/c\xff.txt"));
  EXPECT_EQ(files[1], "/tmp/x");
  EXPECT_EQ(files[2], "/single/slash");
}
