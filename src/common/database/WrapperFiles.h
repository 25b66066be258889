#pragma once
// Small helpers the database wrapper's source files share.
#include <QDir>
#include <QString>

namespace wrapperfiles {

inline void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

inline QString joinPath(const QString& folder, const QString& name) {
  return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

}  // namespace wrapperfiles
