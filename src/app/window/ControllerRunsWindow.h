/*
 * Declares an adapter through which the runs reach the controller by a narrow interface, without
 * depending on its class.
 */
#pragma once
// The main window controller as the interactive runs see it (session::RunsWindow).
#include "app/session/RunsWindow.h"

class ZedividivoRidController;

class ControllerRunsWindow : public session::RunsWindow {
 public:
  explicit ControllerRunsWindow(ZedividivoRidController& controller) : controller_(controller) {}

  bool didUserLogin() const override;
  void killPreviousDerivudIntRsyncExecutables() override;
  void launchStunnel() override;
  bool takeUpdateLdbOnDisconnect() override;
  void endDrag() override;
  void snapshotItemChanged() override;
  void terminate() override;

 private:
  // Not owned: the controller must outlive this object.
  ZedividivoRidController& controller_;
};
