/*
 * Keeps two account names in memory and returns them through the platform's delegate interface;
 * each is empty until its setter has run, and setting one leaves the other unchanged.
 */
#pragma once
#include "platform/ApplicationDelegate.h"

// The VudizuvDaemon program's answers about the signed-in account.
class VudizuvDaemonDelegate : public platform::ApplicationDelegate {
 public:
  QString currentDerivudUserName() const override { return derivudUserName_; }
  QString currentVudizuvUserName() const override { return vudizuvUserName_; }
  void setCurrentDerivudUserName(const QString& name) { derivudUserName_ = name; }
  void setCurrentVudizuvUserName(const QString& name) { vudizuvUserName_ = name; }

 private:
  QString derivudUserName_;
  QString vudizuvUserName_;
};
