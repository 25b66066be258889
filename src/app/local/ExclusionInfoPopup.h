#pragma once
// The exclusion info pop-up of the main window's total-size bar: an attached pop-up beside the
// info button saying that exclusions apply to the backup set, with a link to the exclusion
// settings (View Excluded Files). The info button toggles it.
#include "widgets/MAAttachedWindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QObject>
#include <QPointer>

#include <functional>

class ExclusionInfoPopup : public QObject {
  Q_OBJECT
 public:
  struct Host {
    // A run, a log-out, a Sync or a search is going on.
    std::function<bool()> isJobsInProgress;
    // Opens the preferences at their exclusion tab.
    std::function<void()> showExclusionSettings;
  };
  ExclusionInfoPopup(QAbstractButton* infoButton, Host host);
  ~ExclusionInfoPopup() override;

  void toggleInfoWindow();
  void closeInfoWindow();
  void viewExcludedFiles();
  // The open pop-up, or nullptr.
  MAAttachedWindow* infoWindow() const { return window_; }
  QLabel* infoTextField() const { return text_; }
  QLabel* infoTextField1() const { return text1_; }

 private:
  QPointer<QAbstractButton> button_;
  Host host_;
  QPointer<QWidget> view_;
  QPointer<QLabel> text_;
  QPointer<QLabel> text1_;
  QPointer<MAAttachedWindow> window_;
};
