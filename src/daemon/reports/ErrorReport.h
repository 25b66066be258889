#pragma once
// The error report a user sends from the missed-backup alert: the feedback with the account's
// quota and the tails of five logs, posted as one multipart part "errorreport" to the service's
// notification script, the addresses in the query.
#include "common/network/SynchronousWrapper.h"

#include <QString>

namespace reports {

struct ErrorReportForm {
  QString userName, email, phone, ticket, subject, message;
};

// The form's problem as the alert says it; a null string when it may be sent.
QString errorReportFormProblem(const QString& email, const QString& message);

struct ErrorReportSources {
  bool firstBrand = true;
  QString version, releaseDate;
  QString osName, osVersion;
  QString quotaDetailsPath;  // the account's "UserDetailsPath"
  // Daemon session log, interactive session log, interactive trace, daemon trace, monitor trace.
  QString logPaths[5];
};

inline constexpr qsizetype kLogTailLength = 204800;
inline constexpr const char* kBoundary = "0xKhTmLbOuNdArY";

QString errorReportText(const ErrorReportForm& form, const ErrorReportSources& sources);
// The POST to `scriptUrl` with the brand's `supportAddress`.
URLRequest errorReportRequest(const QString& scriptUrl, const QString& supportAddress, const ErrorReportForm& form,
                              const QString& report);

}  // namespace reports
