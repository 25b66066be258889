#pragma once
// User defaults: one property-list file per program domain, kept at
// <application support>/Preferences/<domain>.plist. Another program reads that file as a plain
// property list. Keys are kept exactly as given, trailing blanks included.
//
// Every change is written through at once (atomically, owner-only), so nothing set is lost when
// a program ends abruptly. `synchronize` re-reads the file, taking changes another program made.
// A file that is not a property-list dictionary is kept aside as "<domain>.plist.corrupt" before
// anything is written. A file that cannot be read at all (no permission, an I/O error) and
// anything but a regular file in its place (a folder, a device, a link) are left alone: changes
// are then kept in memory only, and lastError() says why.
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

  // Why the file was last kept aside, left alone or not written; empty when all went well.
  QString lastError() const;

  // For tests, each with a support folder of its own: the shared instances made so far (standard
  // and global) forget what they hold; their next use reads their files again, from the support
  // folder of that moment, as a program starting then would.
  static void reloadSharedForTesting();

 private:
  bool write();
  void report(const QString& problem);
  bool synchronizeLocked();
  // Reads the file again when the shared instances were told to (reloadSharedForTesting).
  void freshen();

  QString domain_;
  mutable QMutex mutex_;
  QVariantMap values_;
  // Set while the file must not be replaced: it exists but could not be read.
  QString leftAlone_;
  QString lastError_;
  bool stale_ = false;
};

}  // namespace platform
