#pragma once
// The service's answers to the daemon's account and quota scripts, read as the daemon relies on
// them: the account status, the recalculated quota and the first brand's credential mapping.
#include <QString>

#include <optional>

namespace accountreplies {

// 1 when the status answer contains "Expired", else 2 when it contains "Cancelled", else 0.
int accountStatus(const QString& reply);

// The recalculate script's total and used quota in kilobytes: the first token (before the first
// blank, then before the first tab) split at ":" into exactly two parts, each read as a number
// after trimming. nullopt for an answer holding "HTML", or not two parts, or a total that is no
// number. A used part that is no number reads as NaN.
struct QuotaKilobytes {
  double total = 0;
  double used = 0;
};
std::optional<QuotaKilobytes> recalculatedQuota(const QString& reply);

// "derivud:<login>:<password>:<quota bytes>:<plan>": the mapped account; nullopt when the first
// field is not exactly "derivud" or fewer than four fields follow it.
struct CredentialMapping {
  QString login, password, quotaBytes, plan;
};
std::optional<CredentialMapping> credentialMapping(const QString& reply);
inline const QString kWindowsUser = QStringLiteral("windows_user");

// Megabytes from the scripts' units.
inline double megabytesFromKilobytes(double kb) { return kb * 0.0009765625; }
inline double megabytesFromBytes(double bytes) { return bytes * 9.5367431640625e-07; }

}  // namespace accountreplies
