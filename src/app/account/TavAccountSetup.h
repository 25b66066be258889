#pragma once
// The encryption key of storage-service (TAV) accounts: the checks a chosen private key must
// pass, and the files that remember the key and its kind (application files 59, 66 and 67).
#include <QString>

class TavAccountSetup {
 public:
  // The first check a private key and its confirmation fail, as the message shown to the user
  // (English, the string-table key); empty when the key may be used. In order: key empty,
  // confirmation empty, the two differ (case counts), fewer than 4 characters, more than 255.
  static QString privateKeyProblem(const QString& key, const QString& confirmation);

  // One entry of the key-kind file (59): `user` → `type`, keeping the other accounts' entries;
  // a missing or unreadable file starts an empty dictionary.
  static bool writeEncType(const QString& type, const QString& user, const QString& keyKindFile);

  // Stores a private key: scrambled under `user` in the key preference file (66) unless the
  // account has an entry there already, and scrambled as the account's key file (67), replacing
  // it. Nothing for an empty key.
  static bool writeEncKeyValueToEncPrefFile(const QString& key, const QString& user, const QString& keyPreferenceFile,
                                            const QString& keyFile);
};
