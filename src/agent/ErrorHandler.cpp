/*
 * Turns the wording of an error reply into an error number and a retry flag. Setting a new path
 * loads the rows from a property list; lookupReply answers one fixed text itself and passes other
 * replies to the shared instance, which tries the rows in file order. The rows have no lock, so
 * loading must be over before another thread looks anything up.
 */
#include "agent/ErrorHandler.h"

#include "common/KVUtility.h"
#include "platform/PropertyList.h"

namespace {

// The service's texts are matched without regard to letter case: the common text test on the
// case-folded texts.
bool containsIgnoringCase(const QString& text, const QString& key) {
  return KVUtility::isStringContainsKeyString(text.toCaseFolded(), key.toCaseFolded());
}

}  // namespace

ErrorHandler& ErrorHandler::sharedErrorHandler() {
  static ErrorHandler handler;
  return handler;
}

void ErrorHandler::setErrorFilePath(const QString& path) {
  // The same path does not read the file again; loadErrorFile does that.
  if (path == errorFilepath_) return;
  errorFilepath_ = path;
  loadErrorFile();
}

int ErrorHandler::loadErrorFile() {
  errorMessageList_.clear();
  const QVariantList rows = platform::plist::readFile(errorFilepath_).toList();
  for (const QVariant& value : rows) {
    const QVariantMap row = value.toMap();
    Row r;
    r.texts = row.value(QStringLiteral("ERROR MESSAGE")).toStringList();
    r.number = row.value(QStringLiteral("ERROR NUMBER")).toInt();
    r.retry = row.value(QStringLiteral("RETRY STATE")).toInt() == 1;
    errorMessageList_.append(r);
  }
  return 0;
}

bool ErrorHandler::lookupReply(const QString& reply, bool* retry, int* number) {
  if (containsIgnoringCase(reply, kNoServiceRequest)) {
    *retry = true;
    return false;
  }
  return sharedErrorHandler().lookupErrorMsg(reply, retry, number);
}

bool ErrorHandler::lookupErrorMsg(const QString& reply, bool* retry, int* number) const {
  for (const Row& row : errorMessageList_) {
    qsizetype found = 0;
    for (const QString& text : row.texts)
      if (containsIgnoringCase(reply, text)) ++found;
    // With one of two texts found the count is 1 against 2 and the search goes on. The first full
    // match wins, so row order matters; a row without texts counts 0 of 0 and matches.
    if (found != row.texts.size()) continue;
    *number = row.number;
    *retry = row.retry;
    return true;
  }
  return false;
}
