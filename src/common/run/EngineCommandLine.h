#pragma once
// The transfer tool's argument vectors for the two engines of a run. Each form is a table of
// symbols and literal arguments (data, in EngineCommandLine.cpp); the filler puts the run's values
// in for the symbols. The password is never an argument: it goes into the child's environment.
//
// Symbols: TOOL the executable; PORT "--port=" with the tunnel or the direct port; ERR
// "--errlog-from=" the engine's error file; SRC "--files-from=" its source list; CANCEL
// "--chk-cancel=" the cancel file; BW the complete "--bw-file=" argument; PROXY the proxy
// argument; TAVPORT the TAV tool's port option ("--port=443"); TEMP "--temp=" the temporary folder; KEY "--pvt-key="
// the plain key file; DEST and DEST2 the backup destination of a first start and of a restart; BAREDEST the daemon's
// classic first-start destination (the module with no "/" after it, then "/" and the Mac's folder with multiple-Mac
// backup on); FROM and FROM2 the restore source of a first start and of a restart; INTO the local folder a restore
// writes into.
#include <QString>
#include <QStringList>

#include <span>

namespace run {

enum class Symbol {
  Literal,
  Tool,
  Port,
  TavPort,
  Err,
  Src,
  Cancel,
  Bw,
  Proxy,
  Temp,
  Key,
  Dest,
  Dest2,
  BareDest,
  From,
  From2,
  Into
};

struct Argument {
  Symbol symbol;
  const char* literal = nullptr;  // for Symbol::Literal
};
using CommandTable = std::span<const Argument>;

// The entries the tables are written with: a literal argument, and each symbol the command line
// fills in.
constexpr Argument literalArgument(const char* text) { return {Symbol::Literal, text}; }
constexpr Argument symbolArgument(Symbol symbol) { return {symbol, nullptr}; }
namespace arguments {
inline constexpr Argument kTool = symbolArgument(Symbol::Tool), kPort = symbolArgument(Symbol::Port),
                          kErr = symbolArgument(Symbol::Err), kSrc = symbolArgument(Symbol::Src),
                          kCancel = symbolArgument(Symbol::Cancel), kBw = symbolArgument(Symbol::Bw),
                          kProxy = symbolArgument(Symbol::Proxy), kTemp = symbolArgument(Symbol::Temp),
                          kKey = symbolArgument(Symbol::Key), kTavPort = symbolArgument(Symbol::TavPort),
                          kDest = symbolArgument(Symbol::Dest), kBareDest = symbolArgument(Symbol::BareDest),
                          kDest2 = symbolArgument(Symbol::Dest2), kFrom = symbolArgument(Symbol::From),
                          kFrom2 = symbolArgument(Symbol::From2), kInto = symbolArgument(Symbol::Into);
}  // namespace arguments

enum class Direction { Backup, Restore };
enum class Start { First, Restart };

// What a run knows when it fills a line.
struct CommandValues {
  QString tool;
  QString user;    // the transfer account name
  QString server;  // the transfer host
  bool tav = false;
  bool defaultKey = true;  // TAV: the account uses the service's key; else a private key (KEY)
  bool tunnel = false;     // classic runs through the local SSL tunnel
  QString tunnelPort;      // "SSLPort"
  QString directPort;      // "NonSSLPort"
  bool multipleMac = false;
  QString destinationPath;  // the Mac's folder with multiple-Mac backup on
  QString tavPortArgument = QStringLiteral("--port=443");
  QString cancelFile;
  QString bandwidthArgument;      // TAV: "--bw-file=..." of the starting engine
  QString proxyArgument;          // TAV
  QString tempFolder;             // TAV
  QString privateKeyFile;         // TAV with a private key
  QString restoreInto;            // restore
  bool fromSearchWindow = false;  // restore started from the search window
};

// What differs between the engines.
struct EngineValues {
  QString sourceList;
  QString errorFile;
  QString parentFolder;          // restore: the remote base folder of the engine's current chunk
  bool sourceListEmpty = false;  // TAV: an empty list goes to the account's root, not the Mac's folder
};

// The interactive table for the account kind, direction, start and key kind.
CommandTable interactiveTable(bool tav, bool defaultKey, Direction direction, Start start);
// A program's choice of table (interactiveTable, or the daemon's own).
using TableChooser = CommandTable (*)(bool tav, bool defaultKey, Direction direction, Start start);

// The argument vector (element 0 the tool) of `table` with the symbols filled in.
QStringList fillCommand(CommandTable table, const CommandValues& values, const EngineValues& engine);

// The interactive argument vector: interactiveTable() filled.
QStringList engineArguments(Direction direction, Start start, const CommandValues& values, const EngineValues& engine);

// The destination and source forms.
QString backupDestination(const CommandValues& values, const EngineValues& engine);         // DEST
QString backupRestartDestination(const CommandValues& values, const EngineValues& engine);  // DEST2
QString backupBareDestination(const CommandValues& values, const EngineValues& engine);     // BAREDEST
QString restoreSource(const CommandValues& values, const EngineValues& engine);             // FROM
QString restoreRestartSource(const CommandValues& values, const EngineValues& engine);      // FROM2

}  // namespace run
