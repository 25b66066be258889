/*
 * Reads or sets a single key of a shared plist; the setter edits the dictionary handed to its
 * callback, so the other keys stay as they were read.
 */
#include "common/database/LDBDetails.h"

#include <QFileInfo>

namespace ldb {

QVariant ldbDetailForKey(const QString& detailsPath, const QString& key) {
  return settings::readSharedDictionary(detailsPath).value(key);
}

bool setLDBDetail(const QString& detailsPath, const QVariant& value, const QString& key, const settings::Trace& trace) {
  if (detailsPath.isEmpty() || !QFileInfo::exists(detailsPath)) return false;
  return settings::updateSharedDictionary(
      detailsPath,
      [&](QVariantMap& details) {
        details.insert(key, value);
        return true;
      },
      trace);
}

}  // namespace ldb
