#include "common/run/RestoreEnumerator.h"

#include "common/KVUtility.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"

namespace run {

namespace {

const QString kEnumeratorModule = QStringLiteral("::derivud");

QStringList outputLines(const QString& output) { return output.split(u'\n', Qt::SkipEmptyParts); }

bool holds(const QString& text, const char* phrase) {
  return text.contains(QLatin1String(phrase), Qt::CaseInsensitive);
}

}  // namespace

QString RestoreEnumerator::userAtServer(const Account& a) {
  return a.user + u'@' + (a.tunnel && !a.tav ? QStringLiteral("localhost") : a.server) + kEnumeratorModule;
}

QStringList RestoreEnumerator::classicArguments(const Account& a, const QString& folder) {
  return {QStringLiteral("-r"),
          QStringLiteral("-n"),
          QStringLiteral("-z"),
          QStringLiteral("-t"),
          QStringLiteral("--stats"),
          QStringLiteral("--timeout=90"),
          transfertool::portOption(a.tunnel ? a.tunnelPort : a.directPort),
          userAtServer(a) + folder + u'/'};
}

QStringList RestoreEnumerator::tavArguments(const Account& a, const QString& folder, const QString& keyFile) {
  QStringList args{QStringLiteral("--search"),      QStringLiteral("--xml-output"), QStringLiteral("--case"),
                   QStringLiteral("--timeout=900"), QStringLiteral("--port=443"),   a.proxyArgument};
  if (!a.defaultKey) args << transfertool::privateKeyOption(keyFile);
  args << userAtServer(a) + u'/' + folder + u'/';
  return args;
}

bool RestoreEnumerator::isSafeRemoteName(const QString& relativePath) {
  // Checked as the bytes the name becomes: the characters that stand for single bytes
  // (platform/FileNames.h) turn back into ".", "/", NUL or a line break there.
  const QByteArray bytes = platform::filenames::nativePath(relativePath);
  if (bytes.isEmpty() || bytes.contains('\0') || bytes.contains('\n') || bytes.contains('\r')) return false;
  for (const QByteArray& component : bytes.split('/'))
    if (component == "..") return false;
  return true;
}

// Cuts the tool's output into lines as it arrives and hands each complete, non-empty line on;
// `onLine` returns false to end the tool (signal 15), after which nothing more is handed on.
class RestoreEnumerator::LineFeed : public VPCommandDelegate {
 public:
  explicit LineFeed(std::function<bool(QStringView)> onLine) : onLine_(std::move(onLine)) {}

  void updateProgress(const QString& text, VPCommandExecuter* executor) override {
    if (stopped_) return;
    if (text.isEmpty()) {  // the end of the output: its last line may lack its "\n"
      if (!pending_.isEmpty()) hand(pending_, executor);
      pending_.clear();
      return;
    }
    pending_ += text;
    qsizetype from = 0;
    for (qsizetype end; !stopped_ && (end = pending_.indexOf(u'\n', from)) >= 0; from = end + 1)
      if (end > from) hand(QStringView(pending_).sliced(from, end - from), executor);
    pending_.remove(0, from);
  }

 private:
  void hand(QStringView line, VPCommandExecuter* executor) {
    if (onLine_(line)) return;
    stopped_ = true;
    pending_.clear();
    executor->stopProcess();  // asked to end, as a cancelled run's tools are
  }

  std::function<bool(QStringView)> onLine_;
  QString pending_;
  bool stopped_ = false;
};

QString RestoreEnumerator::run(const QStringList& arguments, QString* error, LineFeed* feed) {
  VPCommandExecuter executor;
  executor.setCommandString(account_.tool);
  executor.setCommandArguments(arguments);
  executor.setPassword(account_.password, account_.tav ? transfertool::Tool::Tav : transfertool::Tool::Classic);
  if (feed) {
    executor.setDelegate(feed);
    executor.shouldShowprogress(true);
  }
  host_.listingToolRuns(&executor);
  QString output = executor.execute(error, nullptr);
  host_.listingToolRuns(nullptr);
  return output;
}

RestoreEnumerator::Result RestoreEnumerator::remoteRestoreEnumeratorAtPath(const QString& folder,
                                                                           const QStringList& snapshotFolders,
                                                                           const EntrySink& sink) {
  if (account_.tav) {
    // The search's answer is read whole (a busy service is asked again); its entries still go
    // to the sink when there is one.
    Result result = remoteRestoreEnumeratorAtPathTAV(folder);
    if (sink) {
      for (const RestoreEntry& entry : std::as_const(result.entries))
        if (!sink(entry)) break;
      result.entries.clear();
    }
    return result;
  }
  Result result;
  const bool snapshot = snapshotFolders.contains(folder);
  const QString snapshotRest = folder.section(u'/', 1);  // the folder without its version
  // One line of the listing: a file becomes an entry; folders, "." and the chatter around the
  // listing are passed over. False when the sink asked to stop.
  const auto take = [&](QStringView line, QList<RestoreEntry>* into) {
    if (!line.startsWith(u'[')) return true;
    QString size, path, date, version1, permission, version2;
    KVUtility::parsedEntriesForOutputInfoSearch(line.toString(), &size, &path, &date, &version1, &permission, &version2,
                                                false);
    if (permission.startsWith(u'd')) return true;  // folders and "."
    if (!isSafeRemoteName(path)) {
      host_.trace(QStringLiteral("Refused the remote name '%1' in '%2'").arg(path, folder));
      result.refused << path;
      return true;
    }
    QString key;
    if (folder == QLatin1String("/"))
      key = u'/' + path;
    else if (snapshot)
      key = u'/' + snapshotRest + u'/' + path;
    else
      key = folder + u'/' + path;
    if (into) {
      into->append({key, size});
      return true;
    }
    return sink(RestoreEntry{key, size});
  };

  QString error;
  QString output;
  if (sink) {
    LineFeed feed([&](QStringView line) { return take(line, nullptr); });
    run(classicArguments(account_, folder), &error, &feed);
  } else {
    output = run(classicArguments(account_, folder), &error);
  }
  if (!error.isEmpty()) {
    host_.trace(QStringLiteral("Error in remoteRestoreEnumeratorAtPath: %1").arg(error));
    if (holds(error, kEncryptionFailed)) host_.alert(QStringLiteral("Enter a valid encryption key"));
    if (holds(error, kMaintenance)) result.maintenance = true;
    result.error = error;
    output.clear();
  }
  for (const QString& line : outputLines(output)) take(line, &result.entries);
  return result;
}

RestoreEnumerator::Result RestoreEnumerator::remoteRestoreEnumeratorAtPathTAV(const QString& folder) {
  Result result;
  const QString keyFile = account_.defaultKey ? QString() : host_.createKeyFile();
  const QStringList arguments = tavArguments(account_, folder, keyFile);
  QString output;
  for (int attempt = 1; attempt <= kTryLaterRuns; ++attempt) {
    QString error;
    output = run(arguments, &error);
    if (holds(error, kMaintenance)) {
      result.maintenance = true;
      result.error = error;
      output.clear();
      break;
    }
    if (!holds(error, kTryLater)) break;  // any other error text is passed over; the output counts
    if (attempt == kTryLaterRuns) {
      host_.trace(QStringLiteral("Failed to retrieve the information."));
      host_.alert(QStringLiteral("Failed to retrieve the information. Try later"));
      result.error = error;
      output.clear();
      break;
    }
    // Waits in one-second steps on the program's clock, so a stop ends the wait.
    for (int second = 0; second < kTryLaterWaitSeconds && !host_.shouldStop(); ++second)
      platform::Clock::sleepMicroseconds(1'000'000);
    if (host_.shouldStop()) {
      result.error = error;
      output.clear();
      break;
    }
  }
  if (!result.error.isEmpty()) {
    host_.trace(QStringLiteral("Error in remoteRestoreEnumeratorAtPath: %1").arg(result.error));
    if (holds(result.error, kEncryptionFailed)) host_.alert(QStringLiteral("Enter a valid encryption key"));
  }

  SearchData record;
  for (const QString& line : outputLines(output)) {
    if (KVSYNCParser::parseLineStr(line, record, 1) < 0) continue;
    const QString& path = record.filePath();
    if (path.isEmpty() || path.endsWith(u'/')) continue;
    if (!isSafeRemoteName(path)) {
      host_.trace(QStringLiteral("Refused the remote name '%1' in '%2'").arg(path, folder));
      result.refused << path;
      continue;
    }
    result.entries.append({path, record.fileSize()});
  }
  if (!keyFile.isEmpty()) host_.removeKeyFile(keyFile);
  return result;
}

}  // namespace run
