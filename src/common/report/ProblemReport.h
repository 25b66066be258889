#pragma once
// The problem report a user sends from the report form: the user's text and contact data, and,
// attached without asking, the operating system, proxy use, the account's quota and the tails of
// six logs of the four programs. It goes in one form-encoded HTTP POST to the service's
// notification script "/cgi-bin/Notify_unicode" (plain HTTP, the string table's
// "NotificationHost"), with the brand's support address ("SupportEmailAddress").
//
// The form itself lives in the interface layer (widgets/ProblemReportForm.h); the monitor's
// form uses the same text and request.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include "platform/Error.h"

class ProblemReport {
 public:
  // What the user typed.
  struct Form {
    QString userName, email, phone, ticket, subject, message;
  };
  // Where the attached parts come from. current() fills it from the application files of the
  // account signed in as `vudizuvUserName`; tests point single entries elsewhere.
  struct Sources {
    bool firstBrand = true;
    // The user name's label in the report; empty for the brand's "Vudizuv Username:" or
    // "Derivud Username:".
    QString userNameLabel;
    QString version, releaseDate;  // the bundle's "CFBundleVersion" and "ReleaseDate"
    QString osReleasePath = QStringLiteral("/etc/os-release");
    QString proxySettingsPath;
    QString quotaDetailsPath;  // "UserDetailsPath" of the account
    // Scheduled and interactive session logs, interactive, daemon and monitor traces, the
    // web-management log.
    QString logPaths[6];
    // Runs between the interactive-session header and that log's tail (the main application
    // writes the account's exclusion lists to its trace there). May be empty.
    std::function<void()> beforeInteractiveSessionTail;

    static Sources current(const QString& vudizuvUserName);
  };

  static constexpr int kTailLength = 20480;
  static const char* const kScriptPath;  // "/cgi-bin/Notify_unicode"

  // The report text in its nine parts.
  static QString reportText(const Form& form, const Sources& sources);
  // Every "&" becomes "%26" and every "=" "%3D"; nothing else changes (the service decodes
  // exactly these two).
  static QString replaceSpecialCharacters(const QString& text);
  // "EMAIL=<support>&SUBJECT=<subject>&CONTENT=<escaped report>&user_email=<email>", UTF-8; the
  // support address is the brand's string table's "SupportEmailAddress".
  static QByteArray requestBody(const Form& form, const QString& report);
  // "Diviviz Era Zid" or "Darudor Oru Var".
  static QString userAgent(bool firstBrand);

  // The login-details file's user name ("VudizuvUsername", second brand "DerivudUserName").
  static QString userNameFromLoginDetails(const QVariantMap& details, bool firstBrand);
  // "New Architecture" when the account is a TAV account by its login details (its
  // "serverName", or the entry named by its "DerivudUserName", begins with "tav"), else
  // "Old Architecture".
  static QString architectureLine(const QVariantMap& details);
  // The lines written to the interactive trace for an account dictionary's exclusion lists.
  static QStringList exclusionTraceLines(const QVariantMap& accountDictionary);

  enum class Result { Sent, Failed };
  // Whether the notification script took a report: a transport error (`error`) or a reply whose
  // HTTP status is no success (none, or 300 and up) fails. `detail` gets the reason of a failure.
  // The main application's and the daemon's report forms both judge their replies so.
  static Result judgeReply(const platform::Error& error, int statusCode, QString* detail = nullptr);
  // Sends `report` for `form` to the notification script. An HTTP error status
  // fails like a transport error. `detail` gets the reason of a failure.
  static Result send(const Form& form, const QString& report, bool firstBrand, QString* detail = nullptr);
  // The address of the notification script.
  static QString scriptUrl();
};
