#pragma once
// Running the stand-in tool from tests: its environment (only the password variables a case
// sets), its exit code and both streams.
#include "TestSupport.h"

#include <QDateTime>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace vztest {

constexpr qint64 kToolTime = 1714558830;  // 2024-05-01 10:20:30 UTC

struct ToolResult {
  int exit = -1;
  QByteArray outBytes, errBytes;
  QString out, err;
  QStringList errLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
  QStringList outLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

inline QProcessEnvironment toolEnvironment(const QMap<QString, QString>& passwords) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("RSYNC_PASSWORD"));
  env.remove(QStringLiteral("TAV_PASSWORD"));
  for (auto it = passwords.cbegin(); it != passwords.cend(); ++it) env.insert(it.key(), it.value());
  return env;
}

// Arguments may hold bytes that are not UTF-8: QProcess passes them through as local 8-bit.
inline ToolResult runTool(const QString& program, const QStringList& args, const QMap<QString, QString>& passwords) {
  QProcess p;
  p.setProcessEnvironment(toolEnvironment(passwords));
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
  ToolResult r;
  r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.outBytes = p.readAllStandardOutput();
  r.errBytes = p.readAllStandardError();
  r.out = QString::fromUtf8(r.outBytes);
  r.err = QString::fromUtf8(r.errBytes);
  return r;
}

inline QString toolTime(qint64 t) {
  return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace vztest
