// Pages only a browser opens (sign-up, upgrade, downloads, help): small HTML for the demo.
#include "Escaping.h"
#include "Service.h"

namespace standin {

void registerPages(Service& service) {
  // Captures nothing, so the same handler can serve both web listeners. As a fallback it runs only
  // for requests that match no route.
  const Handler page = [](const Request& r) -> Reply {
    // A script path without a route must give 404; a page with status 200 would look like a
    // script's answer.
    if (r.method != "GET" || r.path.startsWith(QLatin1String("/cgi-bin/"))) return Reply{404, "Not Found"};
    if (r.path.endsWith(QLatin1String(".dmg"))) return Reply{200, "stand-in download\n", "application/octet-stream"};
    if (!(r.path.endsWith(QLatin1String(".jsp")) || r.path.endsWith(QLatin1String(".html")) ||
          r.path.endsWith(QLatin1String(".htm")) || r.path.endsWith(u'/')))
      return Reply{404, "Not Found"};
    // Path and query come from the request and are escaped before they enter the HTML. Both go
    // into one arg() call, which replaces in a single pass, so a "%2" inside the path is not taken
    // for a placeholder.
    const QString title = xmlEscape(r.path);
    return Reply{200,
                 QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                "<body><h1>Vudizuv stand-in</h1><p>%1</p><p>%2</p></body></html>\n")
                     .arg(title, xmlEscape(QString::fromLatin1(r.query)))
                     .toUtf8(),
                 "text/html; charset=utf-8"};
  };
  service.setFallback(Listener::WebTls, page);
  service.setFallback(Listener::WebPlain, page);
}

}  // namespace standin
