#pragma once
// The vptav tool's side of a storage-service account's deletion, trash purge and put back,
// without windows or threads: the list files, the argument vectors, how an error text is judged
// and what the tool's report says. RemoteDeletion and PutBack run the tool and act on these.
#include <QString>
#include <QStringList>

namespace tavdeletion {

// What every command of these operations shares.
struct ToolSetup {
  QString proxyArgument;  // empty: no proxy option
  QString keyFile;        // the plain-key session file of a private-key account; empty otherwise
  QString listFile;       // "--files-from"
  QString user;           // the transfer-tool user name
  QString server;         // the account's server
};

// "DeleteFiles.txt": the chosen paths, then the two thumbnail names ("_THINT", "_THSML") of every
// chosen image (extension case ignored), joined with "\n".
QString deleteListText(const QStringList& paths);
// "--deletefrom-trash" (the trash view) or "--delete-items", then the fixed options, the key
// option for a private-key account, the list file and "<user>@<server>::derivud/".
QStringList deleteArguments(bool fromTrash, const ToolSetup& setup);
// "--moveto-original" with the error file ("--e=").
QStringList putBackArguments(const ToolSetup& setup, const QString& errorFile);

enum class ToolError { None, Maintenance, UploadInProgress, QuotaOverLimit, Other };
// A deletion's error text, judged in this order: maintenance, a backup uploading, then whatever
// is left once the lines naming a thumbnail that never existed are dropped (nothing left is a
// clean run).
ToolError judgeDeleteError(const QString& errorText);
// A put back's error text: maintenance, a backup uploading, quota over limit, anything else.
ToolError judgePutBackError(const QString& errorText);

// The tool's report, read line by line (parseDeleteOperation, parseMoveOperation). Lines the
// record parser refuses are passed over.
struct Report {
  QStringList items;      // the items reported deleted (or moved back), in order
  QString stopText;       // the operation text of the first other record, which ends the reading
  bool complete = false;  // delete: read to the end; put back: exactly the requested count moved
};
Report parseDeleteOperation(const QString& output);
Report parseMoveOperation(const QString& output, int requestedCount);

}  // namespace tavdeletion
