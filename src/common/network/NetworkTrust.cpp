#include "common/network/NetworkTrust.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <mutex>

#include "common/text/KVLocalizedString.h"

namespace common {

namespace {

std::mutex gTrustMutex;

// Adds to the process's default TLS configuration those of `authorities` it lacks; under
// gTrustMutex.
void trustLocked(const QList<QSslCertificate>& authorities) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // Once the list is changed, the network layer no longer looks up the system's authorities by
  // itself: the list must hold them too.
  QList<QSslCertificate> trusted = configuration.caCertificates();
  if (trusted.isEmpty()) trusted = QSslConfiguration::systemCaCertificates();
  bool added = false;
  for (const QSslCertificate& authority : authorities) {
    if (trusted.contains(authority)) continue;
    trusted += authority;
    added = true;
  }
  if (!added) return;
  configuration.setCaCertificates(trusted);
  QSslConfiguration::setDefaultConfiguration(configuration);
}

}  // namespace

bool addTrustedAuthorities(const QString& pemFile) {
  const QList<QSslCertificate> authorities = QSslCertificate::fromPath(pemFile, QSsl::Pem);
  if (authorities.isEmpty()) return false;
  std::lock_guard lock(gTrustMutex);
  trustLocked(authorities);
  return true;
}

void installTrustedAuthorities() {
  const QString key = QStringLiteral("TrustedAuthorityFile");
  const QString value = localizedString(key);
  if (value.isEmpty() || value == key) return;
  const QString path = localizedPath(key);
  // The file is read once per path; its authorities are added whenever the default
  // configuration has lost them (a test puts the process's configuration back after itself).
  static QString readPath;
  static QList<QSslCertificate> read;
  std::lock_guard lock(gTrustMutex);
  if (path != readPath) {
    readPath = path;
    read = QSslCertificate::fromPath(path, QSsl::Pem);
    if (read.isEmpty()) qWarning("No certificate authority could be read from %s", qPrintable(path));
  }
  trustLocked(read);
}

}  // namespace common
