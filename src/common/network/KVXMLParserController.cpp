/*
 * Flattens an XML document into one attribute map per element with attributes; parseXML() appends,
 * so calling it again without resetItems() doubles the list.
 */
#include "common/network/KVXMLParserController.h"

#include <QXmlStreamReader>

KVXMLParserController::KVXMLParserController(const QByteArray& data) : data_(data) {}

bool KVXMLParserController::parseXML() {
  QXmlStreamReader reader(data_);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes attributes = reader.attributes();
    if (attributes.isEmpty()) continue;
    Attributes item;
    for (const QXmlStreamAttribute& attribute : attributes)
      item.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    itemArray_.append(item);
  }
  // atEnd() also turns true on an error, so only this tells them apart.
  return !reader.hasError();
}
