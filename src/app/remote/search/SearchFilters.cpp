/*
 * Builds the command lines for the two kinds of account search and turns the tool's printed output
 * into result records. Both filters walk the text line by line, drop lines that do not parse or
 * whose path is unusable, match the path against the pattern and hand each file to the sink at
 * once, so a stop keeps what was already delivered. The classic filter also records folders and
 * file sizes in KVUtility's registry, while the storage-service filter can gather paths for
 * deletion. The argument builders and the filters share no state, so the caller runs the command
 * between them.
 */
#include "app/remote/search/SearchFilters.h"

#include "common/KVUtility.h"
#include "common/text/StringExtensions.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"

#include <QStringView>

namespace remotesearch {

namespace {

// SearchResultModel::data reads the records by these same literals, so a key changed here must
// change there too.
const QString kFilePath = QStringLiteral("filePath");
const QString kFileSize = QStringLiteral("fileSize");
const QString kFileDate = QStringLiteral("fileDate");
const QString kVersion = QStringLiteral("Version1");

constexpr int kTAVSearchColumns = 1;
constexpr int kClassicSearchColumns = 8;

// Gives the rsync daemon form with a double colon, for example "bob@host::derivud"; callers append
// the path, including its leading slash.
QString userAtServer(const SearchTarget& target) {
  return target.userName + u'@' + target.serverName + QStringLiteral("::derivud");
}

bool isReadable(const QString& path) { return !path.isEmpty() && path != u'.' && !path.endsWith(u'/'); }

// A sink without a stop test counts as never stopped.
bool isStopped(const FilterSink& sink) { return sink.stopped && sink.stopped(); }

// Calls `each` for every line of `text` (split at "\n") until it answers false.
template <typename Each>
void forEachLine(const QString& text, Each each) {
  // The view points into `text`, so a callback that wants to keep a line must copy it.
  const QStringView view(text);
  qsizetype start = 0;
  // The bound includes size() so that the piece after a last newline is visited too: "a\n" yields
  // "a" and then an empty line, and start becomes 3, which ends the loop.
  while (start <= view.size()) {
    qsizetype end = view.indexOf(u'\n', start);
    if (end < 0) end = view.size();
    if (!each(view.mid(start, end - start))) return;
    start = end + 1;
  }
}

QString parentFolder(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  // "/a/b" gives "/a"; "/a" and a bare "a" both give an empty string.
  return slash <= 0 ? QString() : path.left(slash);
}

}  // namespace

QStringList classicSearchArguments(const SearchTarget& target, const QString& nonSSLPort) {
  return {QStringLiteral("-n"),           QStringLiteral("-r"),
          QStringLiteral("-v"),           QStringLiteral("-t"),
          QStringLiteral("--timeout=90"), QStringLiteral("--port=") + nonSSLPort,
          QStringLiteral("--progress"),   QStringLiteral("--block-size=30720"),
          userAtServer(target) + u'/'};
}

QStringList tavSearchArguments(const SearchTarget& target, const TAVSearchOptions& options) {
  QString destination;
  // The folder case is tested first, so in a folder search `trash` adds only its flag below and
  // does not change the destination.
  if (options.folderSearch) {
    const QString folder = options.selectedFolder;
    destination = userAtServer(target) +
                  (folder.isEmpty() ? QString(u'/' + options.pattern) : QString(folder + u'/' + options.pattern));
  } else if (!options.trash) {
    destination = userAtServer(target) + u'/' + options.pattern;
  } else {
    destination = userAtServer(target) + QStringLiteral("//") + options.pattern;
  }
  QStringList arguments{QStringLiteral("-v"), QStringLiteral("--search")};
  if (!options.ignoreCase) arguments << QStringLiteral("--case");
  if (options.trash) arguments << QStringLiteral("--trash");
  arguments << QStringLiteral("--xml-output") << QStringLiteral("--timeout=900");
  if (!options.proxyArgument.isEmpty()) arguments << options.proxyArgument;
  if (!options.keyFile.isEmpty()) arguments << QStringLiteral("--pvt-key=") + options.keyFile;
  arguments << QStringLiteral("--port=443") << destination;
  return arguments;
}

QStringList emptyTrashSearchArguments(const SearchTarget& target, const QString& keyFile,
                                      const QString& proxyArgument) {
  QStringList arguments{QStringLiteral("-v"), QStringLiteral("--search"), QStringLiteral("--trash"),
                        QStringLiteral("--xml-output"), QStringLiteral("--timeout=900")};
  if (!proxyArgument.isEmpty()) arguments << proxyArgument;
  if (!keyFile.isEmpty()) arguments << QStringLiteral("--pvt-key=") + keyFile;
  // Same destination as a trash search for the pattern "*".
  arguments << QStringLiteral("--port=443") << userAtServer(target) + QStringLiteral("//*");
  return arguments;
}

bool isSafeServerPath(const QString& path) {
  if (path.contains(QChar(u'\0'))) return false;
  // Whole components are compared, so "a/../b" is refused while "a/..b" passes. An empty path
  // passes as well; callers test for that themselves.
  for (const QStringView part : QStringView(path).split(u'/'))
    if (part == u"..") return false;
  return true;
}

FilterResult filterClassicSearch(const QString& output, const QString& pattern, const FilterSink& sink) {
  FilterResult result;
  SearchData data;
  forEachLine(output, [&](QStringView lineView) {
    if (isStopped(sink)) {
      result.stopped = true;
      return false;
    }
    if (lineView.isEmpty() || lineView.front() != u'[') return true;
    const QString line = lineView.toString();
    if (KVSYNCParser::parseLineStr(line, data, kClassicSearchColumns) != 0) return true;
    const QString path = data.filePath();
    if (!isReadable(path) || !isSafeServerPath(path)) return true;
    // Reported before the pattern test, so the folder display moves on even where nothing matches.
    if (sink.searchingFolder) sink.searchingFolder(parentFolder(path));
    if (!isStringMatchesExpression(path, pattern)) return true;
    QVariantMap record{{kFilePath, path}};
    const bool folder = data.permissions().startsWith(u'd');
    if (!folder) {
      const QString size = data.fileSize().trimmed();
      KVUtility::setRemoteSize(size, path);
      record.insert(kFileSize, size);
    }
    record.insert(kFileDate, data.modifiedTime());
    // A matching folder goes into the registry, from which the result model picks icons and sizes,
    // but it is neither counted nor handed to the sink.
    if (folder) {
      KVUtility::setRemoteDirectoryState(QStringLiteral("directory"), path);
      return true;
    }
    ++result.results;
    if (sink.addSearchedObject) sink.addSearchedObject(record);
    return true;
  });
  return result;
}

FilterResult filterTAVSearch(const QString& output, const QString& pattern, bool collectDeletes,
                             const FilterSink& sink) {
  FilterResult result;
  SearchData data;
  forEachLine(output, [&](QStringView lineView) {
    if (isStopped(sink)) {
      result.stopped = true;
      return false;
    }
    if (lineView.isEmpty()) return true;
    // Looked for anywhere in the line and before parsing. Records already handed on stay valid, so
    // the caller must check tryLater as well as the count.
    if (lineView.contains(kTryLaterText)) {
      result.tryLater = true;
      return false;
    }
    const QString line = lineView.toString();
    if (KVSYNCParser::parseLineStr(line, data, kTAVSearchColumns) != 0) return true;
    const QString path = data.filePath();
    if (!isReadable(path) || !isSafeServerPath(path)) return true;
    if (!isStringMatchesExpression(path, pattern)) return true;
    const bool folder = line.startsWith(u'd');
    QVariantMap record{{kFilePath, path}};
    if (!folder) record.insert(kFileSize, data.fileSize());
    record.insert(kVersion, data.fileVersion());
    record.insert(kFileDate, data.modifiedTime());
    // Folders leave here, so neither the count nor the delete list ever includes one.
    if (folder) return true;
    ++result.results;
    if (sink.addSearchedObject) sink.addSearchedObject(record);
    if (collectDeletes) result.deleteList << path;
    return true;
  });
  return result;
}

}  // namespace remotesearch
