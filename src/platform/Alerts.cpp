/*
 * Passes each question to an installed handler: the responder comes first, then the presenter.
 * With neither, an alert gets the logged fallback answer and a modal session runs its own dialog
 * directly. Both handlers live in one static guarded by a mutex. The run functions work on a copy
 * of the request and set its kind themselves, so the kind a caller filled in has no effect.
 */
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

// Returns a copy, so the lock is released before the handler runs. A handler may block on a dialog
// or ask another question, and this mutex is not recursive.
AlertHandler current(bool allowPresenter) {
  Handlers& h = handlers();
  QMutexLocker lock(&h.mutex);
  if (h.responder) return h.responder;
  if (allowPresenter) return h.presenter;
  return {};
}

}  // namespace

int safeButtonIndex(const AlertRequest& request) {
  // With two buttons, the indexes 0 and 1 are kept, while -1 and 2 both give 0.
  if (request.safeButton >= 0 && request.safeButton < request.buttons.size()) return request.safeButton;
  return 0;
}

int answerWithoutDisplay(const AlertRequest& request) {
  if (request.kind == AlertRequest::Kind::Modal) {
    qWarning().noquote() << "no display: the window" << request.title << "is not shown (cancelled)";
    return kModalResponseCancel;
  }
  const int index = safeButtonIndex(request);
  qWarning().noquote() << "no display: alert" << request.title << "-" << request.text << "->"
                       << request.buttons.value(index, QStringLiteral("OK"));
  return kAlertFirstButtonReturn + index;
}

int runAlert(const AlertRequest& request) {
  AlertRequest filled = request;
  filled.kind = AlertRequest::Kind::Alert;
  if (filled.buttons.isEmpty()) filled.buttons << QStringLiteral("OK");
  if (AlertHandler handler = current(true)) return handler(filled);
  return answerWithoutDisplay(filled);
}

int runAlert(const QString& title, const QString& text, const QStringList& buttons, AlertRequest::Style style) {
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
  // Only the responder is asked before `present` is checked, because it needs no dialog. A
  // presenter does, so a session without `present` is cancelled before one is looked up.
  if (AlertHandler responder = current(false)) return responder(filled);
  if (!present) return kModalResponseCancel;
  filled.present = present;
  if (AlertHandler presenter = current(true)) return presenter(filled);
  return present();
}

void setAlertPresenter(AlertHandler presenter) {
  Handlers& h = handlers();
  QMutexLocker lock(&h.mutex);
  h.presenter = std::move(presenter);
}

bool hasAlertPresenter() {
  Handlers& h = handlers();
  QMutexLocker lock(&h.mutex);
  return bool(h.presenter);
}

void setAlertResponder(AlertHandler responder) {
  Handlers& h = handlers();
  QMutexLocker lock(&h.mutex);
  h.responder = std::move(responder);
}

}  // namespace platform
