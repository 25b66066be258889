/*
 * Turns the raw argument list into an Options value and splits a remote operand into its parts.
 * Three tables, one per value type, map an option's name to a pointer to the Options member it
 * sets, so the parsing loop needs no case per option. Nothing here prints or throws: a usage error
 * shows only as a non-empty badOption, which the caller has to test before it relies on the
 * options.
 */
#include "Options.h"

#include <QHash>
#include <QRegularExpression>

#include <functional>

namespace tool {
namespace {

using Flag = bool Options::*;
using Number = std::optional<qint64> Options::*;
using Text = std::optional<QString> Options::*;

// A new flag needs a bool member and a row here, and no change to the loop. Names match whole and
// by case, so "-j" and "-J" differ and a bundle such as "-rt" is unknown.
const QHash<QString, Flag>& flags() {
  static const QHash<QString, Flag> table{
      {"--compress", &Options::compress},
      {"-z", &Options::compress},
      {"-v", &Options::verbose},
      {"-vvv", &Options::veryVerbose},
      {"-t", &Options::times},
      {"--inplace", &Options::inplace},
      {"--relative", &Options::relative},
      {"--no-relative", &Options::noRelative},
      {"--progress", &Options::progress},
      {"--add-progress", &Options::addProgress},
      {"--xml-output", &Options::xmlOutput},
      {"-n", &Options::dryRun},
      {"-r", &Options::recursive},
      {"--stats", &Options::stats},
      {"--ignore-existing", &Options::ignoreExisting},
      {"-j", &Options::listModeJ},
      {"-J", &Options::listModeBigJ},
      {"--default-key", &Options::defaultKey},
      {"--backup-log", &Options::backupLog},
      {"--thumbnail", &Options::thumbnail},
      {"--search", &Options::search},
      {"--case", &Options::caseSensitive},
      {"--trash", &Options::trash},
      {"--version-info", &Options::versionInfo},
      {"--delete-items", &Options::deleteItems},
      {"--deletefrom-trash", &Options::deleteFromTrash},
      {"--moveto-original", &Options::moveToOriginal},
      {"--rename", &Options::rename},
      {"--get-size", &Options::getSize},
      {"--calc-quota", &Options::calcQuota},
      {"--auth-list2", &Options::authList2},
      {"--trf-uprate", &Options::upRate},
      {"--trf-downrate", &Options::downRate},
  };
  return table;
}

const QHash<QString, Number>& numbers() {
  static const QHash<QString, Number> table{
      {"--bwlimit", &Options::bwlimit},
      {"--timeout", &Options::timeout},
      {"--port", &Options::port},
      {"--block-size", &Options::blockSize},
  };
  return table;
}

const QHash<QString, Text>& texts() {
  static const QHash<QString, Text> table{
      {"--errlog-from", &Options::errlog}, {"--files-from", &Options::filesFrom}, {"--chk-cancel", &Options::chkCancel},
      {"--bw-file", &Options::bwFile},     {"--proxy", &Options::proxy},          {"--temp", &Options::temp},
      {"--pvt-key", &Options::pvtKey},     {"--e", &Options::errorFile},          {"--old-path", &Options::oldPath},
      {"--new-path", &Options::newPath},
  };
  return table;
}

}  // namespace

ParseResult parseArguments(const QStringList& arguments) {
  ParseResult result;
  Options& o = result.options;
  for (const QString& arg : arguments) {
    // A lone "-" counts as an operand. "--" gets no special treatment and ends as a bad option.
    if (!arg.startsWith(u'-') || arg == QLatin1String("-")) {
      o.operands.append(arg);
      continue;
    }
    // The first "=" splits, so "--proxy=a=b" keeps "a=b" as its value.
    const qsizetype eq = arg.indexOf(u'=');
    const QString name = eq < 0 ? arg : arg.left(eq);
    // A flag with a value, such as "--stats=1", fails this test, is in neither table below and is
    // reported as bad.
    if (eq < 0 && flags().contains(name)) {
      o.*flags().value(name) = true;
      continue;
    }
    if (eq > 0 && numbers().contains(name)) {
      bool ok = false;
      const qint64 value = arg.mid(eq + 1).toLongLong(&ok);
      // Zero is accepted. Empty, non-numeric, negative or overflowing values fall through to the
      // report below. When an option is repeated, the last good value wins.
      if (ok && value >= 0) {
        o.*numbers().value(name) = value;
        continue;
      }
    } else if (eq > 0 && texts().contains(name)) {
      // "--proxy=" means no proxy; an empty "--pvt-key=" names no key file, which the key
      // check refuses like a wrong key.
      const QString value = arg.mid(eq + 1);
      if (!value.isEmpty() || name == QLatin1String("--proxy") || name == QLatin1String("--pvt-key")) {
        o.*texts().value(name) = value;
        continue;
      }
    }
    // The first bad option is the one reported; the rest is still read, so that an error file
    // named after it receives the usage error too.
    if (result.badOption.isEmpty()) result.badOption = name;
  }
  return result;
}

std::optional<Remote> parseRemote(const QString& operand) {
  // The user part is greedy and may itself contain "@", while the host may not:
  // "a@b@host::derivud12/x" gives user "a@b", host "host", digits "12" and path "/x".
  static const QRegularExpression form(QStringLiteral("^(.*)@([^@:]+)::derivud([0-9]*)(/.*)?$"));
  const auto m = form.match(operand);
  if (!m.hasMatch() || m.captured(1).isEmpty()) return std::nullopt;
  // Remote is filled in member order, so the path (group 4) comes before the snapshot (group 3).
  // Without digits the conversion yields 0, which means none.
  return Remote{m.captured(1), m.captured(2), m.captured(4), m.captured(3).toInt()};
}

}  // namespace tool
