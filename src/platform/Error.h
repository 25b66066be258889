#pragma once
// The error a failed operation hands back through its error out-parameter: a domain naming
// where it came from, a code within that domain, a readable description and details.
#include <QString>
#include <QVariantMap>

namespace platform {

struct Error {
  QString domain;
  int code = 0;
  QString description;
  QVariantMap userInfo;

  bool isError() const { return !domain.isEmpty() || code != 0; }
};

// Stores `error` in `out` when the caller asked for it.
inline void setError(Error* out, Error error) {
  if (out) *out = std::move(error);
}

}  // namespace platform
