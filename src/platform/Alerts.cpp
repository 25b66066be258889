#include "platform/Alerts.h"

#include <QMutex>
#include <QtDebug>

namespace platform {
namespace {

struct Handlers {
  QMutex mutex;
  AlertHandler presenter;
  AlertHandler responder;
};

Handlers& handlers() {
  static Handlers h;
  return h;
}

AlertHandler current(bool allowPresenter) {
  Handlers& h = handlers();
  QMutexLocker lock(&h.mutex);
  if (h.responder) return h.responder;
  if (allowPresenter) return h.presenter;
  return {};
}

}  // namespace

int runAlert(const AlertRequest& request) {
  AlertRequest filled = request;
  if (filled.buttons.isEmpty()) filled.buttons << QStringLiteral("OK");
  if (AlertHandler handler = current(true)) return handler(filled);
  qInfo().noquote() << "alert:" << filled.title << "-" << filled.text << "->" << filled.buttons.first();
  return kAlertFirstButtonReturn;
}

int runAlert(const QString& title, const QString& text, const QStringList& buttons,
             AlertRequest::Style style) {
  AlertRequest request;
  request.title = title;
  request.text = text;
  request.buttons = buttons;
  request.style = style;
  return runAlert(request);
}

int runModalSession(const AlertRequest& request, const std::function<int()>& present) {
  AlertRequest filled = request;
  filled.kind = AlertRequest::Kind::Modal;
  if (AlertHandler responder = current(false)) return responder(filled);
  if (present) return present();
  return kModalResponseCancel;
}

void setAlertPresenter(AlertHandler presenter) {
  Handlers& h = handlers();
  QMutexLocker lock(&h.mutex);
  h.presenter = std::move(presenter);
}

void setAlertResponder(AlertHandler responder) {
  Handlers& h = handlers();
  QMutexLocker lock(&h.mutex);
  h.responder = std::move(responder);
}

}  // namespace platform
