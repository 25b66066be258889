/*
 * Both public requests end in one shared sender, which attaches the session cookie, blocks for the
 * exchange and reduces it to a ScriptAnswer. The pause used between retries is here too, cut into
 * steps so that a raised stop flag is noticed soon.
 */
#include "agent/ScriptRequest.h"

#include "common/network/SynchronousWrapper.h"
#include "platform/Clock.h"

#include <QNetworkCookie>

namespace wmscript {
namespace {

ScriptAnswer send(URLRequest request, const QString& cookie) {
  if (!cookie.isEmpty()) request.setValue("Cookie", (kCookieName + u'=' + cookie).toUtf8());
  SynchronousWrapper wrapper;
  platform::Error error;
  ScriptAnswer answer;
  answer.body = wrapper.sendSynchronousRequest(request, &error);
  // A non-zero status of whatever value passes this test, so callers have to judge the body
  // themselves.
  answer.answered = !error.isError() && wrapper.lastStatusCode() != 0;
  for (const auto& [name, value] : wrapper.lastResponseHeaders()) {
    if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0) continue;
    // The first non-empty match wins; later cookies of the same name are passed over.
    for (const QNetworkCookie& c : QNetworkCookie::parseCookies(value))
      if (answer.cookie.isEmpty() && c.name() == kCookieName.toLatin1()) answer.cookie = QString::fromLatin1(c.value());
  }
  return answer;
}

}  // namespace

ScriptAnswer get(const QString& url, const QString& cookie) { return send(URLRequest(QUrl(url)), cookie); }

ScriptAnswer post(const QString& url, const QString& cookie, const QString& formBody) {
  URLRequest request{QUrl(url)};
  request.method = "POST";
  request.body = formBody.toUtf8();
  request.setValue("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  request.setValue("Content-Length", QByteArray::number(request.body.size()));
  return send(request, cookie);
}

void pause(int seconds, const std::atomic<bool>* stop) {
  constexpr qint64 kStepUs = 100000;
  // Three seconds make 30 steps, with the flag read before each one; zero or less returns at once.
  // The count is 64-bit because 2148 seconds in microseconds would already overflow an int.
  for (qint64 waited = 0; waited < qint64(seconds) * 1000000; waited += kStepUs) {
    if (stop && stop->load()) return;
    platform::Clock::sleepMicroseconds(kStepUs);
  }
}

}  // namespace wmscript
