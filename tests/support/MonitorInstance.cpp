#include "MonitorInstance.h"

#include "TestSupport.h"
#include "VirtualDesktop.h"

#include <QRegularExpression>
#include <QStandardPaths>

namespace vztest {

MonitorInstance::MonitorInstance() : monitor(QStringLiteral(VZ_BIN_DIR "/VudizuvMonitor")) {}

MonitorInstance::~MonitorInstance() { terminate(); }

bool MonitorInstance::available() {
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
    error_ = QStringLiteral("no Xvfb");
  else if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
    error_ = QStringLiteral("no gdbus");
  return error_.isEmpty();
}

bool MonitorInstance::start() {
  if (!available()) return false;
  if (!watcher.registerOnBus()) {
    error_ = QStringLiteral("another status-notifier watcher holds the name");
    return false;
  }
  display_ = startXvfb(xServer_, {}, &error_);
  if (display_.isEmpty()) return false;
  const QMap<QString, QString> environment{{QStringLiteral("DISPLAY"), display_},
                                           {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                           {QStringLiteral("XDG_CURRENT_DESKTOP"), QString()}};
  if (!monitor.start(environment)) {
    error_ = QStringLiteral("the monitor did not start");
    return false;
  }
  // A first start on a busy machine may take minutes.
  if (!waitUntil([&] { return !watcher.items().isEmpty(); }, kRunBound)) {
    error_ = QStringLiteral("the monitor's item never registered");
    return false;
  }
  if (!followItem()) error_ = QStringLiteral("the item has no menu");
  return error_.isEmpty();
}

// The monitor shows its icon again when the status area comes back (as it may seem gone on a busy
// machine, when the watcher's answer comes late), from a new connection: the newest item is the
// one to ask, and its menu is looked up once per item.
bool MonitorInstance::followItem() {
  const QString item = watcher.items().value(watcher.items().size() - 1);
  if (item.isEmpty()) return false;
  if (item == menuItem_ && !menuPath_.isEmpty()) return true;
  const QString reply = gdbus({QStringLiteral("--dest"), itemService(), QStringLiteral("--object-path"), itemPath(),
                               QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                               QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
  menuPath_ = QRegularExpression(QStringLiteral("objectpath '([^']+)'")).match(reply).captured(1);
  menuItem_ = menuPath_.isEmpty() ? QString() : item;
  return !menuPath_.isEmpty();
}

void MonitorInstance::terminate() {
  monitor.terminate();
  if (xServer_.state() != QProcess::NotRunning) {
    xServer_.terminate();
    if (!xServer_.waitForFinished(10000)) xServer_.kill(), xServer_.waitForFinished(5000);
  }
}

QString MonitorInstance::gdbus(const QStringList& arguments) {
  QProcess p;
  p.start(QStandardPaths::findExecutable(QStringLiteral("gdbus")),
          QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                      QStringLiteral("120")} +
              arguments);
  // The event loop runs meanwhile: the watcher the monitor may call lives in this process. A busy
  // machine may hold the bus or the monitor for a while.
  if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, vztest::kRunBound) || p.exitCode() != 0) {
    qWarning("gdbus %s: %s", qPrintable(arguments.join(u' ')), p.readAllStandardError().constData());
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

QString MonitorInstance::itemService() const {
  return watcher.items().value(watcher.items().size() - 1).section(u'/', 0, 0);
}

QString MonitorInstance::itemPath() const {
  const QString item = watcher.items().value(watcher.items().size() - 1);
  return item.contains(u'/') ? QStringLiteral("/") + item.section(u'/', 1) : QStringLiteral("/StatusNotifierItem");
}

QString MonitorInstance::toolTip() {
  return gdbus({QStringLiteral("--dest"), itemService(), QStringLiteral("--object-path"), itemPath(),
                QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
}

QString MonitorInstance::menuLayout() {
  if (!followItem()) return QString();
  return gdbus({QStringLiteral("--dest"), itemService(), QStringLiteral("--object-path"), menuPath_,
                QStringLiteral("--method"), QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("--"),
                QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("@as []")});
}

QStringList MonitorInstance::menuLabels() {
  QStringList labels;
  static const QRegularExpression label(QStringLiteral("'label': <'([^']*)'>"));
  for (const QRegularExpressionMatch& m : label.globalMatch(menuLayout())) labels << m.captured(1);
  return labels;
}

bool MonitorInstance::click(const QString& label) {
  const QRegularExpression item(
      QStringLiteral("\\((\\d+), \\{[^}]*'label': <'%1'>").arg(QRegularExpression::escape(label)));
  const QRegularExpressionMatch found = item.match(menuLayout());
  if (!found.hasMatch()) return false;
  // The arguments carry their types: gdbus reads them from the menu's introspection when it gets
  // it in time, and on a busy machine may not, taking the time stamp for an int32 (a signature,
  // isvi, the menu has no method for).
  return !gdbus({QStringLiteral("--dest"), itemService(), QStringLiteral("--object-path"), menuPath_,
                 QStringLiteral("--method"), QStringLiteral("com.canonical.dbusmenu.Event"),
                 QStringLiteral("int32 ") + found.captured(1), QStringLiteral("clicked"), QStringLiteral("<int32 0>"),
                 QStringLiteral("uint32 0")})
              .isEmpty();
}

bool MonitorInstance::openMenu() {
  if (!followItem()) return false;
  return !gdbus({QStringLiteral("--dest"), itemService(), QStringLiteral("--object-path"), menuPath_,
                 QStringLiteral("--method"), QStringLiteral("com.canonical.dbusmenu.AboutToShow"), QStringLiteral("0")})
              .isEmpty();
}

QStringList MonitorInstance::windowNames() {
  const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
  if (xwininfo.isEmpty() || display_.isEmpty()) return {};
  QProcess p;
  p.start(xwininfo, {QStringLiteral("-display"), display_, QStringLiteral("-root"), QStringLiteral("-tree")});
  if (!p.waitForFinished(vztest::kRunBoundMs)) return {};
  QStringList names;
  static const QRegularExpression named(QStringLiteral("^\\s+0x[0-9a-f]+ \"([^\"]*)\""),
                                        QRegularExpression::MultilineOption);
  for (const QRegularExpressionMatch& m : named.globalMatch(QString::fromUtf8(p.readAllStandardOutput())))
    names << m.captured(1);
  return names;
}

}  // namespace vztest
