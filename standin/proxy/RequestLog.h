#pragma once
// The proxy's request log: one line per request it decided on, "<method> <target> yes|no",
// where the last word says whether the request was let through. Tests read it to count the
// challenges and refusals. Credentials are never written.
#include <QString>

namespace standin {

class RequestLog {
 public:
  explicit RequestLog(QString path) : path_(std::move(path)) {}
  void record(const QByteArray& method, const QByteArray& target, bool authorised) const;

 private:
  QString path_;
};

}  // namespace standin
