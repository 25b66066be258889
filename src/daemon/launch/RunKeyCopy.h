#pragma once
// The plain key of a private-key account for the scheduled job in hand: one copy at a time, made
// when the run first asks for it (a PrivateKeyCopy in the daemon's own owner-only key folder) and
// removed when the run's collections are released, or when the object goes. Copies an earlier
// daemon left behind are removed at start-up.
//
// Main thread only.
#include "daemon/launch/PrivateKeyCopy.h"

#include <QString>

#include <functional>
#include <memory>

namespace launch {

class RunKeyCopy {
 public:
  // `root` answers the daemon's root folder (it follows the console user); the key folder is
  // "RunKeys" in it, and only this daemon writes there.
  explicit RunKeyCopy(std::function<QString()> root);

  // The plain key from the account's stored key file (daemon/system/AccountFiles.h) ("" when it is missing or empty).
  static QString storedKeyValue(const QString& account);

  // The run's copy of `account`'s key, made on the first call; a later call of the same run
  // answers the same file. "" when the account has no stored key or the copy cannot be written.
  QString pathFor(const QString& account);
  // The run is over (or has not begun): its copy goes.
  void remove();
  // Removes the run's copy and every file left in the key folder; answers how many were left.
  int removeLeftovers();

  // The key folder ("" while the root is not known).
  QString folder() const;

 private:
  std::function<QString()> root_;
  std::unique_ptr<PrivateKeyCopy> copy_;
};

}  // namespace launch
