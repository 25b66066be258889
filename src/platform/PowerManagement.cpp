/*
 * Talks to logind over D-Bus to delay sleep, to hear of it and to ask for power changes.
 * takeSleepInhibitor sends a request and returns; the answer comes later through the event loop,
 * and its descriptor is kept only if it is still wanted. logindPowerRequest stands apart by
 * blocking and giving a result, while powerOff and suspend send the same kind of message and do
 * not look at the answer.
 */
#include "platform/PowerManagement.h"

#include "platform/PropertyList.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantList>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

PowerManagement::PowerManagement(QObject* parent) : PowerManagement(QDBusConnection::systemBus(), parent) {}

PowerManagement::PowerManagement(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  if (bus_.isConnected())
    bus_.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

PowerManagement::~PowerManagement() {
  if (bus_.isConnected())
    bus_.disconnect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
  releaseSleepInhibitor();
}

void PowerManagement::onPrepareForSleep(bool start) { Q_EMIT prepareForSleep(start); }

void PowerManagement::takeSleepInhibitor(const QString& who, const QString& why) {
  inhibitorWanted_ = true;
  if (inhibitor_ >= 0 || !bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << who << why << QStringLiteral("delay");
  // Two requests sent before an answer arrives get, say, serials 1 and 2; the answer to 1 then
  // fails the comparison below and only that to 2 can be kept.
  const quint64 serial = ++requestSerial_;
  // The watcher is a child of this object, which is also the context of the connection, so the
  // lambda cannot run after the object is gone.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    if (reply.isError() || !reply.value().isValid()) return;
    // A newer request or a release came meanwhile: this answer is not wanted any more.
    if (serial != requestSerial_ || !inhibitorWanted_ || inhibitor_ >= 0) return;
    // The reply closes its own descriptor when it is destroyed, so a duplicate is held; an answer
    // that was turned down above is released in just that way. Close-on-exec keeps started
    // programs from inheriting the duplicate and so prolonging the delay.
    inhibitor_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  });
}

void PowerManagement::releaseSleepInhibitor() {
  inhibitorWanted_ = false;
  if (inhibitor_ < 0) return;
  ::close(inhibitor_);
  // With -1 back in place a second release returns early instead of closing a number that may by
  // then belong to another file.
  inhibitor_ = -1;
}

bool PowerManagement::scheduleWakeUp(const QDateTime& when, const QString& reason, const QString& mark) {
  if (!recordPath_.isEmpty()) {
    // The whole list is read, extended and written back. A record that cannot be read gives an
    // empty list, so this request becomes its first entry.
    QVariantList requests = plist::readFile(recordPath_).toList();
    requests.append(QVariantMap{{QStringLiteral("Time"), when},
                                {QStringLiteral("Reason"), reason},
                                {QStringLiteral("Trace"), mark},
                                {QStringLiteral("Accepted"), false}});
    plist::writeFile(recordPath_, requests);
  }
  return false;
}

namespace {

QDBusMessage powerCall(const QString& method) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
  call << false;  // not interactive: no authentication dialog
  return call;
}

}  // namespace

bool logindPowerRequest(const QString& method, QString* error, const QDBusConnection& bus) {
  if (!bus.isConnected()) {
    if (error) *error = QStringLiteral("no system bus");
    return false;
  }
  const QDBusMessage reply = QDBusConnection(bus).call(powerCall(method), QDBus::Block, 10000);
  // A timeout also comes back as an error message, so it is reported in the same way as a refusal.
  if (reply.type() == QDBusMessage::ErrorMessage) {
    if (error) *error = reply.errorMessage();
    return false;
  }
  return true;
}

void PowerManagement::powerOff() {
  if (bus_.isConnected()) bus_.asyncCall(powerCall(QStringLiteral("PowerOff")));
}

void PowerManagement::suspend() {
  if (bus_.isConnected()) bus_.asyncCall(powerCall(QStringLiteral("Suspend")));
}

}  // namespace platform
