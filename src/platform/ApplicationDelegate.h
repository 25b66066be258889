#pragma once
// What a program tells the shared library about its signed-in account. Each program installs
// its own delegate at start; without one the names are empty.
#include <QString>

namespace platform {

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The account name handed to the transfer tool.
  virtual QString currentDerivudUserName() const { return {}; }
  // The name the user signed in with.
  virtual QString currentVudizuvUserName() const { return {}; }
};

void setApplicationDelegate(ApplicationDelegate* delegate);
ApplicationDelegate* applicationDelegate();

}  // namespace platform
