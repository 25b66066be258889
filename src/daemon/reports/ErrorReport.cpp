/*
 * Checks the user's form, composes the report text and wraps it in a multipart POST. The three
 * steps are separate functions that share no state: the caller runs the check, passes the form and
 * its sources to errorReportText(), and gives the result to errorReportRequest().
 */
#include "daemon/reports/ErrorReport.h"

#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"

#include <QFileInfo>
#include <QUrl>

namespace reports {
namespace {

// The order must match `ErrorReportSources::logPaths`, as one index picks both the header and the
// file.
const char* const kLogHeaders[5] = {
    "-------------- Daemon Session Log ----------\n",    "-------------- Interactive Session Log ----------\n",
    "-------------- Interactive Trace Log ----------\n", "-------------- Daemon Trace Log ----------\n",
    "-------------- Monitor Trace Log ----------\n",
};

}  // namespace

QString errorReportFormProblem(const QString& email, const QString& message) {
  // The first problem found is the one returned, address before message, so an empty form asks for
  // the address only. A message of nothing but blanks counts as empty.
  if (email.isEmpty()) return QStringLiteral("Enter an email address ");
  if (!KVUtility::isEmailID(email)) return QStringLiteral("Provide a valid email address");
  if (message.trimmed().isEmpty()) return QStringLiteral("Enter your feedback/query.");
  return QString();
}

QString errorReportText(const ErrorReportForm& form, const ErrorReportSources& s) {
  QString t;
  t += QStringLiteral("<<< USER FEEDBACK FROM %1 version %2 >>>\n")
           .arg(s.firstBrand ? QStringLiteral("DIVIVIZ ERA ZID") : QStringLiteral("DARUDOR ORU VAR"), s.version);
  t += QStringLiteral("User's Operating System: %1 \n").arg(s.osName);
  t += QStringLiteral("OS Version: %1\n").arg(s.osVersion);
  t += (s.firstBrand ? QStringLiteral("Diviviz era Zid Username: %1 \n")
                     : QStringLiteral("Darudor oru Var Username: %1 \n"))
           .arg(form.userName);
  // Without a path or an existing file the two quota lines are left out, and the rest of the
  // report is still written.
  if (!s.quotaDetailsPath.isEmpty() && QFileInfo(s.quotaDetailsPath).isFile()) {
    const QVariantMap quota = settings::QuotaDetails::getQuotaDetails(s.quotaDetailsPath);
    // Both figures are printed without decimals, and a negative used space is shown as 0.
    t += QString::asprintf("User's Quota: %0.0lf MB\n", quota.value(settings::QuotaDetails::kTotalKey).toDouble());
    t += QString::asprintf("User's Used Space: %0.0lf MB\n",
                           std::max(0.0, quota.value(settings::QuotaDetails::kUsedKey).toDouble()));
  }
  t += QStringLiteral("User's e-mail address: (%1) \n").arg(form.email);
  t += QStringLiteral("User's Contact Phone Number: (%1) \n").arg(form.phone);
  t += QStringLiteral("TroubleTicketNumber(if any) : (%1) \n").arg(form.ticket);
  t += QStringLiteral("\nUser 's technical issues/comments/suggestions:\n\n") + form.message + u'\n';
  // Only the last `kLogTailLength` characters of each log go in, since the newest entries are at
  // the end; a shorter log goes in whole.
  for (int i = 0; i < 5; ++i)
    t += QLatin1String(kLogHeaders[i]) + u'\n' + KVLogger::getUTT8StringFromFile(s.logPaths[i]).right(kLogTailLength) +
         QStringLiteral("\n\n");
  t += QStringLiteral("Release Date : %1\n").arg(s.releaseDate);
  t += QString(96, u'*') + u'\n';
  return t;
}

URLRequest errorReportRequest(const QString& scriptUrl, const QString& supportAddress, const ErrorReportForm& form,
                              const QString& report) {
  // The addresses and the subject go in the query, percent-escaped as UTF-8.
  const QString address =
      QStringLiteral("%1?EMAIL=%2&SUBJECT=%3&user_email=%4").arg(scriptUrl, supportAddress, form.subject, form.email);
  // The listed characters stay as they are because they structure the URL; a blank in the subject
  // becomes %20. fromEncoded() takes the result as already escaped.
  URLRequest request{QUrl::fromEncoded(QUrl::toPercentEncoding(address, "/:?&=@"))};
  request.method = "POST";
  const QByteArray boundary(kBoundary);
  request.setValue("Content-Type", "multipart/form-data; boundary=" + boundary);
  request.setValue("User-Agent", "Diviviz  Era Zid");
  // The boundary must be the one announced in the Content-Type header. The trailing "--" closes
  // the multipart body after its single part.
  request.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"errorreport\"\r\n\r\n" +
                 report.toUtf8() + "\r\n--" + boundary + "--\r\n";
  return request;
}

}  // namespace reports
