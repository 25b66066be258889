#pragma once
// A display transform for short fields: a string longer than 8 characters shows its first 8;
// what the user types is taken unchanged. As an item delegate it shows values this way.
#include <QStyledItemDelegate>

class KVStringFormatter : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kShownLength = 8;

  explicit KVStringFormatter(QObject* parent = nullptr);

  static QString stringForObjectValue(const QVariant& value);
  // Always succeeds: the object value is the string as typed.
  static bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription);

  QString displayText(const QVariant& value, const QLocale& locale) const override;
};
