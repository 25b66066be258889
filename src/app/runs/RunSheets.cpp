/*
 * Runs an alert as a sheet, turns the platform's answer into a small button code and acts on the
 * pair of context and code through the caller's Actions. beginSheet calls sheetDidEnd itself, so
 * the chosen action has already run when the code is returned.
 */
#include "app/runs/RunSheets.h"

#include "common/text/KVLocalizedString.h"

namespace runs {

namespace {

// Both forms match, so a caller may pass the plain name or its translation.
bool is(const QString& context, const QString& name) { return context == name || context == localizedString(name); }

}  // namespace

int RunSheets::beginSheet(platform::AlertRequest request, const QString& context, Actions& actions) {
  request.sheet = true;
  // Further buttons keep their offset from the first one: an offset of 2 is returned as 2.
  const int answer = platform::runAlert(request);
  // The platform's first button is the default (1), the second the alternate (0).
  const int returnCode = answer == platform::kAlertFirstButtonReturn    ? kDefaultReturn
                         : answer == platform::kAlertSecondButtonReturn ? kAlternateReturn
                                                                        : answer - platform::kAlertFirstButtonReturn;
  sheetDidEnd(context, returnCode, actions);
  return returnCode;
}

void RunSheets::sheetDidEnd(const QString& context, int returnCode, Actions& actions) {
  if (is(context, kQuotaExceeded)) {
    // Runs for every button, before the upgrade offer opens.
    actions.forgetDroppedItems();
    if (returnCode == kDefaultReturn) actions.upgradeAccount();
  } else if (is(context, kQuit)) {
    if (returnCode == kAlternateReturn) actions.terminate();
  } else if (is(context, kDelete)) {
    if (returnCode == kDefaultReturn)
      actions.deleteSelectedRemoteItem();
    else if (returnCode == kAlternateReturn)
      actions.deletionDeclined();
  } else if (is(context, kRemoteError)) {
    if (returnCode == kDefaultReturn && actions.isMainWindowLaunched() && isVudizuvApplication())
      actions.displayQuotaExceedOnLogin();
  }
}

}  // namespace runs
