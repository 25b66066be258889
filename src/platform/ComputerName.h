#pragma once
// The computer's name as the user gave it: the desktop's pretty host name (systemd-hostnamed,
// org.freedesktop.hostname1 on the system bus), else the host name.
#include <QString>

#include <optional>

namespace platform {

QString computerName();
// Tests fix the name; nullopt returns to the system's.
void setComputerNameForTesting(std::optional<QString> name);

}  // namespace platform
