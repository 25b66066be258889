/*
 * Walks the report folder of each account and turns the XML files there into one flat list of JSON
 * events. events() keeps earlier results in files_ and calls parse() just for files that are new
 * or whose stamp of size and time differs. parse() streams through one file and hands each record
 * or machinedetails element to readChildren(). Nothing watches the disk, so a change shows at the
 * next events() call.
 */
#include "UploadedRecords.h"

#include "Store.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QXmlStreamReader>

namespace standin {
namespace {

const QString kReportFolder = QStringLiteral("/backup_restore_logs_do_not_delete");

// The text of the wanted children of the element the reader stands on.
QJsonObject readChildren(QXmlStreamReader& xml, const QStringList& names) {
  QJsonObject out;
  // The loop ends at the parent's end tag. Each child must be consumed up to its own end tag, read
  // or skipped, or the next round would step into a grandchild. A repeated name keeps its last
  // text.
  while (xml.readNextStartElement()) {
    const QString name = xml.name().toString();
    if (names.contains(name))
      out.insert(name, xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
    else
      xml.skipCurrentElement();
  }
  return out;
}

QJsonArray parse(const QByteArray& data, const QJsonObject& base) {
  QJsonArray events;
  QXmlStreamReader xml(data);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("record")) {
      QJsonObject e = readChildren(xml, {"DateTime", "uname", "status", "content", "optype", "lpath"});
      // "a!!!b!!!" splits into "a", "b" and an empty tail, which is dropped. Missing content
      // splits into one empty string and so becomes an empty list; empty parts in the middle stay.
      QStringList content = e.value("content").toString().split(QStringLiteral("!!!"));
      if (!content.isEmpty() && content.last().isEmpty()) content.removeLast();
      e.insert("content", QJsonArray::fromStringList(content));
      for (auto it = base.begin(); it != base.end(); ++it) e.insert(it.key(), it.value());
      e.insert("kind", "session-record");
      events.append(e);
    } else if (xml.name() == QLatin1String("machinedetails")) {
      QJsonObject e = readChildren(xml, {"QuotaSize", "FileCount", "LastBackup"});
      for (auto it = base.begin(); it != base.end(); ++it) e.insert(it.key(), it.value());
      e.insert("kind", "machine-details");
      events.append(e);
    }
  }
  // An XML error anywhere discards the events collected so far, so a damaged file yields exactly
  // one event, never a partial list.
  if (xml.hasError()) {
    QJsonObject e = base;
    e.insert("kind", "upload-unreadable");
    e.insert("error", xml.errorString());
    return QJsonArray{e};
  }
  return events;
}

}  // namespace

QJsonArray UploadedRecords::events() {
  // Built afresh on each call, so files that have disappeared drop out once it replaces files_.
  QMap<QString, Parsed> now;
  for (const Account& account : store_.accounts()) {
    const QString files = store_.areaFolder(account.login, Area::Files);
    QDirIterator it(files + kReportFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString local = it.next();
      const QFileInfo info = it.fileInfo();
      if (!local.endsWith(QLatin1String(".xml"))) continue;
      const QString serverPath = local.mid(files.size());
      const QString key = account.login + u'|' + serverPath;
      const QString stamp =
          QString::number(info.size()) + u'/' + QString::number(info.lastModified().toMSecsSinceEpoch());
      const auto known = files_.constFind(key);
      if (known != files_.constEnd() && known->stamp == stamp) {
        now.insert(key, *known);
        continue;
      }
      QFile f(local);
      // A file that can't be opened gets no entry, so the next call tries it again.
      if (!f.open(QIODevice::ReadOnly)) continue;
      // <F> is the folder right below the report folder.
      const QString machine = serverPath.mid(kReportFolder.size() + 1).section(u'/', 0, 0);
      now.insert(key, {stamp, parse(f.readAll(),
                                    {{"login", account.login}, {"file", serverPath}, {"machineFolder", machine}})});
    }
  }
  files_ = now;
  QJsonArray out;
  for (const Parsed& p : std::as_const(files_))
    for (const QJsonValue& e : p.events) out.append(e);
  return out;
}

}  // namespace standin
