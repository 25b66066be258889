#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// Runs one of the service's server scripts. A script here is always a CGI script of the
// service reached over HTTP(S), never a local script interpreter: the parameter text (UTF-8)
// is posted to `url` as a form body with SynchronousWrapper (User-Agent "Diviviz Era Zid", a
// 300 s stall limit, certificates verified, the proxy of the settings file) and the attributes of
// the reply's first "tree" element are the answer (empty when the reply has none). Nothing when
// the request fails, the reply is cut short or its status is an HTTP error. Blocks the calling
// thread.
std::optional<QVariantMap> runScript(const QUrl& url, const QString& parameter);
