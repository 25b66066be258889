#pragma once
// The agent's toolbox: text tests, file modes, the CGI host rule, the e-mail list forms and the
// look-up of the service's error replies. (The web site's form of local paths: agent/WebPaths.h.)
#include <QString>

class CWUtility {
 public:
  // The second brand's domain word in CGI host names.
  static inline const QString kSecondBrandDomainWord = QStringLiteral("derivud");
  static inline const QString kNoServiceRequest = QStringLiteral("No service request from webmanager");

  // True when both are given (not null) and `key` occurs in `text`, letter case ignored.
  static bool isString(const QString& text, const QString& key);
  // "40" for a folder, "00" otherwise, then the permission bits as a decimal number.
  static QString FileMode(bool isFolder, int permissions);
  // The CGI host of a server name: first label "web" (for "www" or a fourth character "1"/"2")
  // or "web" + the label without its first three characters, then the domain word and the
  // server name's third label. A name that is not of that shape comes back unchanged.
  static QString CGIScripServer(const QString& serverName);
  // Parts split at ";" that hold "@", joined with ","; null when none remains.
  static QString EmailListWebToAppFormate(const QString& addresses);
  // Split at "," and joined with ";".
  static QString EmailListAppToWebFormate(const QString& addresses);
  // "No service request from webmanager" asks for a retry (number untouched, answer false);
  // any other reply goes to the error table, whose answer is returned.
  static bool LookupErrorMsg(const QString& reply, bool* retry, int* number);
};
