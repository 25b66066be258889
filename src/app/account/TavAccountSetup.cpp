/*
 * Checks a chosen private key and writes the key and its kind to property lists and a key file. It
 * holds no state: callers pass the paths, and each dictionary is read, changed by one entry and
 * written back whole, so the entries of other accounts survive.
 */
#include "app/account/TavAccountSetup.h"

#include "common/text/StringExtensions.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QFile>

namespace {
constexpr int kShortestKey = 4;
constexpr int kLongestKey = 255;
}  // namespace

QString TavAccountSetup::privateKeyProblem(const QString& key, const QString& confirmation) {
  if (key.isEmpty()) return QStringLiteral("Enter private encryption key");
  if (confirmation.isEmpty()) return QStringLiteral("Confirm private encryption key");
  if (key != confirmation) return QStringLiteral("Encryption key and Confirm encryption key must be the same");
  // size() counts UTF-16 units, so a character outside the basic plane counts as two.
  if (key.size() < kShortestKey) return QStringLiteral("Encryption key must contain 4 or more characters");
  if (key.size() > kLongestKey) return QStringLiteral("Encryption key can contain upto 255 characters");
  return {};
}

bool TavAccountSetup::writeEncType(const QString& type, const QString& user, const QString& keyKindFile) {
  QVariantMap kinds = platform::plist::readDictionary(keyKindFile);
  kinds.insert(user, type);
  return platform::plist::writeFile(keyKindFile, kinds);
}

bool TavAccountSetup::writeEncKeyValueToEncPrefFile(const QString& key, const QString& user,
                                                    const QString& keyPreferenceFile, const QString& keyFile) {
  if (key.isEmpty()) return true;
  const QString scrambled = encryptedString(key);
  QVariantMap keys = platform::plist::readDictionary(keyPreferenceFile);
  bool written = true;
  if (!keys.contains(user)) {
    keys.insert(user, scrambled);
    written = platform::plist::writeFile(keyPreferenceFile, keys);
  }
  // The file write stands left of &&, so the key file is replaced even when the preference file
  // could not be written; the result is true only if both succeeded.
  return platform::writeFileAtomically(keyFile, scrambled.toUtf8()) && written;
}
