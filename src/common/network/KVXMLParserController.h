#pragma once
// Reads an XML reply of the service (account details, listings, web-API answers): the attribute
// dictionaries of every element that has any, in the order of the elements' start tags. Text and
// elements without attributes are ignored.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Reads an XML reply: the attributes of every element that has any, in document order.
class KVXMLParserController {
 public:
  using Attributes = QMap<QString, QString>;

  explicit KVXMLParserController(const QByteArray& data);
  // Reads the whole document. False when it is not well-formed; the elements read before the
  // fault stay in the list.
  bool parseXML();
  const QList<Attributes>& iTemArray() const { return itemArray_; }
  void resetItems() { itemArray_.clear(); }

 private:
  QByteArray data_;
  QList<Attributes> itemArray_;
};
