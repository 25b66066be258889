/*
 * Looks up texts by key in a property list that is read on first use and shared by the whole
 * process. A lookup first makes sure the table is loaded, then reads it under the shared lock. The
 * application name, the brand test and the expanded paths all go through that lookup, so without a
 * table they work on the key itself.
 */
#include "common/text/KVLocalizedString.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QHash>
#include <QReadWriteLock>

namespace {

const QString kFirstBrandName = QStringLiteral("Diviviz era Zid");

// The table is loaded once, on the first lookup that finds it; a failed load is retried on the
// next lookup. After the load it is only read, under a shared lock.
struct StringTable {
  QReadWriteLock lock;
  bool loaded = false;
  QHash<QString, QString> values;
};

StringTable& table() {
  static StringTable t;
  return t;
}

bool ensureLoaded(StringTable& t, QString* error = nullptr) {
  {
    QReadLocker read(&t.lock);
    if (t.loaded) return true;
  }
  QWriteLocker write(&t.lock);
  // Another thread may have finished the load between the release of the read lock and the grant
  // of the write lock, so the flag is tested again.
  if (t.loaded) return true;
  const QString file = QStringLiteral("Localizable.plist");
  const QString path = platform::bundle::pathForResource(QStringLiteral("Localizable"), QStringLiteral("plist"));
  if (path.isEmpty()) {
    if (error)
      *error =
          QStringLiteral("no string table %1 in the resource folder %2").arg(file, platform::bundle::resourceFolder());
    return false;
  }
  QString reason;
  const QVariant root = platform::plist::readFile(path, &reason);
  if (root.typeId() != QMetaType::QVariantMap) {
    // An invalid root keeps the reason that readFile gave; only a valid root of another type gets
    // this one.
    if (root.isValid()) reason = QStringLiteral("not a dictionary");
    if (error)
      *error = QStringLiteral("the string table %1 in the resource folder %2 is %3")
                   .arg(file, platform::bundle::resourceFolder(), reason);
    return false;
  }
  const QVariantMap map = root.toMap();
  for (auto it = map.cbegin(); it != map.cend(); ++it) t.values.insert(it.key(), it.value().toString());
  t.loaded = true;
  return true;
}

}  // namespace

QString localizedString(const QString& key) {
  if (key.isNull()) return QStringLiteral("");
  StringTable& t = table();
  if (!ensureLoaded(t)) return key;
  // ensureLoaded gives up its lock on return, so it is taken afresh here and held until the value
  // has been copied out.
  QReadLocker read(&t.lock);
  const auto it = t.values.constFind(key);
  return it == t.values.cend() ? key : *it;
}

bool loadStringTable(QString* error) { return ensureLoaded(table(), error); }

QString applicationName() { return localizedString(QStringLiteral("ApplicationName")); }

bool isVudizuvApplication() { return applicationName() == kFirstBrandName; }

QString localizedPath(const QString& key) { return platform::paths::expandTemplate(localizedString(key)); }

void resetStringTableForTesting() {
  StringTable& t = table();
  QWriteLocker write(&t.lock);
  t.loaded = false;
  t.values.clear();
}
