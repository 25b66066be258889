/*
 * Binds the shared application-file table to the main program's column, so callers pass just an id
 * and a user. Login details are read afresh from their file at each call.
 */
#include "app/session/ApplicationFileTable.h"

#include "common/settings/SharedPropertyList.h"

namespace appfile {

QString keyForApplicationFile(int id) { return settings::applicationFileKey(settings::Program::Main, id); }

QString pathForApplicationFile(int id, const QString& user) {
  settings::FillValues values;
  values.account = user;
  return settings::applicationFilePath(settings::Program::Main, id, values);
}

QString loginDetailForKey(const QString& key) {
  const QVariantMap details =
      settings::readSharedDictionary(pathForApplicationFile(LastUserLoginDetailsFilePath, QString()));
  const QString value = details.value(key).toString();
  // A missing key yields a null QString; callers get an empty, non-null one instead.
  return value.isNull() ? QString::fromLatin1("") : value;
}

}  // namespace appfile
