/*
 * Gives a monitor test its surroundings. The constructor points the configuration folder into the
 * state root and replaces the alert and open hooks; the destructor undoes the hooks and the clock.
 * Static helpers write and read the shared files the controller works on, so a test arranges
 * files, runs the controller and compares. The hooks belong to the whole process and refer to the
 * fixture object, so they must not outlive it.
 */
#pragma once
// A state root of its own for each monitor test, with the account that last signed in, the
// clock fixed, alerts answered and opened addresses recorded.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/VudizuvScheduleItem.h"
#include "common/text/KVLocalizedString.h"
#include "monitor/MonitorFileTable.h"
#include "monitor/MonitorMessageWindow.h"
#include "monitor/VudizuvMonitorController.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Opener.h"
#include "platform/PropertyList.h"

#include <QAction>
#include <QMenu>

namespace vztest {

class MonitorTest : public ::testing::Test {
 public:
  // Public so that functions outside the fixture can use it. A failed ASSERT_TRUE leaves just this
  // helper, so the calling test goes on.
  static void writePlist(const QString& path, const QVariant& value) {
    ASSERT_TRUE(platform::plist::writeFile(path, value));
  }

 protected:
  MonitorTest() : config_("XDG_CONFIG_HOME", root_.path() + "/config") {
    resetStringTableForTesting();
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(14, 5, 30)));
    // Reads alertAnswer_ when the alert comes up, so a test may change the answer midway.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return alertAnswer_;
    });
    platform::setOpenHandler([this](const QUrl& url) {
      opened_ << url;
      return openAnswer_;
    });
  }
  ~MonitorTest() override {
    platform::setOpenHandler({});
    platform::setAlertResponder({});
    platform::Clock::reset();
    resetStringTableForTesting();
  }

  static QString loginPath() { return monitorfile::pathForApplicationFile(monitorfile::LastUserLoginDetailsFilePath); }
  // The user name stays "ann_t" unless one is passed, so signIn("bob") changes the account alone.
  // The account goes in under both brands' keys.
  static void signIn(const QString& account, const QString& userName = "ann_t") {
    ASSERT_TRUE(platform::plist::writeFile(loginPath(), QVariantMap{{"VudizuvUsername", account},
                                                                    {"DerivudUserName", account},
                                                                    {"Username", userName},
                                                                    {"UserAtServer", QString(userName + "@srv")},
                                                                    {"serverName", "srv"},
                                                                    {"Password", "scrambled"},
                                                                    {"SSL", "YES"},
                                                                    {"quotaServername", "quota.srv"}}));
  }
  static QVariantMap readPlist(const QString& path) { return platform::plist::readDictionary(path); }
  static QString archivePath() { return VudizuvScheduleItem::pathForApplicationFile(); }
  // An archive that yields nothing reads as an empty list, so a test that cares about the file
  // itself checks that it exists.
  static QList<VudizuvScheduleItem> stored() {
    return initWithContentsOfArchivedFile(archivePath(), kSchedulesKey).value_or(QList<VudizuvScheduleItem>{});
  }
  // The time, 9:00 on 10 December, lies after the fixed clock, so the job is not due yet. The mail
  // address is the same for every account.
  static VudizuvScheduleItem job(const QString& account, int status = VudizuvScheduleItem::Scheduled) {
    VudizuvScheduleItem item;
    item.setUsername(account + "_t");
    item.setVudizuvUserName(account);
    item.setScheduleTime(QDateTime(QDate(2026, 12, 10), QTime(9, 0)));
    item.setFrequency(VudizuvScheduleItem::Daily);
    item.setStatus(status);
    item.setDestination("MyVudizuv");
    item.setSendEmailNotification(true);
    item.setEmailids("ann@mail.test");
    item.setNotifyOnFailure(true);
    return item;
  }
  static QStringList titles(const QMenu* menu) {
    QStringList t;
    for (const QAction* a : menu->actions()) t << a->text();
    return t;
  }
  // An action without a tag reads as 0, so searching for 0 would find the first of those.
  static int indexOfTag(const QMenu* menu, int tag) {
    const QList<QAction*> items = menu->actions();
    for (int i = 0; i < items.size(); ++i)
      if (items[i]->data().toInt() == tag) return i;
    return -1;
  }
  // The message window's text while it is shown, else "".
  static QString shownMessage(VudizuvMonitorController& c) {
    MonitorMessageWindow* w = c.messageWindow();
    return w->isVisible() ? w->text() : QString();
  }

  ScopedStateRoot root_;
  QStringList alerts_;
  int alertAnswer_ = platform::kAlertFirstButtonReturn;
  QList<QUrl> opened_;
  bool openAnswer_ = true;

 private:
  // Declared after root_ because its value is built from root_.path(): members are set up in
  // declaration order and destroyed in reverse.
  ScopedEnv config_;
};

}  // namespace vztest
