#include "Bystander.h"

#include "ProgramProcess.h"
#include "TestSupport.h"

#include <QFile>

namespace vztest {

namespace {

QString recordPath(const QTemporaryDir& folder) { return folder.filePath(QStringLiteral("signals")); }

}  // namespace

Bystander::Bystander(const QString& name) {
  const QString link = folder_.filePath(name);
  if (!folder_.isValid() || !QFile::link(QStringLiteral(VZ_BIN_DIR "/vz-scripted-child"), link)) return;
  endWithTheTest(process_);
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  // Long enough for any scenario; the test ends it.
  process_.start(link, {QStringLiteral("trap:") + recordPath(folder_), QStringLiteral("sleep:3600000")});
  process_.waitForStarted(vztest::kRunBoundMs);
  // The handlers are in place once the record file exists.
  if (!waitUntil([&] { return QFile::exists(recordPath(folder_)); }, vztest::kRunBound)) process_.kill();
}

Bystander::~Bystander() {
  process_.kill();
  process_.waitForFinished(5000);
}

bool Bystander::isUndisturbed() const {
  if (process_.state() != QProcess::Running) return false;
  // The state letter follows the command's closing parenthesis: "T" stopped, "Z" a zombie.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  const char state = close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
  return state != 'T' && state != 't' && state != 'Z' && state != 'X';
}

QStringList Bystander::signalsReceived() const {
  return readText(recordPath(folder_)).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace vztest
