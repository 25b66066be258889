/*
 * Reads a request document in one pass into a WMGetCGIData, and builds the envelope that replies
 * are sent in. While reading, the current element's name decides whether text is collected, and
 * its end tag decides where that text is stored.
 */
#include "agent/WMGetCGIParsing.h"

#include "agent/LogWriter.h"

#include <QXmlStreamReader>

const QStringList& WMGetCGIParsing::scheduleFields() {
  static const QStringList fields = {QStringLiteral("STATUS"),     QStringLiteral("DESKTOPNOTIFICATION"),
                                     QStringLiteral("CUTOFFTIME"), QStringLiteral("STARTMISSEDSCHJOB"),
                                     QStringLiteral("MAILIDS"),    QStringLiteral("MAILNOTIFYOPTIONS"),
                                     QStringLiteral("FREQUENCY"),  QStringLiteral("SCHSELDAY")};
  return fields;
}

bool WMGetCGIParsing::parseresult() {
  // Only null data is logged here; an empty array that is not null goes on to the reader.
  if (cgiData_.isNull()) {
    wmLog(QStringLiteral("GET request resulted nil"));
    return false;
  }
  QXmlStreamReader reader(cgiData_);
  QString element, value;
  QStringList parameters;
  QMap<QString, QString> schedule;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        element.clear();
        const QString name = reader.name().toString();
        if (name == QLatin1String("REQUEST")) {
          QMap<QString, QString> details;
          for (const QXmlStreamAttribute& a : reader.attributes())
            details.insert(a.qualifiedName().toString(), a.value().toString());
          scriptData_.setRequestDetails(details);
        } else if (name == QLatin1String("SCHEDULE")) {
          schedule.clear();
        } else {
          element = name;
        }
        break;
      }
      case QXmlStreamReader::Characters:
        if (!element.isEmpty()) value += reader.text();
        break;
      case QXmlStreamReader::EndElement: {
        const QString name = reader.name().toString();
        if (name == QLatin1String("COMMAND"))
          scriptData_.setCommand(value);
        else if (name == QLatin1String("PARAM"))
          parameters.append(value);
        else if (scheduleFields().contains(name) && !value.isEmpty())
          schedule.insert(name, value);
        value.clear();
        element.clear();
        break;
      }
      default:
        break;
    }
  }
  // Request details and command were stored as they were met, so they may be filled even when this
  // returns false; parameters and schedule are stored only for a well-formed document.
  if (reader.hasError()) return false;
  scriptData_.setParameterList(parameters);
  scriptData_.setScheduleJob(schedule);
  return true;
}

// The id is escaped so that a quote in it cannot end the attribute. The content goes in as it is,
// so callers must escape their own values.
QString wmReplyDocument(const WMGetCGIData& request, const QString& content) {
  const QString id = request.requestId();
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RESULT request_id=\"") +
         (id.isNull() ? QStringLiteral("(null)") : id.toHtmlEscaped()) + QStringLiteral("\">") + content +
         QStringLiteral("</RESULT>");
}
