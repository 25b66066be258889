#pragma once
// User defaults: one property-list file per program domain, kept at
// <application support>/Preferences/<domain>.plist. Another program reads that file as a plain
// property list. Keys are kept exactly as given, trailing blanks included.
//
// Every change is written through at once (atomically, owner-only), so nothing set is lost when
// a program ends abruptly. `synchronize` re-reads the file, taking changes another program made.
#include <QMutex>
#include <QString>
#include <QVariantMap>

namespace platform {

class UserDefaults {
 public:
  explicit UserDefaults(QString domain);

  // The defaults of this program's own domain (the application name).
  static UserDefaults& standard();
  // The domain of settings every program shares (such as the placement of scroll arrows); its
  // readers call `synchronize` to take another program's changes.
  static inline const QString kGlobalDomain = QStringLiteral("GlobalPreferences");
  static UserDefaults& global();
  static QString pathForDomain(const QString& domain);

  QString domain() const { return domain_; }
  QString path() const { return pathForDomain(domain_); }

  QVariant value(const QString& key, const QVariant& fallback = {}) const;
  QString stringValue(const QString& key) const;
  bool boolValue(const QString& key) const;
  bool contains(const QString& key) const;
  QVariantMap dictionaryRepresentation() const;

  bool setValue(const QString& key, const QVariant& value);
  bool remove(const QString& key);
  bool synchronize();

 private:
  bool write();

  QString domain_;
  mutable QMutex mutex_;
  QVariantMap values_;
};

}  // namespace platform
