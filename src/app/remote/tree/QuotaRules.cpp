/*
 * Turns quota figures and two server replies into display values and decisions, keeping no state
 * between calls. The two view functions differ in how they treat a missing total, then share one
 * helper for the texts, level and critical mark.
 */
#include "app/remote/tree/QuotaRules.h"

#include "common/KVUtility.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quotarules {
namespace {

constexpr double kBytesPerMB = 1024.0 * 1024.0;

QuotaView view(double totalForText, double usedMB, int level) {
  QuotaView v;
  v.totalText = KVUtility::formattedFileSizeAsStringWithDecimalTruncated(totalForText * kBytesPerMB);
  v.usedText = KVUtility::formattedFileSizeAsString(usedMB * kBytesPerMB);
  v.level = level;
  v.percentText = QString::number(level);
  v.critical = level >= kCriticalLevel;
  return v;
}

}  // namespace

int quotaPercent(double usedMB, double totalMB) {
  if (totalMB <= 0) return 0;
  // Rounding comes before the critical test: 1843 of 2048 MB is 89.99 per cent, becomes 90 and is
  // marked critical.
  const double percent = std::round(usedMB / totalMB * 100.0);  // halves away from zero
  // A negative used value gives a negative percentage, held at -100.
  return static_cast<int>(std::clamp(percent, -100.0, 100.0));
}

QuotaView viewForDetails(double totalMB, double usedMB, bool secondBrand) {
  if (totalMB <= 0) return view(totalMB == 0 && secondBrand ? 1.0 : totalMB, usedMB, 0);
  return view(totalMB, usedMB, quotaPercent(usedMB, totalMB));
}

QuotaView viewForStoredDetails(double totalMB, double usedMB) {
  const double total = totalMB <= 0 ? 2048.0 : totalMB;
  return view(total, usedMB, quotaPercent(usedMB, total));
}

RecalculationReply parseRecalculationReply(const QByteArray& reply) {
  RecalculationReply result;
  result.text = QString::fromLatin1(reply);
  if (result.text.isEmpty()) return result;
  QString counted = result.text.section(u' ', 0, 0);
  counted = counted.section(u'\t', 0, 0);
  const QStringList fields = counted.split(u':');
  if (fields.size() != 2 || result.text.contains(QLatin1String("HTML"))) {
    result.status = RecalculationReply::Status::WrongShape;
    return result;
  }
  // Both numbers must parse before either is used, so a failed reply keeps its zero sizes.
  bool totalOk = false;
  bool usedOk = false;
  const double totalKB = fields[0].trimmed().toDouble(&totalOk);
  const double usedKB = fields[1].trimmed().toDouble(&usedOk);
  if (!totalOk || !usedOk) {
    result.status = RecalculationReply::Status::WrongShape;
    return result;
  }
  result.status = RecalculationReply::Status::Ok;
  // The reply counts in KB: "1048576:524288" becomes 1024 MB total and 512 MB used.
  result.totalMB = totalKB / 1024.0;
  result.usedMB = usedKB / 1024.0;
  if (result.usedMB < 0) {
    result.usedMB = 0;
    result.usedWasNegative = true;
  }
  return result;
}

std::optional<QString> totalQuotaBytes(const QByteArray& reply) {
  const QStringList fields = QString::fromLatin1(reply).split(u':');
  if (fields.size() < 4 || fields[0] != QLatin1String("derivud")) return std::nullopt;
  return fields[3];
}

// With a total of 2048 MB the limit is reached at exactly 2038 MB used.
bool isQuotaExhausted(double usedMB, double totalMB) { return std::max(usedMB, 0.0) + 10.0 >= totalMB; }

double usedAfterDeletion(double usedMB, double deletedBytes) {
  // Deleting 52,428,800 bytes from 100 MB used leaves 50 MB.
  return std::max(0.0, std::max(usedMB, 0.0) - std::max(deletedBytes, 0.0) / 1048576.0);
}

}  // namespace quotarules
