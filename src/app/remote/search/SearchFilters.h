#pragma once
// The search's command lines and the two filters that turn the tool's search output into result
// records for the search window.
//
// A result record is a dictionary with "filePath" (as the tool printed it), "fileSize" (files
// only), "fileDate" and, for storage-service accounts, "Version1".
//
// The filters run on any thread; they read the stop test before each line and hand each record
// to the sink as it is made.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace remotesearch {

// The account and tool a search command is made for.
struct SearchTarget {
  QString userName;    // the transfer user name
  QString serverName;  // the transfer server
};

// Classic accounts: a dry-run recursive listing of the whole account (the pattern is never sent).
QStringList classicSearchArguments(const SearchTarget& target, const QString& nonSSLPort);

struct TAVSearchOptions {
  QString pattern;
  bool trash = false;
  // Restrict to the remote tree's selected folder (`selectedFolder`, "" for a node without path).
  bool folderSearch = false;
  QString selectedFolder;
  bool ignoreCase = false;
  QString proxyArgument;
  // The plain key file; empty for an account with the default key.
  QString keyFile;
};
// Storage-service accounts: the tool's own search.
QStringList tavSearchArguments(const SearchTarget& target, const TAVSearchOptions& options);
// The trash listing that feeds Empty Trash. It carries the proxy argument as the search does.
QStringList emptyTrashSearchArguments(const SearchTarget& target, const QString& keyFile, const QString& proxyArgument);

// A server path that may become a result, a local path or a deletion: no NUL, no ".." component.
bool isSafeServerPath(const QString& path);

struct FilterSink {
  // Tested before each line; true ends the reading.
  std::function<bool()> stopped;
  std::function<void(const QVariantMap& record)> addSearchedObject;
  // The folder the classic reading is in (shown as "Searching in:"); may be empty.
  std::function<void(const QString& folder)> searchingFolder;
};

struct FilterResult {
  bool stopped = false;   // a stop or cancel was seen
  bool tryLater = false;  // the server asked to try later (storage-service search)
  int results = 0;
  QStringList deleteList;  // the result paths, when asked to collect them
};

// Classic filter: bracket records "[perm][size][mod_time][name]" of the whole account; folders
// are only marked as folders (KVUtility's registry), files that match `pattern` become results.
FilterResult filterClassicSearch(const QString& output, const QString& pattern, const FilterSink& sink);
// Storage-service filter: search records of option 1; "failed to retrieve the information. try
// later" ends the reading. With `collectDeletes` every result path joins the delete list.
FilterResult filterTAVSearch(const QString& output, const QString& pattern, bool collectDeletes,
                             const FilterSink& sink);

// The tool's text that the server cannot answer now.
inline const QString kTryLaterText = QStringLiteral("failed to retrieve the information. try later");

}  // namespace remotesearch
