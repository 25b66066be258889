#pragma once
// What the heading views ask of the main window's controller: to show or hide one of its
// detail panes. The main application implements it.
namespace widgets {

enum class DetailPane { MultipleMac, BackupSet };

class DetailPaneController {
 public:
  virtual ~DetailPaneController() = default;
  // Shows the pane when hidden, hides it when shown.
  virtual void toggleDetails(DetailPane pane) = 0;
};

}  // namespace widgets
