#pragma once
// Running the stand-in tool from tests: its environment (only the password variables a case
// sets), its exit code and both streams.
#include "StandinInstance.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vztest {

constexpr qint64 kToolTime = kFixedTime;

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
  // The configuration beside the tool (the instance's), not one a demo's shell names.
  env.remove(QStringLiteral("VZ_STANDIN_TOOL_CONFIG"));
  for (auto it = passwords.cbegin(); it != passwords.cend(); ++it) env.insert(it.key(), it.value());
  return env;
}

// Arguments may hold bytes that are not UTF-8: QProcess passes them through as local 8-bit.
inline ToolResult runTool(const QString& program, const QStringList& args, const QMap<QString, QString>& passwords) {
  QProcess p;
  p.setProcessEnvironment(toolEnvironment(passwords));
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(vztest::kRunBoundMs)) << program.toStdString();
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

// A stand-in service and a work folder, with the tool run as the fixtures' accounts: "jdoe"
// (TAV, password "tavpw") and "ann" (classic, "annpw"), created by each fixture's SetUp.
class StandinToolFixture : public ::testing::Test {
 protected:
  ToolResult vptav(const QStringList& args, const QString& password = QStringLiteral("tavpw")) {
    return runTool(service_.vptavTool(), args, {{QStringLiteral("TAV_PASSWORD"), password}});
  }
  ToolResult classic(const QStringList& args, const QString& password = QStringLiteral("annpw")) {
    return runTool(service_.classicTool(), args, {{QStringLiteral("RSYNC_PASSWORD"), password}});
  }
  static QString remote(const QString& user, const QString& path) {
    return user + QStringLiteral("@127.0.0.1::derivud") + path;
  }
  // A file of the work folder holding `text`; its path.
  QString file(const QString& name, const QString& text) {
    const QString path = work_.path() + u'/' + name;
    writeText(path, text);
    return path;
  }

  StandinInstance service_;
  QTemporaryDir work_;
};

}  // namespace vztest
