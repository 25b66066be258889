#pragma once
// The names of multiple-Mac machine folders: the rule that turns a computer name or a typed name
// into a folder name, the machine folders a root listing offers, and the removal of the machine
// folder from a remote path.
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace multiplemac {

// What the folder-name rule depends on besides the name.
struct FolderNameContext {
  bool firstBrand = true;      // the first brand also strips apostrophes
  bool appendMac = true;       // appendMacToStringFlag: off while the name already is a folder name
  bool isNewUser = false;      // new accounts keep the cleaned name as it is
  bool isTAVUser = false;      // so do storage-service accounts
  bool dropNumberWord = true;  // the main application drops a trailing "(n)" word; the daemon keeps it
};

// The folder-name rule (getRemoteFolderName:): a trailing "(n)" word dropped (while
// `dropNumberWord` is on), the strip list
// removed, the ends trimmed; older classic accounts get the name in upper case followed by
// "_MAC" while `appendMac` is on. An empty string when nothing is left.
QString getRemoteFolderName(const QString& name, const FolderNameContext& context);

// "/MYMAC_MAC/Users/a" -> "/Users/a"; the machine folder alone gives "/".
QString removeMachineNameInFilePath(const QString& path);

// The machine folders a root listing offers ("filePath" of each entry, in order): for a new
// account every folder except the snapshot folders, for an older account every name that ends
// in "_MAC".
QStringList getMultipleMacItemsOnRemote(const QVariantList& remoteFolders, bool isNewUser);

// A machine folder's name as the person is shown it: the "_MAC" that older accounts' folder names
// end in on the service is left off ("DEVBOX_MAC" is shown "DEVBOX").
QString shownMachineFolderName(const QString& folder);

// A typed folder name is cut to this many characters while it is typed.
inline constexpr int kMaxTypedFolderNameLength = 250;

}  // namespace multiplemac
