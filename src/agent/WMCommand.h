#pragma once
// A command of the web site, carried out on this machine: created with the account and the parsed
// request, asked once for its whole reply document.
#include "agent/WMGetCGIParsing.h"

#include <QDateTime>
#include <QString>

class WMUser;

class WMCommand {
 public:
  WMCommand(const WMUser& user, const WMGetCGIData& data) : userDetail_(user), data_(data) {}
  virtual ~WMCommand() = default;
  WMCommand(const WMCommand&) = delete;
  WMCommand& operator=(const WMCommand&) = delete;

  // The complete reply document (wmReplyDocument).
  virtual QString postXmlData() = 0;

 protected:
  const WMUser& userDetail_;
  const WMGetCGIData& data_;
};

namespace wmtext {
// Names and log lines in replies: percent-escaped for query values (";?:@&=$+{}<>," and what a
// URL never holds), UTF-8; "/" stays.
QString escaped(const QString& text);
// "yyyy-MM-dd HH:mm:ss +hhmm" in local time.
QString dateText(const QDateTime& when);
// "40" for a folder, "00" otherwise, then the permission bits as a decimal number.
QString fileMode(bool isFolder, int permissions);
// Parts split at ";" that hold "@", joined with ","; null when none remains.
QString mailListFromWeb(const QString& addresses);
// Split at "," and joined with ";".
QString mailListForWeb(const QString& addresses);
}  // namespace wmtext
