#pragma once
// The tool's command line: a strict parser for the whole option set the client uses. Options may
// follow operands; anything outside the set is a usage error.
#include <QString>
#include <QStringList>

#include <optional>

namespace tool {

struct Options {
  // Flags.
  bool compress = false, verbose = false, veryVerbose = false, times = false, inplace = false;
  bool relative = false, noRelative = false, progress = false, addProgress = false, xmlOutput = false;
  bool dryRun = false, recursive = false, stats = false, ignoreExisting = false;
  bool listModeJ = false, listModeBigJ = false, defaultKey = false, backupLog = false, thumbnail = false;
  bool search = false, caseSensitive = false, trash = false, versionInfo = false;
  bool deleteItems = false, deleteFromTrash = false, moveToOriginal = false, rename = false;
  bool getSize = false, calcQuota = false, authList2 = false, upRate = false, downRate = false;
  // Valued options ("--name=value").
  std::optional<qint64> bwlimit, timeout, port, blockSize;
  std::optional<QString> errlog, filesFrom, chkCancel, bwFile, proxy, temp, pvtKey, errorFile;
  std::optional<QString> oldPath, newPath;
  QStringList operands;
};

struct ParseResult {
  Options options;
  QString badOption;  // set on a usage error: the offending argument
};

ParseResult parseArguments(const QStringList& arguments);

// A remote operand "<user>@<host>::derivud[<digits>][<path>]".
struct Remote {
  QString user, host, path;  // path as written after the module (may be empty)
  int snapshot = 0;          // digits glued to the module name; 0: none
};
std::optional<Remote> parseRemote(const QString& operand);

}  // namespace tool
