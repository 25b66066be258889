#pragma once
// The quota view's arithmetic and the two classic quota replies, without windows or requests.
// Sizes are megabytes (1 MB = 1,048,576 bytes) unless named otherwise.
#include <QByteArray>
#include <QString>

#include <optional>

namespace quotarules {

// The level bar's critical value: at or above it the per-cent text is drawn white.
inline constexpr int kCriticalLevel = 90;

// used / total x 100, rounded half away from zero, at most 100; 0 when total <= 0.
int quotaPercent(double usedMB, double totalMB);

struct QuotaView {
  QString totalText;
  QString usedText;
  int level = 0;
  QString percentText;  // "%ld" of the level
  bool critical = false;
};
// The view of stored or given details (updateQuotaUIWithInfo:): a total of 0 or less gives 0 per
// cent and shows itself, or 1 MB under the second brand when it is 0.
QuotaView viewForDetails(double totalMB, double usedMB, bool secondBrand);
// The view of the stored details at login and after the tool's quota (updateQuotaUIWithInfo): a
// total of 0 or less counts as 2048 MB.
QuotaView viewForStoredDetails(double totalMB, double usedMB);

// The recalculation script's reply "<total KB>:<used KB>": only the text before the first blank,
// and of that before the first tab, counts; it must split at ":" in two and the whole reply must
// not hold "HTML".
struct RecalculationReply {
  enum class Status { Empty, WrongShape, Ok } status = Status::Empty;
  QString text;  // the reply as ASCII
  double totalMB = 0;
  double usedMB = 0;
  bool usedWasNegative = false;  // the used value is then 0
};
RecalculationReply parseRecalculationReply(const QByteArray& reply);

// The account script's reply "derivud:<user>:<password>:<total bytes>:<plan>": the total bytes
// text when field 0 is "derivud" and there are at least four fields; nothing otherwise.
std::optional<QString> totalQuotaBytes(const QByteArray& reply);

// The quota-exhausted offer: at most 10 MB left (max(used, 0) + 10 >= total).
bool isQuotaExhausted(double usedMB, double totalMB);

// The used quota after a single deletion of `deletedBytes` (a folder's size script value in KB
// times 1,024): never below 0, and a negative used value or size counts as 0.
double usedAfterDeletion(double usedMB, double deletedBytes);

}  // namespace quotarules
