#pragma once
// The settings windows as the main window controller reaches them: the preferences window, the
// bandwidth-test window and the share sheet.
#include "app/session/SessionServices.h"

class PreferenceWindows : public session::SettingsWindows {
 public:
  void fetchPreferenceValuesFromFile() override;
  QWidget* preferencesWindow() override;
  void orderOutPrefsPanel() override;
  QWidget* bandwidthTestWindow() override;
  void closeBandwidthTestWindow() override;
  void closeShareWindow() override;
  void getUploadTransferRate() override;
  void getDownloadTransferRate() override;
  bool canRunBandwidthTest() override;
  void showExclusionSettings() override;
  void orderFrontPrefsPanel() override;
};
