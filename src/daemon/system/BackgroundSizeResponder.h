#pragma once
// What the daemon's background size calculator reports to: the responder that stores the sizes
// of the main application's backup set in its size file. The daemon tells it whose backup set is
// measured; the calculator sends it the sizes through the delegate it hands out once, when the
// calculator is made. The daemon's is SizeFileResponder.
#include "common/desktop/VPSizeCalculator.h"

#include <QString>

class BackgroundSizeResponder {
 public:
  virtual ~BackgroundSizeResponder() = default;
  virtual void setUserName(const QString& user) = 0;
  virtual VPSizeCalculatorDelegate calculatorDelegate() = 0;
};
