#pragma once
// Which servers the programs trust over HTTPS. Certificates are always verified: against the
// system's authorities plus, when the string table names one ("TrustedAuthorityFile", a path
// template), the authorities of that PEM file. A local installation of the service uses that
// file for its own authority; a production table leaves it empty.
#include <QString>

namespace common {

// Adds the string table's extra authorities to the process's default TLS configuration, unless it
// holds them already (the file is read once). Safe from any thread.
void installTrustedAuthorities();

// For tests: adds the authorities of `pemFile` now. False when the file holds none.
bool addTrustedAuthorities(const QString& pemFile);

}  // namespace common
