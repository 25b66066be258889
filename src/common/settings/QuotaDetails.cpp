/*
 * Reads and stores an account's total and used quota, which are written as scrambled text in a
 * shared property list. updateQuotaDetails merges the given figures in the locked update and then
 * answers through getQuotaDetails, so the caller gets what the file holds and not what it passed
 * in.
 */
#include "common/settings/QuotaDetails.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

namespace settings {
namespace {

constexpr double kTotalWhenMissing = 5120.0;

// Text is unscrambled before it is read as a number; a value stored as a plain number is taken as
// it is.
double storedNumber(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return decryptedString(value.toString()).toDouble();
  return value.toDouble();
}

// A given value as a number: a number as it is, a text read as a decimal number (0 when it is
// none).
double givenNumber(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return value.toString().toDouble();
  return value.toDouble();
}

// "%lf" writes six decimals, so 5120 becomes "5120.000000" before scrambling and reads back as
// 5120.
QString scrambledNumber(double value) { return encryptedString(QString::asprintf("%lf", value)); }

}  // namespace

QVariantMap QuotaDetails::getQuotaDetails(const QString& path) {
  ReadState state;
  const QVariantMap map = readSharedDictionary(path, &state);
  // A file that could not be read gives 0 for both figures; the 5120 total applies only to a file
  // that was read but lacks the key.
  if (state != ReadState::Read) return {{kTotalKey, 0.0}, {kUsedKey, 0.0}};
  const double total = map.contains(kTotalKey) ? storedNumber(map.value(kTotalKey)) : kTotalWhenMissing;
  const double used = map.contains(kUsedKey) ? qMax(0.0, storedNumber(map.value(kUsedKey))) : 0.0;
  return {{kTotalKey, total}, {kUsedKey, used}};
}

QVariantMap QuotaDetails::updateQuotaDetails(const QString& path, const QVariantMap& details, const Trace& trace) {
  updateSharedDictionary(
      path,
      [&](QVariantMap& map) {
        // An empty file takes over the other details as given. The two figures are taken out
        // because they arrive unscrambled; the steps below put them in.
        if (map.isEmpty()) {
          map = details;
          map.remove(kTotalKey);
          map.remove(kUsedKey);
        }
        const QString testServerFile = localTestServerFilePath();
        // While the test-server file exists the given total is ignored: "derivud" keeps the stored
        // total, any other text sets 500.
        if (QFileInfo::exists(testServerFile)) {
          if (QString::fromUtf8(platform::readWholeFile(testServerFile)) != QLatin1String("derivud"))
            map.insert(kTotalKey, encryptedString(QStringLiteral("500")));
        } else if (details.contains(kTotalKey)) {
          // A total of 0 is no answer about the account: the stored total stays.
          const double total = givenNumber(details.value(kTotalKey));
          if (total != 0) map.insert(kTotalKey, scrambledNumber(total));
        }
        if (details.contains(kUsedKey))
          map.insert(kUsedKey, scrambledNumber(qMax(0.0, givenNumber(details.value(kUsedKey)))));
        return true;
      },
      trace);
  return getQuotaDetails(path);
}

}  // namespace settings
