#pragma once
#include "platform/ApplicationDelegate.h"

// The ZedividivoRid program's answers about the signed-in account: the session account of the
// main window controller.
class ZedividivoRidDelegate : public platform::ApplicationDelegate {
 public:
  QString currentDerivudUserName() const override;
  QString currentVudizuvUserName() const override;
};
