// vz-transfer / vz-vptav: the stand-in transfer tool. The name it was started under picks the
// mode: a name holding "vptav" takes the vptav tool's command lines and reads TAV_PASSWORD, any
// other the classic tool's with RSYNC_PASSWORD. Its configuration (port map, CA file, default
// cancel file, run log) is read from the file VZ_STANDIN_TOOL_CONFIG names, else from
// "vz-standin-tool.json" beside the path it was started as.
//
// stdout carries records and chatter, stderr only errors. Every run appends one JSON line to
// the run log: its arguments, which password variable was set and whether it matched (never the
// value), the exit code and the error lines.
#include "Link.h"
#include "Operations.h"
#include "Run.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include "../common/RawNames.h"

using namespace tool;

namespace {

QString usageLine(const QString& word) { return word + QStringLiteral(" error: syntax or usage error (code 1)"); }

Stop usage(const QString& word, const QString& option = QString()) {
  Stop stop{1, {}};
  if (!option.isEmpty()) stop.lines.append(word + QStringLiteral(": ") + option + QStringLiteral(": unknown option"));
  stop.lines.append(usageLine(word));
  return stop;
}

// What the command line asks for, from its flags and the direction of its operands.
enum class Op {
  Quota,
  List,
  Rename,
  Rate,
  Search,
  Size,
  Versions,
  Delete,
  Purge,
  PutBack,
  Check,
  Enumerate,
  SyncDryRun,
  QuotaDryRun,
  Upload,
  Download
};

QString opName(Op op) {
  static const char* const names[] = {"quota",        "list",          "rename", "rate",    "search", "size",
                                      "versions",     "delete",        "purge",  "putback", "check",  "enumerate",
                                      "sync-dry-run", "quota-dry-run", "upload", "download"};
  return QLatin1String(names[int(op)]);
}

// The run itself; `matched` learns whether the service accepted the password.
int execute(Run& run, std::optional<bool>& matched) {
  const Options& o = run.options();
  const QString w = run.word();
  if (!run.config().loaded)
    throw Stop{10,
               {w + QStringLiteral(": stand-in configuration missing: ") + run.config().path,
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
  const bool single = o.operands.size() == 1;
  std::optional<Op> op;
  if (o.calcQuota)
    op = Op::Quota;
  else if (o.authList2)
    op = Op::List;
  else if (o.rename)
    op = Op::Rename;
  else if (o.upRate || o.downRate)
    op = Op::Rate;
  else if (o.search)
    op = Op::Search;
  else if (o.getSize)
    op = Op::Size;
  else if (o.versionInfo)
    op = Op::Versions;
  else if (o.deleteItems)
    op = Op::Delete;
  else if (o.deleteFromTrash)
    op = Op::Purge;
  else if (o.moveToOriginal)
    op = Op::PutBack;
  else if (single && o.dryRun)
    op = o.recursive ? Op::Enumerate : Op::Check;
  if (op && !single) throw usage(w);
  if (!op && single)
    throw Stop{4, {w + QStringLiteral(" error: requested action not supported (code 4) at main.c(1040)")}};
  if (!op && o.listModeJ && o.listModeBigJ) throw usage(w);
  if (!op)
    op = download ? (o.dryRun ? Op::SyncDryRun : Op::Download)
                  : (o.listModeJ || o.listModeBigJ ? Op::QuotaDryRun : Op::Upload);
  if (*op == Op::Rename && (!o.oldPath || !o.newPath)) throw usage(w);
  if ((*op == Op::Delete || *op == Op::Purge || *op == Op::PutBack) && !o.filesFrom) throw usage(w);

  // The cancel file: the one named on the line, else (transfers only) the configured one.
  const bool transfer = *op == Op::Upload || *op == Op::Download;
  if (o.chkCancel)
    run.setCancelFile(*o.chkCancel);
  else if (transfer)
    run.setCancelFile(run.config().cancelFile);

  Link link(run, *remote);
  if (*op == Op::Check) {
    // Check mode: everything on stdout.
    run.setErrorsOnStdout(true);
    run.out(QStringLiteral("opening tcp connection to %1 port %2").arg(remote->host).arg(o.port.value_or(873)));
    run.out(QStringLiteral("(Client) Protocol versions: remote=29, negotiated=29"));
  }
  const bool keyGiven = o.pvtKey.has_value();
  QString key;
  if (keyGiven && !o.pvtKey->isEmpty()) {
    QFile keyFile;
    if (rawnames::openRead(keyFile, *o.pvtKey)) key = QString::fromUtf8(keyFile.readAll());
  }
  const bool writes =
      *op == Op::Upload || *op == Op::Delete || *op == Op::Purge || *op == Op::PutBack || *op == Op::Rename;
  const QJsonObject hello = link.hello(run.password(), keyGiven, key, opName(*op), remote->path, writes);
  if (hello.contains("passwordMatched")) matched = hello.value("passwordMatched").toBool();
  if (!hello.value("ok").toBool()) link.stopWith(hello);
  run.setLinkKBps(hello.value("linkKBps").toDouble());
  if (hello.contains("directive")) run.applyDirective(hello.value("directive").toString());

  int code = 0;
  try {
    switch (*op) {
      case Op::Quota:
        code = printQuota(run, link);
        break;
      case Op::List:
        code = printListing(run, link, *remote);
        break;
      case Op::Rename:
        code = renameItem(run, link);
        break;
      case Op::Rate:
        code = printRate(run, link, o.upRate);
        break;
      case Op::Search:
        code = searchItems(run, link, *remote);
        break;
      case Op::Size:
        code = printFolderSize(run, link, *remote);
        break;
      case Op::Versions:
        code = printVersions(run, link, *remote);
        break;
      case Op::Delete:
      case Op::Purge:
        code = deleteItems(run, link, *remote, *op == Op::Purge);
        break;
      case Op::PutBack:
        code = putBackItems(run, link, *remote);
        break;
      case Op::Check:
        run.out(QStringLiteral("derivud         Vudizuv storage"));
        break;
      case Op::Enumerate:
        code = enumerateClassic(run, link, *remote);
        break;
      case Op::SyncDryRun:
        code = syncDryRun(run, link, *remote, local);
        break;
      case Op::QuotaDryRun:
        code = quotaDryRun(run, link, local, *remote);
        break;
      case Op::Upload:
        code = putFiles(run, link, local, *remote);
        break;
      case Op::Download:
        code = getFiles(run, link, *remote, local);
        break;
    }
    run.endRecords();
  } catch (const Stop&) {
    run.disableCancel();
    link.bye();
    throw;
  }
  // The operation is over: a cancel that comes now (the cancel file raised by the end of another
  // run, a termination) must not stop the goodbye, or the service would count the session as a
  // transfer in progress and refuse the account's deletions and renames for a while.
  run.disableCancel();
  link.bye();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const QDateTime started = QDateTime::currentDateTimeUtc();
  QCoreApplication app(argc, argv);
  // Arguments are bytes: names that are not UTF-8 pass through unchanged.
  const QString argv0 = rawnames::decode(argv[0]);
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(rawnames::decode(argv[i]));

  const ParseResult parsed = parseArguments(arguments);
  Run run(argv0, arguments, parsed.options, Config::load(argv0));
  run.setStarted(started);
  installTerminationWatchdog(run);
  std::optional<bool> matched;
  int code = 0;
  try {
    run.openErrorFile();
    if (!parsed.badOption.isEmpty()) throw usage(run.word(), parsed.badOption);
    code = execute(run, matched);
  } catch (const Stop& stop) {
    markFinishing();
    for (const QString& line : stop.stdoutLines) run.out(line);
    for (const QString& line : stop.lines) run.error(line);
    code = stop.code;
  }
  markFinishing();
  if (run.options().veryVerbose)
    run.out(QStringLiteral("_exit_cleanup(code=%1, file=main.c, line=1040): about to call exit(%1)").arg(code));
  run.logRun(code, matched);
  run.holdStreamsAfterExit();
  return code;
}
