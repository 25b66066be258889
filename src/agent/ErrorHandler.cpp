#include "agent/ErrorHandler.h"

#include "agent/CWUtility.h"
#include "platform/PropertyList.h"

ErrorHandler& ErrorHandler::SharedErrorHandler() {
  static ErrorHandler handler;
  return handler;
}

void ErrorHandler::SetErrorFilePath(const QString& path) {
  if (path == mErrorFilepath) return;
  mErrorFilepath = path;
  LoadErrorFile();
}

int ErrorHandler::LoadErrorFile() {
  mErrorMessageList.clear();
  const QVariantList rows = platform::plist::readFile(mErrorFilepath).toList();
  for (const QVariant& value : rows) {
    const QVariantMap row = value.toMap();
    Row r;
    r.texts = row.value(QStringLiteral("ERROR MESSAGE")).toStringList();
    r.number = row.value(QStringLiteral("ERROR NUMBER")).toInt();
    r.retry = row.value(QStringLiteral("RETRY STATE")).toInt() == 1;
    mErrorMessageList.append(r);
  }
  return 0;
}

bool ErrorHandler::LookupErrorMsg(const QString& reply, bool* retry, int* number) const {
  for (const Row& row : mErrorMessageList) {
    qsizetype found = 0;
    for (const QString& text : row.texts)
      if (CWUtility::isString(reply, text)) ++found;
    if (found != row.texts.size()) continue;
    *number = row.number;
    *retry = row.retry;
    return true;
  }
  return false;
}
