#include "app/settings/PreferenceWindows.h"

#include "app/settings/PreferenceController.h"

void PreferenceWindows::fetchPreferenceValuesFromFile() {
  PreferenceController::fetchPreferenceValuesFromFile();
}

QWidget* PreferenceWindows::preferencesWindow() {
  // Asking must not create (and show) the window.
  return PreferenceController::isPreferenceLoaded() ? PreferenceController::sharedPreferenceController()
                                                    : nullptr;
}

void PreferenceWindows::orderOutPrefsPanel() {
  if (PreferenceController::isPreferenceLoaded())
    PreferenceController::sharedPreferenceController()->orderOutPrefsPanel();
}

void PreferenceWindows::showExclusionSettings() {
  PreferenceController* preferences = PreferenceController::sharedPreferenceController();
  preferences->showWindow();
  preferences->selectExcludeTab();
}
