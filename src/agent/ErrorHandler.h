#pragma once
// The error table: rows of texts that the service's error replies hold, each with an error number
// and whether the request is tried again. Loaded from "ErrorMessages.plist" in the resource
// folder: an array of dictionaries with "ERROR MESSAGE" (array of texts), "ERROR NUMBER" and
// "RETRY STATE" (1 = try again).
//
// Threads: loaded on the main thread at start-up, only read afterwards.
#include <QList>
#include <QString>
#include <QStringList>

class ErrorHandler {
 public:
  struct Row {
    QStringList texts;
    int number = 0;
    bool retry = false;
  };

  static ErrorHandler& sharedErrorHandler();

  QString errorFilepath() const { return errorFilepath_; }
  // Loads the table at `path` when it differs from the current one.
  void setErrorFilePath(const QString& path);
  // Reads the table anew; a missing or unreadable file gives an empty table. Returns 0.
  int loadErrorFile();

  // The first row all of whose texts occur in `reply` (letter case ignored) sets `number` and
  // `retry` and answers true; without a match both stay as they were.
  bool lookupErrorMsg(const QString& reply, bool* retry, int* number) const;

  // A service reply: "No service request from webmanager" asks for a retry (number untouched,
  // answer false); any other reply goes to the shared table, whose answer is returned.
  static inline const QString kNoServiceRequest = QStringLiteral("No service request from webmanager");
  static bool lookupReply(const QString& reply, bool* retry, int* number);

  const QList<Row>& rows() const { return errorMessageList_; }

 private:
  QString errorFilepath_;
  QList<Row> errorMessageList_;
};
