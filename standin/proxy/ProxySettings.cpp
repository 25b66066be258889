/*
 * Turns the proxy's textual settings into a mode and a host map, then answers lookups against
 * them. setMode and addMapping fill the struct while the program starts, with splitAuthority
 * parsing the two sides of a mapping. route reads the map for a requested host and port without
 * changing it, so mappings must be in place before requests are routed.
 */
#include "ProxySettings.h"

namespace standin {

bool splitAuthority(const QString& authority, quint16 defaultPort, Endpoint* out) {
  QString host = authority;
  QString portText;
  if (authority.startsWith(u'[')) {
    const qsizetype close = authority.indexOf(u']');
    if (close < 0) return false;
    host = authority.mid(1, close - 1);
    const QString rest = authority.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(u':')) return false;
      portText = rest.mid(1);
    }
  } else {
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0) {
      host = authority.left(colon);
      portText = authority.mid(colon + 1);
      if (host.contains(u':')) return false;  // an IPv6 literal must be bracketed
    }
  }
  if (host.isEmpty()) return false;
  quint16 port = defaultPort;
  // A null portText means no colon was found, so the default applies. After a colon it is non-null
  // even when empty, so "host:" is refused rather than given the default.
  if (!portText.isNull()) {
    bool ok = false;
    const uint value = portText.toUInt(&ok);
    if (!ok || value == 0 || value > 65535) return false;
    port = static_cast<quint16>(value);
  }
  out->host = host;
  out->port = port;
  return true;
}

bool ProxySettings::setMode(const QString& text, QString* error) {
  if (text == QLatin1String("open")) {
    mode = Mode::Open;
  } else if (text == QLatin1String("deny")) {
    mode = Mode::Deny;
  } else if (text == QLatin1String("forbid-connect")) {
    mode = Mode::ForbidConnect;
  } else if (text.startsWith(QLatin1String("basic:")) && text.indexOf(u':', 6) > 6) {
    mode = Mode::Basic;
    // The rest is kept whole, so "basic:u:a:b" stores "u:a:b"; an empty user has already failed
    // the test above.
    credentials = text.mid(6).toUtf8();
  } else {
    *error = QStringLiteral("unknown mode (expected open, deny, forbid-connect or "
                            "basic:<user>:<password>)");
    return false;
  }
  return true;
}

bool ProxySettings::addMapping(const QString& text, QString* error) {
  const qsizetype equals = text.indexOf(u'=');
  Endpoint name, target;
  // Port 0 marks a port left out, which cannot clash with input because splitAuthority refuses an
  // explicit 0.
  if (equals <= 0 || !splitAuthority(text.left(equals), 0, &name) ||
      !splitAuthority(text.mid(equals + 1), 0, &target)) {
    *error = QStringLiteral("malformed host mapping \"%1\" (expected name[:port]=ip[:port])").arg(text);
    return false;
  }
  QString key = name.host.toLower();
  if (name.port != 0) key += u':' + QString::number(name.port);
  hostMap.insert(key, target);
  return true;
}

Endpoint ProxySettings::route(const QString& host, quint16 port) const {
  const QString name = host.toLower();
  // The name itself, then each of its suffixes from the longest (".vudizuv.test", ".test").
  QList<QString> candidates{name};
  for (qsizetype dot = name.indexOf(u'.'); dot >= 0; dot = name.indexOf(u'.', dot + 1))
    candidates.append(name.mid(dot));
  for (const QString& candidate : candidates) {
    auto found = hostMap.constFind(candidate + u':' + QString::number(port));
    if (found == hostMap.constEnd()) found = hostMap.constFind(candidate);
    if (found != hostMap.constEnd()) return {found->host, found->port != 0 ? found->port : port};
  }
  return {host, port};
}

}  // namespace standin
