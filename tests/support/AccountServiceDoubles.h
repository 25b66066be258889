#pragma once
// Account services for tests: a fake the scheduler's tests answer from plain fields, and the
// daemon's own service with some of its answers put in their place, for tests that drive the
// whole controller.
#include "daemon/VudizuvDaemonController.h"
#include "daemon/schedule/AccountService.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace vztest {

// Passes every account but those in `invalid` (or answers with `check`), finds nothing in a
// look-up (or answers with `lookUp`) and counts the quota refreshes; notes whom it was asked for.
// A continuous pass's account passes while `continuousValid`.
class AccountServiceDouble : public schedule::AccountService {
 public:
  bool checkAccount(const QString& login, ScheduledJob& job) override {
    checked << login;
    return check ? check(login, job) : !invalid.contains(login);
  }
  bool lookUpAccount(const QString& login, const QString& password, ScheduledJob& job) override {
    lookUps << login;
    return lookUp ? lookUp(login, password, job) : false;
  }
  void refreshQuota(const ScheduledJob&) override { ++quotaRefreshes; }
  bool checkContinuousAccount(ScheduledJob& job) override {
    continuousChecked << job.login;
    return continuousValid;
  }

  QStringList invalid;
  bool continuousValid = true;
  std::function<bool(const QString& login, ScheduledJob& job)> check;
  std::function<bool(const QString& login, const QString& password, ScheduledJob& job)> lookUp;
  QStringList checked, lookUps, continuousChecked;
  int quotaRefreshes = 0;
};

// The daemon's own account service, with the answers the test gives in place of its own.
class AccountsWith : public schedule::AccountService {
 public:
  explicit AccountsWith(schedule::AccountService& own) : own_(own) {}

  bool checkAccount(const QString& login, ScheduledJob& job) override {
    return check ? check(login, job) : own_.checkAccount(login, job);
  }
  bool lookUpAccount(const QString& login, const QString& password, ScheduledJob& job) override {
    return lookUp ? lookUp(login, password, job) : own_.lookUpAccount(login, password, job);
  }
  void refreshQuota(const ScheduledJob& job) override {
    if (refresh)
      refresh(job);
    else
      own_.refreshQuota(job);
  }
  bool checkContinuousAccount(ScheduledJob& job) override {
    return checkContinuous ? checkContinuous(job) : own_.checkContinuousAccount(job);
  }

  std::function<bool(const QString& login, ScheduledJob& job)> check;
  std::function<bool(const QString& login, const QString& password, ScheduledJob& job)> lookUp;
  std::function<void(const ScheduledJob& job)> refresh;
  std::function<bool(ScheduledJob& job)> checkContinuous;

 private:
  schedule::AccountService& own_;
};

// The controller's account service: its own, with `change` putting the test's answers in place.
inline decltype(VudizuvDaemonController::System::accounts) accountsWith(std::function<void(AccountsWith&)> change) {
  return [change = std::move(change)](schedule::AccountService& own) {
    auto accounts = std::make_unique<AccountsWith>(own);
    change(*accounts);
    return std::unique_ptr<schedule::AccountService>(std::move(accounts));
  };
}

// The controller's account service whose look-up finds nothing (the servers the job was stored
// with stay), noting the logins it was asked for.
inline decltype(VudizuvDaemonController::System::accounts) accountsWithoutLookUp(QStringList* asked = nullptr) {
  return accountsWith([asked](AccountsWith& accounts) {
    accounts.lookUp = [asked](const QString& login, const QString&, ScheduledJob&) {
      if (asked) *asked << login;
      return false;
    };
  });
}

}  // namespace vztest
