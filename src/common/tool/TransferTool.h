#pragma once
// The one place that knows the external transfer tools: where they are installed, how their
// destinations, ports and control files are written, which environment variable carries the
// password, and the texts a failed run prints.
//
// Two tools exist: the classic transfer tool ("ExecuterPath", the daemon's
// "SchedulerExecuterPath") for classic accounts, and the vptav tool ("ExecuterPathTAV") for TAV
// accounts. A command line is: executable path, options, sources, destination. The password never
// appears on a command line: it goes into the child's own environment.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace transfertool {

enum class Tool { Classic, Tav };

// Executable paths from the string table, expanded (see platform/Paths.h).
QString executerPath();           // "ExecuterPath": the classic tool of the main application
QString schedulerExecuterPath();  // "SchedulerExecuterPath": the classic tool of the daemon
QString executerPathTAV();        // "ExecuterPathTAV": the vptav tool

// --- password -------------------------------------------------------------------------------

inline constexpr const char* kClassicPasswordVariable = "RSYNC_PASSWORD";
inline constexpr const char* kTavPasswordVariable = "TAV_PASSWORD";
QString passwordVariable(Tool tool);

// The environment for one run of `tool`: `base` (by default this program's environment) with
// the tool's password variable set to `password`, replacing any value `base` had. An empty
// password leaves `base` as it is. Hand the result to the child process only; this program's
// own environment is never changed.
QProcessEnvironment environmentWithPassword(Tool tool, const QString& password,
                                            const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment());

// --- proxy password ---------------------------------------------------------------------------

// The vptav tool's proxy option names the proxy's user but never its password
// ("--proxy=user@host:port"): the password goes into this variable of the child's environment.
inline constexpr const char* kTavProxyPasswordVariable = "TAV_PROXY_PASSWORD";
// Notes, in this process's memory only, the password of the proxy option value `proxy`
// ("user@host:port"); an empty password forgets it. The proxy settings call it as they make the
// option, so whichever code later starts a tool with that option finds the password.
void rememberProxyPassword(const QString& proxy, const QString& password);
// Sets the proxy password variable of `environment` when `arguments` hold a "--proxy=" option
// whose password was remembered; removes any value the environment had otherwise.
void addProxyPassword(QProcessEnvironment& environment, const QStringList& arguments);

// --- destinations ---------------------------------------------------------------------------

// "user@server::derivud/path": the account's storage reached directly. `path` begins with "/".
QString destination(const QString& user, const QString& server, const QString& path);
// "user@localhost::derivud/path": the same through the local SSL tunnel.
QString tunnelDestination(const QString& user, const QString& path);
// "user@server::derivud/": the root, as listings of the whole account name it.
QString rootDestination(const QString& user, const QString& server);

// --- options with a value -------------------------------------------------------------------

QString portOption(const QString& port);           // "--port=443"
QString filesFromOption(const QString& listFile);  // "--files-from=<list file>"
QString cancelFileOption(const QString& path);     // "--chk-cancel=<cancel file>"
QString throttleFileOption(const QString& path);   // "--bw-file=<throttle file>"
QString errorFileOption(const QString& path);      // "--errlog-from=<error file>"
QString tempFolderOption(const QString& path);     // "--temp=<folder>"
QString privateKeyOption(const QString& path);     // "--pvt-key=<plain key file>"

// --- cancel and throttle files --------------------------------------------------------------

// The tool reads its cancel file while it runs: "1" lets it go on, "3" stops the run.
inline constexpr const char* kCancelFileRunning = "1";
inline constexpr const char* kCancelFileStop = "3";
// The throttle file holds the bandwidth limit; "-1" pauses the transfer.
inline constexpr const char* kThrottlePaused = "-1";

// Writes a cancel or throttle value (owner-only, atomically, so the tool never reads half a value).
bool writeControlFile(const QString& path, const QString& value, QString* error = nullptr);

// --- failures -------------------------------------------------------------------------------

// Texts that the tools print, on the error stream and into the error file, when a run fails in a
// way the callers tell apart.
inline constexpr const char* kClassicErrorPrefix = "rsync error:";
inline constexpr const char* kTavErrorPrefix = "vptav error:";
inline constexpr const char* kProtocolMismatch = "@ERROR: protocol version mismatch";
inline constexpr const char* kAccountExpired = "@ERROR: account has been expired";
inline constexpr const char* kAccountCancelled = "@ERROR: account has been cancelled";
inline constexpr const char* kAccountMaintenance = "account is under maintenance";
inline constexpr const char* kQuotaOverLimit = "some files could not be transferred due to quota over limit";
inline constexpr const char* kSkippedOverLimit = "[skipped-over limit]";
inline constexpr const char* kEncryptionVerificationFailed = "encryption verification failed";
inline constexpr const char* kConnectionRefused = "Connection refused";

// Every text above, in that order.
const QStringList& knownErrorTexts();
// The first known error text that `line` contains, or a null string.
QString knownErrorIn(const QString& line);

// The exit code a verbose ("-vvv") run reports on its line beginning "_exit_cleanup(code=": the
// number up to the next ",". The first such line of `output` counts; nothing when there is none
// or its number does not parse.
std::optional<int> exitCodeFromVerboseOutput(const QString& output);

}  // namespace transfertool
