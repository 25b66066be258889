/*
 * Builds the argument list that starts one engine's transfer tool. A run has two modes, classic
 * and TAV, and two directions, each with its own fixed table of literals and symbols. One function
 * picks the table by mode, key, direction and start, and another walks it in order, turning
 * symbols into text from the run's values and the engine's own. The remote address is composed at
 * that moment, so a table says where an address stands while the destination and source functions
 * decide how it reads. Nothing is kept between calls: the same values give the same list.
 */
#include "common/run/EngineCommandLine.h"

#include "common/tool/TransferTool.h"

namespace run {

namespace {

using namespace arguments;  // the tables' vocabulary

// ---- first start -------------------------------------------------------------------------------

constexpr Argument kClassicBackup[] = {kTool,
                                       literalArgument("--compress"),
                                       literalArgument("-v"),
                                       literalArgument("-t"),
                                       literalArgument("--inplace"),
                                       literalArgument("--bwlimit=32765"),
                                       literalArgument("--relative"),
                                       literalArgument("--timeout=900"),
                                       kPort,
                                       kErr,
                                       literalArgument("--progress"),
                                       literalArgument("--block-size=30720"),
                                       kSrc,
                                       kCancel,
                                       literalArgument("/"),
                                       kDest};
// Unlike the classic backup, a restore carries no "--inplace", "--bwlimit" or "--relative". Its
// last two entries are the remote source and the local target, where a backup ends in "/" and the
// remote destination; these two places must stay last and in this order, since they bear no option
// name that tells them apart.
constexpr Argument kClassicRestore[] = {kTool,
                                        literalArgument("--compress"),
                                        literalArgument("-v"),
                                        literalArgument("-t"),
                                        literalArgument("--timeout=900"),
                                        kPort,
                                        kErr,
                                        literalArgument("--progress"),
                                        literalArgument("--block-size=30720"),
                                        kSrc,
                                        kCancel,
                                        kFrom,
                                        kInto};
// TAV tables take the port from kTavPort, a ready-made argument, not from kPort, which chooses
// between tunnel and direct port. Bandwidth is a symbol here too, where the classic table fixes it
// as a literal.
constexpr Argument kTavBackupDefaultKey[] = {kTool,
                                             kBw,
                                             kProxy,
                                             literalArgument("--relative"),
                                             literalArgument("--add-progress"),
                                             literalArgument("--xml-output"),
                                             literalArgument("--timeout=900"),
                                             kTemp,
                                             kTavPort,
                                             kErr,
                                             kCancel,
                                             kSrc,
                                             literalArgument("/"),
                                             kDest};
// The default-key table with kKey added after the port. The two are separate arrays, so a change
// to one option has to be made in both, and in the restart pair below.
constexpr Argument kTavBackupPrivateKey[] = {kTool,
                                             kBw,
                                             kProxy,
                                             literalArgument("--relative"),
                                             literalArgument("--add-progress"),
                                             literalArgument("--xml-output"),
                                             literalArgument("--timeout=900"),
                                             kTemp,
                                             kTavPort,
                                             kKey,
                                             kErr,
                                             kCancel,
                                             kSrc,
                                             literalArgument("/"),
                                             kDest};
// Restores have no kBw entry, so the run's bandwidth argument has no effect on a TAV restore.
// "--relative" is present here although the classic restore leaves it out.
constexpr Argument kTavRestoreDefaultKey[] = {kTool,
                                              literalArgument("--relative"),
                                              literalArgument("--add-progress"),
                                              literalArgument("--xml-output"),
                                              kErr,
                                              kTemp,
                                              kTavPort,
                                              literalArgument("--timeout=900"),
                                              kProxy,
                                              kCancel,
                                              kSrc,
                                              kFrom,
                                              kInto};
// Adds kKey between the proxy and the cancel file; everything else matches the default-key
// restore.
constexpr Argument kTavRestorePrivateKey[] = {kTool,
                                              literalArgument("--relative"),
                                              literalArgument("--add-progress"),
                                              literalArgument("--xml-output"),
                                              kErr,
                                              kTemp,
                                              kTavPort,
                                              literalArgument("--timeout=900"),
                                              kProxy,
                                              kKey,
                                              kCancel,
                                              kSrc,
                                              kFrom,
                                              kInto};

// ---- restart (the next chunk, or a retry of the same one) ---------------------------------------

constexpr Argument kClassicBackupRestart[] = {kTool,
                                              literalArgument("--compress"),
                                              literalArgument("-v"),
                                              literalArgument("-t"),
                                              literalArgument("--inplace"),
                                              literalArgument("--relative"),
                                              literalArgument("--bwlimit=32765"),
                                              literalArgument("--timeout=900"),
                                              kPort,
                                              kErr,
                                              literalArgument("--progress"),
                                              literalArgument("--block-size=30720"),
                                              kSrc,
                                              kCancel,
                                              literalArgument("/"),
                                              kDest2};
// Differs from kClassicRestore in one entry, kFrom2 for kFrom. The two give different text only
// through the tunnel and outside the search window, where kFrom2 adds a closing "/".
constexpr Argument kClassicRestoreRestart[] = {kTool,
                                               literalArgument("--compress"),
                                               literalArgument("-v"),
                                               literalArgument("-t"),
                                               literalArgument("--timeout=900"),
                                               kPort,
                                               kErr,
                                               literalArgument("--progress"),
                                               literalArgument("--block-size=30720"),
                                               kSrc,
                                               kCancel,
                                               kFrom2,
                                               kInto};
// A TAV backup restart carries no "--temp=".
constexpr Argument kTavBackupDefaultKeyRestart[] = {kTool,
                                                    literalArgument("--relative"),
                                                    literalArgument("--add-progress"),
                                                    literalArgument("--xml-output"),
                                                    literalArgument("--timeout=900"),
                                                    kErr,
                                                    kTavPort,
                                                    kBw,
                                                    kProxy,
                                                    kCancel,
                                                    kSrc,
                                                    literalArgument("/"),
                                                    kDest2};
// Here kKey follows the proxy, while the first-start table has it right after the port; the
// options are otherwise the same except for the temp folder and kDest2.
constexpr Argument kTavBackupPrivateKeyRestart[] = {kTool,
                                                    literalArgument("--relative"),
                                                    literalArgument("--add-progress"),
                                                    literalArgument("--xml-output"),
                                                    literalArgument("--timeout=900"),
                                                    kErr,
                                                    kTavPort,
                                                    kBw,
                                                    kProxy,
                                                    kKey,
                                                    kCancel,
                                                    kSrc,
                                                    literalArgument("/"),
                                                    kDest2};
// The same entries as the first start apart from kFrom2. In TAV mode kFrom2 and kFrom yield equal
// text, so with unchanged values a restarted TAV restore gets the same arguments as its first
// start. Unlike the backup restart, it keeps kTemp.
constexpr Argument kTavRestoreDefaultKeyRestart[] = {kTool,
                                                     literalArgument("--relative"),
                                                     literalArgument("--add-progress"),
                                                     literalArgument("--xml-output"),
                                                     kErr,
                                                     kTemp,
                                                     kTavPort,
                                                     literalArgument("--timeout=900"),
                                                     kProxy,
                                                     kCancel,
                                                     kSrc,
                                                     kFrom2,
                                                     kInto};
// Mirrors kTavRestorePrivateKey with kFrom2 in place of kFrom, so an option changed there belongs
// here as well.
constexpr Argument kTavRestorePrivateKeyRestart[] = {kTool,
                                                     literalArgument("--relative"),
                                                     literalArgument("--add-progress"),
                                                     literalArgument("--xml-output"),
                                                     kErr,
                                                     kTemp,
                                                     kTavPort,
                                                     literalArgument("--timeout=900"),
                                                     kProxy,
                                                     kKey,
                                                     kCancel,
                                                     kSrc,
                                                     kFrom2,
                                                     kInto};

// Holds its own leading "::" and no trailing slash: it is joined straight to the server name, and
// whoever appends a path must supply the "/" or the path runs into the module name.
const QString kModule = QStringLiteral("::derivud");

// "user@localhost::derivud" through the tunnel (classic only), else "user@server::derivud".
QString moduleBase(const CommandValues& v) {
  // TAV goes to the server itself even when the tunnel flag is set. With user "u1" and server
  // "s1", a tunnelled classic run gives "u1@localhost::derivud", and the same values with tav set
  // give "u1@s1::derivud".
  const bool tunnel = v.tunnel && !v.tav;
  return v.user + u'@' + (tunnel ? QStringLiteral("localhost") : v.server) + kModule;
}

// Decides for all three backup destinations whether the Mac's own folder is added, so they cannot
// disagree. It takes several Macs and a non-empty folder name; an empty name would otherwise leave
// a stray slash. An empty source list suppresses the folder in TAV mode only: a classic run with
// an empty list still gets it.
bool appendsMacFolder(const CommandValues& v, const EngineValues& e) {
  return v.multipleMac && !v.destinationPath.isEmpty() && !(v.tav && e.sourceListEmpty);
}

}  // namespace

// Chooses among twelve tables: classic backup and restore, and TAV backup and restore with either
// key, each for a first start and a restart. `defaultKey` is ignored when `tav` is false, since
// classic tables have no key entry. The arrays have static storage, so their entries outlive the
// call.
CommandTable interactiveTable(bool tav, bool defaultKey, Direction direction, Start start) {
  const bool backup = direction == Direction::Backup;
  if (start == Start::First) {
    if (!tav) return backup ? CommandTable(kClassicBackup) : CommandTable(kClassicRestore);
    if (backup) return defaultKey ? CommandTable(kTavBackupDefaultKey) : CommandTable(kTavBackupPrivateKey);
    return defaultKey ? CommandTable(kTavRestoreDefaultKey) : CommandTable(kTavRestorePrivateKey);
  }
  // Reached for every start other than First, so the next chunk and a retry of the same chunk
  // share one table. The tests run in the same order as above; a new mode needs a branch in both
  // halves.
  if (!tav) return backup ? CommandTable(kClassicBackupRestart) : CommandTable(kClassicRestoreRestart);
  if (backup) return defaultKey ? CommandTable(kTavBackupDefaultKeyRestart) : CommandTable(kTavBackupPrivateKeyRestart);
  return defaultKey ? CommandTable(kTavRestoreDefaultKeyRestart) : CommandTable(kTavRestorePrivateKeyRestart);
}

// Ends in "/" with or without the Mac folder. With user "u1", server "s1" and folder "MacA" this
// is "u1@s1::derivud/MacA/"; when the folder is not added it is "u1@s1::derivud/".
QString backupDestination(const CommandValues& v, const EngineValues& e) {
  QString dest = moduleBase(v) + u'/';
  if (appendsMacFolder(v, e)) dest += v.destinationPath + u'/';
  return dest;
}

// The classic form with user "u1", server "s1" and folder "MacA" is "u1@s1::derivud//MacA/", or
// "u1@s1::derivud//" without the folder. For TAV the extra slash is left out and the result equals
// backupDestination() for the same values.
QString backupRestartDestination(const CommandValues& v, const EngineValues& e) {
  // Two slashes after the module on classic lines; the service reads them as one.
  QString dest = moduleBase(v) + u'/';
  if (!v.tav) dest += u'/';
  if (appendsMacFolder(v, e)) dest += v.destinationPath + u'/';
  return dest;
}

// The slash goes in front of the folder and none follows: "u1@s1::derivud/MacA", or plain
// "u1@s1::derivud" when no folder is added. Code that appends to this result has to bring its own
// separator.
QString backupBareDestination(const CommandValues& v, const EngineValues& e) {
  QString dest = moduleBase(v);
  if (appendsMacFolder(v, e)) dest += u'/' + v.destinationPath;
  return dest;
}

// The parent folder comes in two shapes. From the search window it is wrapped in slashes here:
// "Docs" gives "u1@s1::derivud/Docs/". Otherwise it is appended as it stands and must begin with
// "/" itself: "/Docs" gives "u1@s1::derivud/Docs", while "Docs" would give "u1@s1::derivudDocs".
QString restoreSource(const CommandValues& v, const EngineValues& e) {
  if (v.fromSearchWindow) return moduleBase(v) + u'/' + e.parentFolder + u'/';
  return moduleBase(v) + e.parentFolder;
}

// Departs from restoreSource() in the tunnelled classic case alone: "/Docs" becomes
// "u1@localhost::derivud/Docs/". The search window is tested first because its form already ends
// in "/", and a second one would be added otherwise.
QString restoreRestartSource(const CommandValues& v, const EngineValues& e) {
  if (v.fromSearchWindow) return moduleBase(v) + u'/' + e.parentFolder + u'/';
  // Through the tunnel the restart's source ends in "/".
  if (v.tunnel && !v.tav) return moduleBase(v) + e.parentFolder + u'/';
  // Reached by TAV and by classic runs without the tunnel; the text is the one restoreSource()
  // gives.
  return moduleBase(v) + e.parentFolder;
}

// Keeps the table's order, which matters for the unnamed source and target at the end. The table
// and `v` must describe the same mode: the addresses look at v.tav, not at the table, so a classic
// table filled with tav set would pair the tunnel's port with the server's name instead of
// "localhost".
QStringList fillCommand(CommandTable table, const CommandValues& v, const EngineValues& e) {
  QStringList out;
  out.reserve(qsizetype(table.size()));
  for (const Argument& a : table) {
    // There is no default case, so a compiler that checks enum switches can point out a new Symbol
    // that has no case; without one, its entry would add nothing to the list.
    switch (a.symbol) {
      case Symbol::Literal:
        // Literals are read as Latin-1, one character per byte, so a table literal should stay
        // ASCII; a UTF-8 accent would turn into two characters.
        out << QString::fromLatin1(a.literal);
        break;
      case Symbol::Tool:
        out << v.tool;
        break;
      case Symbol::Port:
        // Tests the tunnel flag without tav. That agrees with moduleBase() because kPort stands in
        // classic tables only: "localhost" goes with the tunnel's port, the server's name with the
        // direct one.
        out << transfertool::portOption(v.tunnel ? v.tunnelPort : v.directPort);
        break;
      case Symbol::TavPort:
        out << v.tavPortArgument;
        break;
      case Symbol::Err:
        // The error file and the source list come from the engine's values, the cancel file from
        // the run's. Two engines filled from one CommandValues therefore share a cancel file but
        // can each have their own list and error file.
        out << transfertool::errorFileOption(e.errorFile);
        break;
      case Symbol::Src:
        out << transfertool::filesFromOption(e.sourceList);
        break;
      case Symbol::Cancel:
        out << transfertool::cancelFileOption(v.cancelFile);
        break;
      case Symbol::Bw:
        out << v.bandwidthArgument;
        break;
      case Symbol::Proxy:
        out << v.proxyArgument;
        break;
      case Symbol::Temp:
        out << transfertool::tempFolderOption(v.tempFolder);
        break;
      case Symbol::Key:
        out << transfertool::privateKeyOption(v.privateKeyFile);
        break;
      case Symbol::Dest:
        out << backupDestination(v, e);
        break;
      case Symbol::Dest2:
        out << backupRestartDestination(v, e);
        break;
      case Symbol::BareDest:
        out << backupBareDestination(v, e);
        break;
      case Symbol::From:
        out << restoreSource(v, e);
        break;
      case Symbol::From2:
        out << restoreRestartSource(v, e);
        break;
      case Symbol::Into:
        out << v.restoreInto;
        break;
    }
  }
  return out;
}

// Takes the mode for the table and for the addresses from the same `values`, which keeps the two
// in step. A restart needs the engine's values updated first, since the source list is read from
// `engine` on this call.
QStringList engineArguments(Direction direction, Start start, const CommandValues& values, const EngineValues& engine) {
  return fillCommand(interactiveTable(values.tav, values.defaultKey, direction, start), values, engine);
}

}  // namespace run
