#pragma once
// The main window's alert sheets that end in one common handler (sheetDidEnd): the sheet's
// context names it, and the handler acts on the button chosen.
//
//   context           button          action
//   "Quota Exceeded"  any             the run from a drop is forgotten; "Upgrade" (1) opens the
//                                     account's upgrade offer
//   "Quit"            0 ("Yes")       the application quits
//   "Delete"          1 / 0           the selected remote item is deleted / the deletion is off
//   "Remote Error"    1               the quota notice of the log-in, when the main window is up
//                                     and the brand is the first
//
// Any other context or button does nothing (the completion sheet of a restore handles its own
// Reveal button). The default (first) button ends a sheet with 1, the
// alternate (second) with 0. Who begins a sheet passes the Actions its end needs; the handler
// keeps no state, so the backup start, the end of a run and the remote views share it.
//
// Main thread only.
#include "platform/Alerts.h"

#include <QString>

namespace runs {

class RunSheets {
 public:
  // The contexts, unlocalised (the handler compares the localised texts).
  static inline const QString kQuotaExceeded = QStringLiteral("Quota Exceeded");
  static inline const QString kQuit = QStringLiteral("Quit");
  static inline const QString kDelete = QStringLiteral("Delete");
  static inline const QString kRemoteError = QStringLiteral("Remote Error");

  static constexpr int kDefaultReturn = 1;
  static constexpr int kAlternateReturn = 0;

  // What the sheets' ends do.
  class Actions {
   public:
    virtual ~Actions() = default;
    // "Quota Exceeded": the run no longer backs up dropped items (isRowDragged_ := NO).
    virtual void forgetDroppedItems() = 0;
    // "Quota Exceeded" and "Upgrade": the login window's upgrade offer.
    virtual void upgradeAccount() = 0;
    // "Quit" and "Yes".
    virtual void terminate() = 0;
    // "Delete" and its default button: deletes the remote item selected in the remote view (the
    // deletion progress sheet, the session file of a delete, the storage-service or classic
    // deletion).
    virtual void deleteSelectedRemoteItem() = 0;
    // "Delete" and its alternate button: no deletion of storage-service files is in progress.
    virtual void deletionDeclined() = 0;
    // "Remote Error": whether the main window is up; with the first brand the quota notice of the
    // log-in follows.
    virtual bool isMainWindowLaunched() = 0;
    virtual void displayQuotaExceedOnLogin() = 0;
  };

  // Runs the alert `request` as a sheet and hands its end to sheetDidEnd with `context`.
  // Answers the button chosen (1 default, 0 alternate, 2 and on for further buttons).
  static int beginSheet(platform::AlertRequest request, const QString& context, Actions& actions);

  // The common end of the sheets: `context` is the unlocalised or localised context name,
  // `returnCode` 1 for the default button and 0 for the alternate.
  static void sheetDidEnd(const QString& context, int returnCode, Actions& actions);
};

}  // namespace runs
