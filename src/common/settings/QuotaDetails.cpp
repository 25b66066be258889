#include "common/settings/QuotaDetails.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

namespace settings {
namespace {

constexpr double kTotalWhenMissing = 5120.0;

double storedNumber(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return decryptedString(value.toString()).toDouble();
  return value.toDouble();
}

QString numberText(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return value.toString();
  return QString::asprintf("%lf", value.toDouble());
}

}  // namespace

QVariantMap QuotaDetails::getQuotaDetails(const QString& path) {
  ReadState state;
  const QVariantMap map = readSharedDictionary(path, &state);
  if (state != ReadState::Read) return {{kTotalKey, 0.0}, {kUsedKey, 0.0}};
  const double total =
      map.contains(kTotalKey) ? storedNumber(map.value(kTotalKey)) : kTotalWhenMissing;
  const double used = map.contains(kUsedKey) ? qMax(0.0, storedNumber(map.value(kUsedKey))) : 0.0;
  return {{kTotalKey, total}, {kUsedKey, used}};
}

QVariantMap QuotaDetails::updateQuotaDetails(const QString& path, const QVariantMap& details,
                                             const Trace& trace) {
  updateSharedDictionary(
      path,
      [&](QVariantMap& map) {
        if (map.isEmpty()) map = details;
        const QString testServerFile = localTestServerFilePath();
        if (QFileInfo::exists(testServerFile)) {
          if (QString::fromUtf8(platform::readWholeFile(testServerFile)) != QLatin1String("derivud"))
            map.insert(kTotalKey, encryptedString(QStringLiteral("500")));
        } else if (details.contains(kTotalKey)) {
          map.insert(kTotalKey, encryptedString(numberText(details.value(kTotalKey))));
        }
        if (details.contains(kUsedKey)) {
          const double used = qMax(0.0, details.value(kUsedKey).typeId() == QMetaType::QString
                                            ? details.value(kUsedKey).toString().toDouble()
                                            : details.value(kUsedKey).toDouble());
          map.insert(kUsedKey, encryptedString(QString::asprintf("%lf", used)));
        }
        return true;
      },
      trace);
  return getQuotaDetails(path);
}

}  // namespace settings
