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
  const QStringList& parameterList() const { return parameters_; }
  void setParameterList(const QStringList& v) { parameters_ = v; }
  const QMap<QString, QString>& jobRecord() const { return scheduleJob_; }
  void setScheduleJob(const QMap<QString, QString>& v) { scheduleJob_ = v; }
  const QMap<QString, QString>& requestDetails() const { return requestDetails_; }
  void setRequestDetails(const QMap<QString, QString>& v) { requestDetails_ = v; }
  const QString& command() const { return command_; }
  void setCommand(const QString& v) { command_ = v; }

  // The request's "request_id"; null when it has none.
  QString requestId() const { return requestDetails_.value(QStringLiteral("request_id")); }
  // The parameter at `index`, or null when the request has fewer.
  QString parameter(qsizetype index) const { return index < parameters_.size() ? parameters_.at(index) : QString(); }

 private:
  QStringList parameters_;
  QMap<QString, QString> scheduleJob_;
  QMap<QString, QString> requestDetails_;
  QString command_;
};

class WMGetCGIParsing {
 public:
  static const QStringList& scheduleFields();

  explicit WMGetCGIParsing(const QByteArray& data) : cgiData_(data) {}
  // False (after logging "GET request resulted nil") without data; otherwise whether the
  // document was well formed.
  bool parseresult();
  const WMGetCGIData& parsedData() const { return scriptData_; }

 private:
  QByteArray cgiData_;
  WMGetCGIData scriptData_;
};

// The reply envelope: the XML declaration, "<RESULT request_id="<id>">", `content` and
// "</RESULT>"; a request without an id gets "(null)".
QString wmReplyDocument(const WMGetCGIData& request, const QString& content);
