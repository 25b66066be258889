#pragma once
// The preferences window as the main window controller reaches it.
#include "app/main/SessionServices.h"

class PreferenceWindows : public session::SettingsWindows {
 public:
  void fetchPreferenceValuesFromFile() override;
  QWidget* preferencesWindow() override;
  void orderOutPrefsPanel() override;
  void showExclusionSettings() override;
};
