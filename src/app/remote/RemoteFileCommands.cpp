/*
 * Turns an action's selector string into a call on the deletion or the entry commands, which share
 * one host owned here; an unknown string runs nothing and returns false.
 */
#include "app/remote/RemoteFileCommands.h"

// Members initialise in declaration order, so host_ has to be declared before the three that
// dereference it.
RemoteFileCommands::RemoteFileCommands(std::unique_ptr<remote::DeletionHost> host)
    : host_(std::move(host)), putBack_(*host_), deletion_(*host_, &putBack_), entries_(*host_) {}

RemoteFileCommands::~RemoteFileCommands() = default;

bool RemoteFileCommands::perform(const QString& action) {
  if (action == QLatin1String("deleteRemoteFolder:")) deletion_.deleteRemoteFolder();
  else if (action == QLatin1String("onRemoteMultipleDeletions:")) deletion_.onRemoteMultipleDeletions(true);
  else if (action == QLatin1String("onCancelDeletion:")) deletion_.onCancelDeletion();
  else if (action == QLatin1String("onRename:")) entries_.onRename();
  else if (action == QLatin1String("onShare:")) entries_.onShare(false);
  else if (action == QLatin1String("onShareButton:")) entries_.onShare(true);
  else if (action == QLatin1String("shareRightClick:")) entries_.shareRightClick();
  else return false;
  return true;
}
