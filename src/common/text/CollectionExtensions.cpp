#include "common/text/CollectionExtensions.h"

#include "common/text/StringExtensions.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <atomic>

bool containsObjectIdenticalTo(const QStringList& list, const QString& object) {
  for (const QString& element : list)
    if (element.constData() == object.constData() && element.size() == object.size() && !element.isNull()) return true;
  return false;
}

std::optional<QStringList> objectsWithPrefix(const QStringList& list, const QString& prefix) {
  if (list.isEmpty()) return std::nullopt;
  QStringList found;
  for (const QString& element : list)
    if (element.startsWith(prefix)) found.append(element);
  return found;
}

QString objectWithPrefix(const QStringList& list, const QString& path) {
  if (list.isEmpty()) return QString();
  QString candidate = path;
  // A candidate with at least two components when split at "/"; "/" itself splits into two
  // empty ones and is the last one tried.
  while (candidate.count(QLatin1Char('/')) >= 1) {
    for (const QString& element : list)
      if (element.startsWith(candidate)) return element;
    if (candidate == QLatin1String("/")) break;
    candidate = parentPath(candidate);
  }
  return QString();
}

void insertObjectsFromArray(QStringList& list, const QStringList& other, qsizetype index) {
  index = std::clamp<qsizetype>(index, 0, list.size());
  for (qsizetype i = 0; i < other.size(); ++i) list.insert(index + i, other[i]);
}

void filterEmptyEntries(QStringList& list) {
  for (qsizetype i = list.size() - 1; i >= 0; --i)
    if (list[i].isEmpty()) list.removeAt(i);
}

void filterRemovableMediaFilePaths(QStringList& list) {
  filterRemovableMediaFilePaths(list, platform::volumes::mountedVolumes());
}

void filterRemovableMediaFilePaths(QStringList& list, const QList<platform::volumes::Volume>& volumes) {
  QStringList removableMounts;
  for (const platform::volumes::Volume& volume : volumes)
    if (volume.removable) removableMounts.append(volume.path);
  for (qsizetype i = list.size() - 1; i >= 0; --i) {
    const QString& path = list[i];
    bool drop = false;
    for (const QString& mount : removableMounts)
      if (path == mount || isChildOfFolder(mount, path)) drop = true;
    bool known = false;
    if (!drop && !platform::volumes::isOnLocalFileSystem(path, &known) && known) drop = true;
    if (drop) list.removeAt(i);
  }
}

bool flagValue(const QVariant& value) {
  if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) return value.toBool();
  const QString text = value.toString();
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
  while (i < text.size() && text[i] == QLatin1Char('0')) ++i;
  if (i >= text.size()) return false;
  const char16_t c = text[i].unicode();
  return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

QVariantMap modifiedEntriesInDictionary(const QVariantMap& map, const QVariantMap& other) {
  QVariantMap modified;
  for (auto it = other.cbegin(); it != other.cend(); ++it) {
    const auto mine = map.constFind(it.key());
    if (mine == map.cend() || flagValue(*mine) != flagValue(it.value())) modified.insert(it.key(), it.value());
  }
  return modified;
}

namespace {

bool isText(const QVariant& v, const QString& text) { return v.typeId() == QMetaType::QString && v.toString() == text; }

std::atomic<double> runningTotal{0.0};

}  // namespace

QStringList allKeysThatContainValue(const QVariantMap& map, const QString& value) {
  QStringList keys;
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    if (isText(it.value(), value)) keys.append(it.key());
  return keys;
}

QStringList allKeysThatDoNotContainValue(const QVariantMap& map, const QString& value) {
  QStringList keys;
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    if (!isText(it.value(), value)) keys.append(it.key());
  return keys;
}

void filterUnselectedEntries(QVariantMap& map) {
  for (auto it = map.begin(); it != map.end();) {
    if (flagValue(it.value()))
      ++it;
    else
      it = map.erase(it);
  }
}

void setSizeObject(QVariantMap& map, const QVariant& size, const QString& key) {
  if (map.contains(key)) return;
  map.insert(key, size);
  const double add = size.toDouble();
  double seen = runningTotal.load();
  while (!runningTotal.compare_exchange_weak(seen, seen + add)) {
  }
}

void setTotalSizeValue(double total) { runningTotal.store(total); }

double totalSizeValue() { return runningTotal.load(); }
