#pragma once
// What the stand-in proxy is told on its command line: how it treats requests and where host
// names lead.
#include <QByteArray>
#include <QHash>
#include <QString>

namespace standin {

// A host and port to connect to. A port of 0 in a host-map value means "the port asked for".
struct Endpoint {
  QString host;
  quint16 port = 0;
};

// Splits "host:port", "host", "[v6]:port" or "[v6]". A missing port gives `defaultPort`.
// False for an empty host or a port that is not a number in 1..65535.
bool splitAuthority(const QString& authority, quint16 defaultPort, Endpoint* out);

struct ProxySettings {
  enum class Mode {
    Open,           // every request passes
    Basic,          // every request needs "Proxy-Authorization: Basic" with `credentials`
    Deny,           // every request is refused (403)
    ForbidConnect,  // CONNECT is refused (403), plain requests pass
  };
  Mode mode = Mode::Open;
  QByteArray credentials;  // "user:password" in Basic mode

  // Keys are lower-case "name:port" (that port only) or "name" (any port). A name beginning
  // with "." stands for every name ending with it (".test" for "www.vudizuv.test").
  QHash<QString, Endpoint> hostMap;

  // Reads "open", "deny", "forbid-connect" or "basic:<user>:<password>" (the password may hold
  // ':'). False with `error` set for anything else.
  bool setMode(const QString& text, QString* error);

  // Reads "name[:port]=ip[:port]" into the host map. False with `error` set when malformed.
  bool addMapping(const QString& text, QString* error);

  // Where a request for `host`:`port` goes: the mapping for that name and port, else the one
  // for the name, else the same for its suffixes from the longest, else the host itself
  // (resolved normally).
  Endpoint route(const QString& host, quint16 port) const;
};

}  // namespace standin
