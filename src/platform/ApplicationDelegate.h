#pragma once
// What a program tells the shared library about its signed-in account. Each program installs
// its own delegate at start; without one the names are empty. The names are read from any
// thread (every log line names the account), so a delegate answers thread-safely.
#include <QMutex>
#include <QString>

namespace platform {

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The account name handed to the transfer tool.
  virtual QString currentTransferLogin() const = 0;
  // The name the user signed in with.
  virtual QString currentVudizuvUserName() const = 0;
};

// A delegate that keeps the two names it answers with. Any thread may read or set them.
class AccountNamesDelegate : public ApplicationDelegate {
 public:
  QString currentTransferLogin() const override;
  QString currentVudizuvUserName() const override;
  void setCurrentTransferLogin(const QString& name);
  void setCurrentVudizuvUserName(const QString& name);

 private:
  mutable QMutex mutex_;
  QString derivudUserName_;
  QString vudizuvUserName_;
};

void setApplicationDelegate(ApplicationDelegate* delegate);
ApplicationDelegate* applicationDelegate();

}  // namespace platform
