#pragma once
// The request document of the command script and its parsed form. Elements are recognised by
// name wherever they stand: REQUEST's attributes are the request details, COMMAND the command
// word, each PARAM one parameter (in document order), and inside SCHEDULE the eight schedule
// fields. An element's text is every character run between its start and end tag, joined (an
// entity or a comment inside does not split it); white space between elements is dropped.
// External entities are never fetched.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class WMGetCGIData {
 public:
  const QStringList& ParameterList() const { return mParameters; }
  void SetParameterList(const QStringList& v) { mParameters = v; }
  const QMap<QString, QString>& ScheduleJob() const { return mScheduleJob; }
  void SetScheduleJob(const QMap<QString, QString>& v) { mScheduleJob = v; }
  const QMap<QString, QString>& RequestDetails() const { return mRequestDetails; }
  void SetRequestDetails(const QMap<QString, QString>& v) { mRequestDetails = v; }
  const QString& Command() const { return mCommand; }
  void SetCommand(const QString& v) { mCommand = v; }

  // The request's "request_id"; null when it has none.
  QString requestId() const { return mRequestDetails.value(QStringLiteral("request_id")); }
  // The parameter at `index`, or null when the request has fewer.
  QString parameter(qsizetype index) const { return index < mParameters.size() ? mParameters.at(index) : QString(); }

 private:
  QStringList mParameters;
  QMap<QString, QString> mScheduleJob;
  QMap<QString, QString> mRequestDetails;
  QString mCommand;
};

class WMGetCGIParsing {
 public:
  static const QStringList& scheduleFields();

  explicit WMGetCGIParsing(const QByteArray& data) : mCGIData(data) {}
  // False (after logging "GET request resulted nil") without data; otherwise whether the
  // document was well formed.
  bool Parseresult();
  const WMGetCGIData& ParsedData() const { return mScripData; }

 private:
  QByteArray mCGIData;
  WMGetCGIData mScripData;
};

// The reply envelope: the XML declaration, "<RESULT request_id="<id>">", `content` and
// "</RESULT>"; a request without an id gets "(null)".
QString wmReplyDocument(const WMGetCGIData& request, const QString& content);
