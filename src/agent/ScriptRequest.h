#pragma once
// One request to a web-management script, sent synchronously on the calling thread (its event
// loop runs meanwhile) through the proxy of the proxy settings file, with verified TLS. The
// session cookie, when one is held, goes as "Cookie: CGISESSID=<id>". URLs carry the password:
// they are never logged.
#include <QByteArray>
#include <QString>

#include <atomic>

struct ScriptAnswer {
  bool answered = false;  // false when no reply came (no connection, time-out, cut short)
  QByteArray body;
  QString cookie;  // the reply's "CGISESSID" cookie value; "" when it set none
};

namespace wmscript {

inline const QString kCookieName = QStringLiteral("CGISESSID");

ScriptAnswer get(const QString& url, const QString& cookie);
// A form post: "Content-Type: application/x-www-form-urlencoded; charset=UTF-8" and the body's
// UTF-8 length as "Content-Length".
ScriptAnswer post(const QString& url, const QString& cookie, const QString& formBody);

// Waits `seconds` on platform::Clock, in short steps, returning early once `stop` is raised.
void pause(int seconds, const std::atomic<bool>* stop);

}  // namespace wmscript
