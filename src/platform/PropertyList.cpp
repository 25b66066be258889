#include "platform/PropertyList.h"

#include "platform/FileSystem.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <memory>

namespace platform::plist {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kPlistEpochOffsetSecs = 978307200;

struct NodeDeleter {
  void operator()(void* node) const {
    if (node) plist_free(static_cast<plist_t>(node));
  }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

QVariant toVariant(plist_t node, int depth, QString* error) {
  if (depth > 512) {
    setError(error, QStringLiteral("unreadable: nesting too deep"));
    return {};
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return QVariant(b != 0);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return QVariant(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return QVariant(d);
    }
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      QString text = QString::fromUtf8(s ? s : "");
      free(s);
      return QVariant(text);
    }
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_key_val(node, &s);
      QString text = QString::fromUtf8(s ? s : "");
      free(s);
      return QVariant(text);
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      QByteArray data(bytes ? bytes : "", static_cast<qsizetype>(length));
      free(bytes);
      return QVariant(data);
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      const qint64 ms = (static_cast<qint64>(sec) + kPlistEpochOffsetSecs) * 1000 + usec / 1000;
      return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
      QVariantList list;
      const uint32_t n = plist_array_get_size(node);
      list.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        QVariant item = toVariant(plist_array_get_item(node, i), depth + 1, error);
        if (!item.isValid()) return {};
        list.append(item);
      }
      return QVariant(list);
    }
    case PLIST_DICT: {
      QVariantMap map;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          free(key);
          break;
        }
        QVariant item = toVariant(value, depth + 1, error);
        const QString k = QString::fromUtf8(key ? key : "");
        free(key);
        if (!item.isValid()) {
          free(it);
          return {};
        }
        map.insert(k, item);
      }
      free(it);
      return QVariant(map);
    }
    default:
      setError(error, QStringLiteral("unreadable: unsupported value type"));
      return {};
  }
}

plist_t fromVariant(const QVariant& value, QString* error) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      // The library keeps integers as 64-bit patterns and writes them back signed.
      return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::ULongLong:
      return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return plist_new_real(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar:
      return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
      const QByteArray data = value.toByteArray();
      return plist_new_data(data.constData(), static_cast<uint64_t>(data.size()));
    }
    case QMetaType::QDateTime: {
      const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kPlistEpochOffsetSecs * 1000;
      qint64 sec = ms / 1000;
      qint64 msRest = ms % 1000;
      if (msRest < 0) {
        msRest += 1000;
        sec -= 1;
      }
      return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(msRest * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      plist_t array = plist_new_array();
      for (const QVariant& item : value.toList()) {
        plist_t child = fromVariant(item, error);
        if (!child) {
          plist_free(array);
          return nullptr;
        }
        plist_array_append_item(array, child);
      }
      return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      plist_t dict = plist_new_dict();
      const QVariantMap map = value.toMap();
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        plist_t child = fromVariant(it.value(), error);
        if (!child) {
          plist_free(dict);
          return nullptr;
        }
        plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
      }
      return dict;
    }
    default:
      setError(error, QStringLiteral("value of type %1 has no property-list form")
                          .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "null")));
      return nullptr;
  }
}

bool looksLikeXmlPlist(const QByteArray& data) {
  // The XML reader is only handed text that declares itself a property list.
  return data.left(4096).contains("<plist");
}

}  // namespace

QVariant fromData(const QByteArray& data, QString* error) {
  if (data.isEmpty()) {
    setError(error, QStringLiteral("unreadable: empty"));
    return {};
  }
  if (data.size() > std::numeric_limits<int32_t>::max()) {
    setError(error, QStringLiteral("unreadable: too large"));
    return {};
  }
  const auto length = static_cast<uint32_t>(data.size());
  plist_t root = nullptr;
  if (plist_is_binary(data.constData(), length)) {
    plist_from_bin(data.constData(), length, &root);
  } else if (looksLikeXmlPlist(data)) {
    plist_from_xml(data.constData(), length, &root);
  } else {
    setError(error, QStringLiteral("unreadable: not a property list"));
    return {};
  }
  if (!root) {
    setError(error, QStringLiteral("unreadable: malformed property list"));
    return {};
  }
  NodePtr guard(root);
  return toVariant(root, 0, error);
}

QByteArray toXml(const QVariant& value, QString* error) {
  plist_t root = fromVariant(value, error);
  if (!root) return {};
  NodePtr guard(root);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  if (!xml) {
    setError(error, QStringLiteral("cannot serialise property list"));
    return {};
  }
  QByteArray out(xml, static_cast<qsizetype>(length));
  plist_to_xml_free(xml);
  return out;
}

QVariant readFile(const QString& path, QString* error) {
  QString readError;
  const QByteArray data = readWholeFile(path, &readError);
  if (data.isNull()) {
    setError(error, QStringLiteral("unreadable: ") + readError);
    return {};
  }
  return fromData(data, error);
}

QVariantMap readDictionary(const QString& path, QString* error) {
  const QVariant v = readFile(path, error);
  if (v.typeId() != QMetaType::QVariantMap) {
    if (v.isValid()) setError(error, QStringLiteral("unreadable: root is not a dictionary"));
    return {};
  }
  return v.toMap();
}

bool writeFile(const QString& path, const QVariant& value, QString* error) {
  const QByteArray xml = toXml(value, error);
  if (xml.isEmpty()) return false;
  return writeFileAtomically(path, xml, error);
}

}  // namespace platform::plist
