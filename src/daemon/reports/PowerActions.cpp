#include "daemon/reports/PowerActions.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace reports {
namespace {

class LogindPowerActions : public PowerActions {
 public:
  bool powerOff(QString* error) override { return call(QStringLiteral("PowerOff"), error); }
  bool suspend(QString* error) override { return call(QStringLiteral("Suspend"), error); }

 private:
  static bool call(const QString& method, QString* error) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
      if (error) *error = QStringLiteral("no system bus");
      return false;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), method);
    message << false;  // not interactive: no authentication dialog
    const QDBusMessage reply = bus.call(message, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      if (error) *error = reply.errorMessage();
      return false;
    }
    return true;
  }
};

}  // namespace

std::shared_ptr<PowerActions> logindPowerActions() { return std::make_shared<LogindPowerActions>(); }

}  // namespace reports
