/*
 * Hands the size calculator two callbacks, one storing each measured folder size and one settling
 * the flag file at the end. Both fetch the account when they run, not when the delegate is made,
 * so a later setUserName takes effect at once; an empty account turns both off.
 */
#include "daemon/system/SizeFileResponder.h"

#include "common/desktop/SizeHandOffResponder.h"
#include "common/logs/KVLogger.h"
#include "platform/FileSystem.h"

SizeFileResponder::SizeFileResponder(QString flagPath, std::function<QString(const QString&)> sizeFilePath)
    : flagPath_(std::move(flagPath)), sizeFilePath_(std::move(sizeFilePath)) {}

void SizeFileResponder::setUserName(const QString& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  account_ = user;
}

QString SizeFileResponder::account() const {
  // Returns a copy made under the lock, so the callers' file work runs without holding up
  // setUserName.
  std::lock_guard<std::mutex> lock(mutex_);
  return account_;
}

VPSizeCalculatorDelegate SizeFileResponder::calculatorDelegate() {
  VPSizeCalculatorDelegate delegate;
  // Both callbacks capture `this`, so the responder must outlive the calculator's use of the
  // delegate.
  delegate.didCalculateSize = [this](quint64 size, const QString& folder) {
    const QString user = account();
    if (!user.isEmpty()) SizeHandOffResponder::storeSize(sizeFilePath_(user), folder, size);
  };
  delegate.didFinishSizeCalculation = [this] {
    const QString user = account();
    if (user.isEmpty()) return;
    const QString flag = QString::fromUtf8(platform::readWholeFile(flagPath_));
    // The match is exact: for account "user1" only "user1.progress" lets the end value be written.
    if (flag != user + QStringLiteral(".progress")) return;
    const QString end = SizeHandOffResponder::hasUnknownEntries(sizeFilePath_(user)) ? user : QStringLiteral(" ");
    if (!platform::writeFileAtomically(flagPath_, end.toUtf8()))
      KVLogger::logDaemonTrace(QStringLiteral("Size flag %1 could not be written\n").arg(flagPath_));
  };
  return delegate;
}
