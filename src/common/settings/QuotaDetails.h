#pragma once
// The account's cached quota (string-table key "UserDetailsPath", one file per account):
// "TOTALQUOTASIZE" and "USEDQUOTASIZE", megabytes as decimal text stored scrambled
// (encryptedString). Read by the main application's quota view and by the monitor.
#include "common/settings/SharedPropertyList.h"

#include <QString>
#include <QVariantMap>

namespace settings {

class QuotaDetails {
 public:
  static inline const QString kTotalKey = QStringLiteral("TOTALQUOTASIZE");
  static inline const QString kUsedKey = QStringLiteral("USEDQUOTASIZE");

  // Both values as numbers (doubles, megabytes). A stored number is taken as it is, a stored
  // text is unscrambled and read as a decimal number. A missing or unreadable file gives 0 and 0;
  // a file without a total gives 5120.0; a negative or missing used value gives 0.
  static QVariantMap getQuotaDetails(const QString& path);

  // Stores the two values of `details` (numbers, or texts holding numbers) scrambled in "%lf"
  // form, keeping the file's other keys, and answers getQuotaDetails. A total of 0 keeps the
  // stored total; a used value below 0 is stored as 0. While the local test-server file exists
  // (localTestServerFilePath) the given total is ignored: with the text "derivud" the stored
  // total stays, with any other text "500" is stored.
  static QVariantMap updateQuotaDetails(const QString& path, const QVariantMap& details, const Trace& trace = {});
};

}  // namespace settings
