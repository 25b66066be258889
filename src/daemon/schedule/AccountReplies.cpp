/*
 * Turns the service's plain-text replies into values, with nullopt for a reply that does not have
 * the expected form.
 */
#include "daemon/schedule/AccountReplies.h"

#include <QStringList>

#include <limits>

namespace accountreplies {

int accountStatus(const QString& reply) {
  if (reply.contains(QLatin1String("Expired"))) return 1;
  if (reply.contains(QLatin1String("Cancelled"))) return 2;
  return 0;
}

std::optional<QuotaKilobytes> recalculatedQuota(const QString& reply) {
  if (reply.contains(QLatin1String("HTML"))) return std::nullopt;
  // For "2048:512 done" the token is "2048:512", giving a total of 2048 and 512 used.
  const QString token = reply.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\t'), 0, 0);
  const QStringList parts = token.split(QLatin1Char(':'));
  if (parts.size() != 2) return std::nullopt;
  bool ok = false;
  QuotaKilobytes quota;
  quota.total = parts.at(0).trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  quota.used = parts.at(1).trimmed().toDouble(&ok);
  // NaN marks the used part alone as unreadable, so the total remains usable.
  if (!ok) quota.used = std::numeric_limits<double>::quiet_NaN();
  return quota;
}

std::optional<CredentialMapping> credentialMapping(const QString& reply) {
  const QStringList fields = reply.trimmed().split(QLatin1Char(':'));
  // Further fields after the fifth are accepted and ignored.
  if (fields.size() < 5 || fields.at(0) != QLatin1String("derivud")) return std::nullopt;
  return CredentialMapping{fields.at(1), fields.at(2), fields.at(3), fields.at(4)};
}

}  // namespace accountreplies
