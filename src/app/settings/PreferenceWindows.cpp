/*
 * Passes settings requests on to three controllers and keeps no state of its own. Requests that
 * look at or close a window first check that its controller is there, and otherwise do nothing or
 * answer nullptr. Requests that show preferences or deal with a transfer test go straight to the
 * controller without such a check.
 */
#include "app/settings/PreferenceWindows.h"

#include "app/dialogs/DataTransferRateController.h"
#include "app/dialogs/VPShareController.h"
#include "app/settings/PreferenceController.h"

void PreferenceWindows::fetchPreferenceValuesFromFile() { PreferenceController::fetchPreferenceValuesFromFile(); }

QWidget* PreferenceWindows::preferencesWindow() {
  // Asking must not create (and show) the window.
  return PreferenceController::isPreferenceLoaded() ? PreferenceController::sharedPreferenceController() : nullptr;
}

void PreferenceWindows::orderOutPrefsPanel() {
  // Hiding follows the same rule as preferencesWindow(): with nothing loaded the shared controller
  // is not even asked for.
  if (PreferenceController::isPreferenceLoaded())
    PreferenceController::sharedPreferenceController()->orderOutPrefsPanel();
}

QWidget* PreferenceWindows::bandwidthTestWindow() {
  // sharedController() may answer nullptr, which here means that there is no window to report.
  DataTransferRateController* test = DataTransferRateController::sharedController();
  return test ? test->window() : nullptr;
}

void PreferenceWindows::closeBandwidthTestWindow() {
  if (DataTransferRateController* test = DataTransferRateController::sharedController()) test->closeWindow();
}

void PreferenceWindows::closeShareWindow() {
  if (VPShareController* share = VPShareController::sharedController()) share->close();
}

// The rate calls and canRunBandwidthTest() use the result of init() without a null test, so they
// depend on it answering a controller.
void PreferenceWindows::getUploadTransferRate() { DataTransferRateController::init()->getUploadTransferRate(); }

void PreferenceWindows::getDownloadTransferRate() { DataTransferRateController::init()->getDownloadTransferRate(); }

bool PreferenceWindows::canRunBandwidthTest() { return DataTransferRateController::init()->canRunTest(); }

void PreferenceWindows::orderFrontPrefsPanel() {
  PreferenceController::sharedPreferenceController()->orderFrontPrefsPanel();
}

void PreferenceWindows::showExclusionSettings() {
  PreferenceController* preferences = PreferenceController::sharedPreferenceController();
  preferences->showWindow();
  preferences->selectExcludeTab();
}
