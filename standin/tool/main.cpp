// vz-transfer / vz-vptav: the stand-in transfer tool. The name it was started under picks the
// mode: a name holding "vptav" takes the vptav tool's command lines and reads TAV_PASSWORD, any
// other the classic tool's with RSYNC_PASSWORD. Its configuration (port map, CA file, default
// cancel file, run log) is read from "vz-standin-tool.json" beside the path it was started as.
//
// stdout carries records and chatter, stderr only errors. Every run appends one JSON line to
// the run log: its arguments, which password variable was set and whether it matched (never the
// value), the exit code and the error lines.
#include "Link.h"
#include "Operations.h"
#include "Run.h"

#include <QCoreApplication>
#include <QFile>

using namespace tool;

namespace {

QString usageLine(const QString& word) { return word + QStringLiteral(" error: syntax or usage error (code 1)"); }

Stop usage(const QString& word, const QString& option = QString()) {
  Stop stop{1, {}};
  if (!option.isEmpty()) stop.lines.append(word + QStringLiteral(": ") + option + QStringLiteral(": unknown option"));
  stop.lines.append(usageLine(word));
  return stop;
}

// The run itself; `matched` learns whether the service accepted the password.
int execute(Run& run, std::optional<bool>& matched) {
  const Options& o = run.options();
  const QString w = run.word();
  if (!run.config().loaded)
    throw Stop{10, {w + QStringLiteral(": stand-in configuration missing: ") + run.config().path,
                    w + QStringLiteral(" error: error in socket IO (code 10)")}};

  // Which operand is the remote one decides the direction.
  std::optional<Remote> remote;
  QString local;
  bool download = false;
  for (int i = 0; i < o.operands.size(); ++i) {
    if (auto r = parseRemote(o.operands[i])) {
      if (remote) throw usage(w);
      remote = r;
      download = i == 0 && o.operands.size() == 2;
    } else {
      local = o.operands[i];
    }
  }
  if (!remote || o.operands.size() > 2) throw usage(w);
  const bool request = o.calcQuota || o.authList2 || o.rename || o.upRate || o.downRate;
  if (request && o.operands.size() != 1) throw usage(w);
  if (o.rename && (!o.oldPath || !o.newPath)) throw usage(w);
  if (!request && o.operands.size() != 2)
    throw Stop{4, {w + QStringLiteral(" error: requested action not supported (code 4) at main.c(1040)")}};
  if (o.search || o.versionInfo || o.getSize || o.deleteItems || o.deleteFromTrash || o.moveToOriginal ||
      o.listModeJ || o.listModeBigJ || remote->snapshot != 0)
    throw Stop{4, {w + QStringLiteral(" error: requested action not supported (code 4) at main.c(1040)")}};

  // The cancel file: the one named on the line, else (backup lines from "/") the configured one.
  if (o.chkCancel) run.setCancelFile(*o.chkCancel);
  else if (!request && local == QLatin1String("/")) run.setCancelFile(run.config().cancelFile);

  Link link(run, *remote);
  bool keyGiven = o.pvtKey.has_value();
  QString key;
  if (keyGiven) {
    QFile keyFile(*o.pvtKey);
    if (keyFile.open(QIODevice::ReadOnly)) key = QString::fromUtf8(keyFile.readAll());
  }
  const QJsonObject hello = link.hello(run.password(), keyGiven, key);
  if (hello.contains("passwordMatched")) matched = hello.value("passwordMatched").toBool();
  if (!hello.value("ok").toBool()) link.stopWith(hello);
  run.setLinkKBps(hello.value("linkKBps").toDouble());

  int code = 0;
  try {
    if (o.calcQuota) code = printQuota(run, link);
    else if (o.authList2) code = printListing(run, link, *remote);
    else if (o.rename) code = renameItem(run, link);
    else if (o.upRate || o.downRate) code = printRate(run, link, o.upRate);
    else if (download) code = getFiles(run, link, *remote, local);
    else code = putFiles(run, link, local, *remote);
  } catch (const Stop&) {
    run.disableCancel();
    link.bye();
    throw;
  }
  link.bye();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString argv0 = QString::fromLocal8Bit(argv[0]);
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));

  const ParseResult parsed = parseArguments(arguments);
  Run run(argv0, arguments, parsed.options, Config::load(argv0));
  std::optional<bool> matched;
  int code = 0;
  try {
    run.openErrorFile();
    if (!parsed.badOption.isEmpty()) throw usage(run.word(), parsed.badOption);
    code = execute(run, matched);
  } catch (const Stop& stop) {
    for (const QString& line : stop.stdoutLines) run.out(line);
    for (const QString& line : stop.lines) run.error(line);
    code = stop.code;
  }
  if (run.options().veryVerbose)
    run.out(QStringLiteral("_exit_cleanup(code=%1, file=main.c, line=1040): about to call exit(%1)").arg(code));
  run.logRun(code, matched);
  return code;
}
