#include "common/network/NetworkTrust.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <mutex>

#include "common/text/KVLocalizedString.h"

namespace common {

namespace {
std::mutex gTrustMutex;
}

bool addTrustedAuthorities(const QString& pemFile) {
  const QList<QSslCertificate> authorities = QSslCertificate::fromPath(pemFile, QSsl::Pem);
  if (authorities.isEmpty()) return false;
  std::lock_guard lock(gTrustMutex);
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // Once the list is changed, the network layer no longer looks up the system's authorities by
  // itself: the list must hold them too.
  QList<QSslCertificate> trusted = configuration.caCertificates();
  if (trusted.isEmpty()) trusted = QSslConfiguration::systemCaCertificates();
  trusted += authorities;
  configuration.setCaCertificates(trusted);
  QSslConfiguration::setDefaultConfiguration(configuration);
  return true;
}

void installTrustedAuthorities() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QString key = QStringLiteral("TrustedAuthorityFile");
    const QString value = localizedString(key);
    if (value.isEmpty() || value == key) return;
    const QString path = localizedPath(key);
    if (!addTrustedAuthorities(path)) qWarning("No certificate authority could be read from %s", qPrintable(path));
  });
}

}  // namespace common
