#pragma once
// Sleep, wake and power through logind on the system bus (org.freedesktop.login1).
//
// A program that must finish something before the machine sleeps holds a "delay" sleep
// inhibitor: logind then announces the sleep with PrepareForSleep(true) and waits (up to its
// InhibitDelayMaxSec) until every delay inhibitor is released. After the wake it sends
// PrepareForSleep(false). The inhibitor is a file descriptor logind hands out; closing it
// releases it.
//
// Scheduling a wake-up from sleep needs privileges a desktop user's program does not have (a
// real-time clock alarm), so a wake request is recorded, never acted on: each one is appended to
// the record file (a property list of dictionaries with the time, the reason and a trace mark) and
// answered "not accepted".
//
// Every call to logind is asynchronous: the owner's event loop never waits for the bus. Without a
// system bus (or without logind on it) the calls do nothing and no inhibitor is held.
#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace platform {

// One of logind's Manager power methods ("PowerOff", "Suspend"), not interactive, waited for at
// most 10 s on `bus` (without running the event loop); false with `error` when logind refused or
// could not be reached.
bool logindPowerRequest(const QString& method, QString* error,
                        const QDBusConnection& bus = QDBusConnection::systemBus());

class PowerManagement : public QObject {
  Q_OBJECT
 public:
  // `bus` defaults to the system bus (DBUS_SYSTEM_BUS_ADDRESS moves it, as for tests).
  explicit PowerManagement(QObject* parent = nullptr);
  PowerManagement(const QDBusConnection& bus, QObject* parent);
  ~PowerManagement() override;

  // Asks logind for a "delay" inhibitor of "sleep" in the name of `who`; a held one is kept.
  void takeSleepInhibitor(const QString& who, const QString& why);
  // Closes the inhibitor, if one is held (or drops it once logind's answer arrives).
  void releaseSleepInhibitor();
  bool holdsSleepInhibitor() const { return inhibitor_ >= 0; }

  // Whether a wake request can be acted on: never here (see above), so a setting that asks for
  // one is shown as unavailable.
  static constexpr bool canScheduleWakeUp() { return false; }
  // Records a wake request in the record file; false: not accepted (see above).
  bool scheduleWakeUp(const QDateTime& when, const QString& reason, const QString& mark);
  void setWakeRequestRecordPath(const QString& path) { recordPath_ = path; }
  const QString& wakeRequestRecordPath() const { return recordPath_; }

  // logind's PowerOff and Suspend, not interactive (no authentication dialog), sent without
  // waiting for the answer.
  void powerOff();
  void suspend();

 Q_SIGNALS:
  // logind's PrepareForSleep: true before the sleep, false after the wake.
  void prepareForSleep(bool start);

 private Q_SLOTS:
  void onPrepareForSleep(bool start);

 private:
  QDBusConnection bus_;
  int inhibitor_ = -1;
  bool inhibitorWanted_ = false;  // false once released while logind's answer was on its way
  quint64 requestSerial_ = 0;
  QString recordPath_;
};

}  // namespace platform
