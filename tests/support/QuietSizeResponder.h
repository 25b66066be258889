#pragma once
// A size responder for daemon tests that measure nothing: sizes the calculator would send are
// dropped, so no test writes the main application's size files by accident.
#include "daemon/system/BackgroundSizeResponder.h"

namespace vztest {

class QuietSizeResponder : public BackgroundSizeResponder {
 public:
  void setUserName(const QString&) override {}
  VPSizeCalculatorDelegate calculatorDelegate() override { return {}; }
};

}  // namespace vztest
