#pragma once
// Small helpers the database wrapper's source files share.
#include <QString>

namespace wrapperfiles {

inline void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace wrapperfiles
