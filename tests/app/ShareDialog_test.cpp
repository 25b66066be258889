// The share sheet against a stand-in service: the share request exactly as the script receives it
// for both brands and both account kinds, the checks before it with their texts, the Share
// button's rule, completions from the contact list, and failed requests.
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/dialogs/RecipientField.h"
#include "app/dialogs/VPShareController.h"
#include "app/views/EventSound.h"
#include "common/KVUtility.h"
#include "common/network/NetworkTrust.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

namespace {

const QString kSent = "An email containing the share link(s) has been sent to the email address specified.\n\n"
                      "Do not delete or move the shared file(s)/folder(s).";
const QString kFailed = "Unable to share the selected file(s)/folder(s). Try again.";

class ShareSheet {
 public:
  explicit ShareSheet(const QString& brand) : service(brand) {
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    resetStringTableForTesting();
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts << r.text;
      buttons << r.buttons;
      return platform::kAlertFirstButtonReturn;
    });
    eventsound::setPlayer([this](const QString& id) { sounds << id; });
  }
  ~ShareSheet() {
    // Released before the handlers are cleared, as these still point into this object.
    VPShareController::releaseSharedController();
    eventsound::setPlayer({});
    platform::setAlertResponder({});
    resetStringTableForTesting();
  }

  bool createAccount(const QJsonArray& contacts) {
    // The login and password hold "+", "_", "@" and a space, so a mistake in escaping changes what
    // the service receives.
    return service.createAccount(
        {{"login", "j_doe+x"}, {"password", "p@ss w"}, {"type", "KVSYNC"}, {"contacts", contacts}});
  }

  // The sheet for `paths`, opened the way the remote view's command opens it, once its contact
  // list has come back.
  VPShareController* open(const QStringList& paths, bool tav) {
    VPShareController* c = VPShareController::sharedVPShareController(
        {"j_doe+x", "p@ss w", QStringLiteral("127.0.0.1:%1").arg(service.webTlsPort()), tav ? 1 : 0});
    c->setShareFiles(paths);
    c->loadNibForWindow(nullptr);
    // Contacts arrive asynchronously; without the wait, checks on the list would race the reply.
    EXPECT_TRUE(vztest::waitUntil([c] { return !c->isFetchingContacts(); }));
    return c;
  }

  QJsonObject lastRequest() {
    const QJsonArray all = service.requests();
    // Searches from the newest back, because contact requests are logged too and one test shares
    // twice. If there is no share, the empty object makes the comparisons fail without a crash.
    for (qsizetype i = all.size() - 1; i >= 0; --i)
      if (all[i].toObject().value("path").toString().contains("GenerateShare")) return all[i].toObject();
    return {};
  }

  // Declared before the service, so the state root is there when the service starts and is removed
  // after it.
  vztest::ScopedStateRoot root;
  vztest::StandinInstance service;
  QStringList alerts, sounds;
  QList<QStringList> buttons;
};

class ShareBrandTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ShareBrandTest, TheScriptReceivesTheQueryAndBodyOfBothAccountKinds) {
  ShareSheet s(GetParam());
  ASSERT_TRUE(s.service.ok()) << s.service.error().toStdString();
  ASSERT_TRUE(s.createAccount({}));
  // Records what kind each path is; this becomes fileflag 0 for the folder and 1 for the file in
  // the request body.
  KVUtility::setRemoteDirectoryState("directory", "/A/B");
  KVUtility::setRemoteDirectoryState("not directory", "/notes 1.txt");
  const bool firstBrand = QString(GetParam()) == "vudizuv";

  for (const bool tav : {true, false}) {
    SCOPED_TRACE(tav ? "TAV account" : "classic account");
    VPShareController* c = s.open({"/A/B", "/notes 1.txt"}, tav);
    EXPECT_EQ(c->locationField()->toPlainText(), "/A/B\n/notes 1.txt");
    EXPECT_EQ(c->dayMenu()->currentText(), "15");
    EXPECT_EQ(c->downloadMenu()->currentText(), "40");
    EXPECT_EQ(c->dayMenu()->count(), 30);
    EXPECT_EQ(c->downloadMenu()->count(), 41);
    EXPECT_FALSE(c->shareButton()->isEnabled());
    c->toField()->setText("ann@x.test, bob@y.test");
    c->passwordField()->setText("Ab12");
    // The argument is a position, not a number of days: 6 is sent as validdays=7, while 5 in the
    // download menu is sent as downloads=5.
    c->onDayItemClick(6);
    c->onDownloadItemClick(5);
    // A real click, which also ticks the box for uploading new files.
    c->writeEnabledBox()->click();
    EXPECT_TRUE(c->uploadNewFileBox()->isChecked());
    c->imageGalleryBox()->setChecked(true);
    ASSERT_TRUE(c->shareButton()->isEnabled());
    c->shareButton()->click();

    // Read right after the click without waiting, so the request must be finished and the alert
    // answered by the time click() returns.
    EXPECT_EQ(s.alerts.value(s.alerts.size() - 1), kSent);
    EXPECT_FALSE(c->window()->isVisible());
    // The first brand uses one script for both account kinds; only the second brand has one for
    // each.
    const QString script = firstBrand ? "/vudizuve/kvsjsp/VPTAVGenerateShareNew.jsp"
                           : tav      ? "/qmanager/kvsjsp/KVSGenerateShareNew.jsp"
                                      : "/qmanager/jsp/DerivudGenerateShareNew.jsp";
    // The user name is escaped for a share value ("+" and "_"); the URL layer writes "%5F" as the
    // "_" it stands for, an unreserved character.
    const QJsonObject request = s.lastRequest();
    EXPECT_EQ(request.value("method").toString(), "POST");
    EXPECT_EQ(request.value("path").toString(), script);
    // Both passwords appear masked here, so their real values are checked in the share event
    // below. The space after the comma between the addresses is gone.
    EXPECT_EQ(request.value("query").toString(),
              "username=j_doe%2Bx&password=********&sharepassword=********&downloads=5&writeenable=1&newfile=1"
              "&imagegallery=1&locking=0&mailto=ann@x.test,bob@y.test&mailcc=&validdays=7");
    // Each path is split into a name and its parent with a closing slash: "/A/B" becomes "B" and
    // "/A/", and a file at the top gets "/".
    EXPECT_EQ(request.value("body").toString(),
              "&resdetails=<filename>B</filename><filepath>%2FA%2F</filepath><fileflag>0</fileflag>"
              "&resdetails=<filename>notes%201.txt</filename><filepath>%2F</filepath><fileflag>1</fileflag>");
    const QJsonArray shares = s.service.events("share");
    ASSERT_FALSE(shares.isEmpty());
    const QJsonObject share = shares.last().toObject();
    // The value as the service decoded it: the "+" has not turned into a space.
    EXPECT_EQ(share.value("username").toString(), "j_doe+x");
    EXPECT_EQ(share.value("password").toString(), "p@ss w");
    EXPECT_EQ(share.value("sharepassword").toString(), "Ab12");
  }
  EXPECT_EQ(s.buttons.last(), QStringList{"OK"});
}

// Two brands with two account kinds each make four checked requests.
INSTANTIATE_TEST_SUITE_P(Brands, ShareBrandTest, ::testing::Values("vudizuv", "derivud"));

class ShareSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = std::make_unique<ShareSheet>("vudizuv");
    ASSERT_TRUE(s_->service.ok()) << s_->service.error().toStdString();
    // Line breaks and spaces around one address and a name without "@" give the contact test
    // something to trim and to drop.
    ASSERT_TRUE(s_->createAccount({"ann@x.test", "\n  Bob@y.test \r\n", "carol"}));
  }
  std::unique_ptr<ShareSheet> s_;
};

TEST_F(ShareSheetTest, ChecksComeInOrderWithTheirTextsAndSendNothing) {
  VPShareController* c = s_->open({"/notes.txt"}, true);
  // The first case breaks two rules, a bad address and a password of three characters, yet only
  // the address is reported. The last two passwords have five characters, so the length passes and
  // only the characters fail.
  const struct {
    const char* to;
    const char* cc;
    const char* password;
    QString alert;
  } cases[] = {
      {"ann@x.test, not-an-address", "", "abc", "Provide a valid email address"},
      {"ann@x.test", "bob", "", "Provide a valid email address"},
      {"ann@x.test", "", "abc",
       "Password must be between 4 and 8 characters\nAllowed characters in password:A-Z, a-z, 0-9"},
      {"ann@x.test", "", "ab_12", "Allowed characters in password:A-Z, a-z, 0-9"},
      {"ann@x.test", "", "ab 12", "Allowed characters in password:A-Z, a-z, 0-9"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.to + std::string(" / ") + k.cc + " / " + k.password);
    s_->alerts.clear();
    c->toField()->setText(k.to);
    c->ccField()->setText(k.cc);
    c->passwordField()->setText(k.password);
    // Called directly, so the checks run whatever state the button is in.
    c->share();
    EXPECT_EQ(s_->alerts, QStringList{k.alert});
    // A failed check leaves the sheet open for correction, unlike a failed request, which closes
    // it.
    EXPECT_TRUE(c->window()->isVisible());
  }
  EXPECT_TRUE(s_->service.events("share").isEmpty());
}

TEST_F(ShareSheetTest, PasswordIsCutToEightWithABeep) {
  VPShareController* c = s_->open({"/notes.txt"}, true);
  c->passwordField()->setText("abcdefghijk");
  // Eleven characters become the first eight. The limit also holds for text set by code, and the
  // whole cut gives one beep.
  EXPECT_EQ(c->passwordField()->text(), "abcdefgh");
  EXPECT_EQ(s_->sounds, QStringList{eventsound::kBeep});
}

TEST_F(ShareSheetTest, CcAloneEnablesShareAndSendsAnEmptyMailto) {
  VPShareController* c = s_->open({"/notes.txt"}, true);
  EXPECT_FALSE(c->shareButton()->isEnabled());
  c->ccField()->setText("ann@x.test");
  EXPECT_TRUE(c->shareButton()->isEnabled());
  // Separators and spaces alone do not count as a recipient.
  c->ccField()->setText(" , ");
  EXPECT_FALSE(c->shareButton()->isEnabled());
  c->ccField()->setText("ann@x.test");
  c->shareButton()->click();
  EXPECT_EQ(s_->alerts, QStringList{kSent});
  const QJsonObject share = s_->service.events("share").last().toObject();
  EXPECT_EQ(share.value("mailto").toString(), "");
  EXPECT_EQ(share.value("mailcc").toString(), "ann@x.test");
  EXPECT_EQ(share.value("sharepassword").toString(), "");
}

TEST_F(ShareSheetTest, ContactsWithAnAtSignAreOfferedTrimmedAndMatchedByTheirBeginning) {
  VPShareController* c = s_->open({"/notes.txt"}, true);
  // The order and capitals of the service's list are kept; "carol" is dropped for having no "@".
  EXPECT_EQ(c->contactList(), (QStringList{"ann@x.test", "Bob@y.test"}));
  EXPECT_EQ(c->completionsForSubstring("b"), QStringList{"Bob@y.test"});
  EXPECT_EQ(c->completionsForSubstring("ANN"), QStringList{"ann@x.test"});
  // The text occurs inside an address but not at its start, so nothing is offered.
  EXPECT_EQ(c->completionsForSubstring("x.test"), QStringList{});
  // The field completes the token being typed and keeps the ones before it.
  c->toField()->setText("ann@x.test, bo");
  EXPECT_EQ(c->toField()->currentToken(), "bo");
  // Stands for choosing an entry in the popup: only "bo" is replaced.
  Q_EMIT c->toField()->tokenCompleter()->activated(QStringLiteral("Bob@y.test"));
  EXPECT_EQ(c->toField()->tokens(), (QStringList{"ann@x.test", "Bob@y.test"}));
}

TEST_F(ShareSheetTest, AFailedContactRequestKeepsTheList) {
  VPShareController* c = s_->open({"/notes.txt"}, true);
  ASSERT_EQ(c->contactList().size(), 2);
  // Matches the contact request only.
  ASSERT_TRUE(s_->service.addFault({{"target", "web"}, {"match", "GetContactList"}, {"action", "status:500"}}));
  c->loadNibForWindow(nullptr);  // the sheet opened again asks again
  ASSERT_TRUE(vztest::waitUntil([c] { return !c->isFetchingContacts(); }));
  EXPECT_EQ(c->contactList(), (QStringList{"ann@x.test", "Bob@y.test"}));
}

TEST_F(ShareSheetTest, AnErrorStatusOrARefusedConnectionIsReportedAsAFailure) {
  // The second fault has no match entry, so it is not limited to the share request as the first
  // one is.
  const QJsonObject faults[] = {
      {{"target", "web"}, {"match", "GenerateShare"}, {"action", "status:500"}},
      {{"target", "web"}, {"action", "refuse"}},
  };
  for (const QJsonObject& fault : faults) {
    SCOPED_TRACE(fault.value("action").toString().toStdString());
    // Opened before the fault is added, so that the contact request still succeeds and only the
    // share fails.
    VPShareController* c = s_->open({"/notes.txt"}, true);
    s_->alerts.clear();
    ASSERT_TRUE(s_->service.addFault(fault));
    c->toField()->setText("ann@x.test");
    c->shareButton()->click();
    EXPECT_EQ(s_->alerts, QStringList{kFailed});
    EXPECT_FALSE(c->window()->isVisible());
    // A fault left in place would also hit the contact request of the next sheet.
    ASSERT_TRUE(s_->service.clearFaults());
  }
}

}  // namespace
