#pragma once
// The answer to the daemon's background size calculator: each folder size it measures goes into
// the size file of the account whose backup set is measured (SizeHandOffResponder::storeSize),
// and at the end of the calculation the size flag tells the main application what is left: the
// account name again while entries still wait, else " ". The end value is written only while the
// flag still says "<account>.progress", so a newer request or a stop is never overwritten.
//
// The calculator calls from its worker thread; the account is set from the daemon's main thread.
#include "daemon/system/BackgroundSizeResponder.h"

#include <QString>

#include <functional>
#include <mutex>

class SizeFileResponder : public BackgroundSizeResponder {
 public:
  SizeFileResponder(QString flagPath, std::function<QString(const QString& account)> sizeFilePath);

  void setUserName(const QString& user) override;
  VPSizeCalculatorDelegate calculatorDelegate() override;

 private:
  QString account() const;

  const QString flagPath_;
  const std::function<QString(const QString&)> sizeFilePath_;
  mutable std::mutex mutex_;
  QString account_;
};
