#pragma once
// Which window of the application is in front. The platform layer has no windows of its own:
// the interface layer installs a source that answers with its front-most top-level window (the
// first in front-to-back order); without one, no window is in front.
#include <QObject>

#include <functional>

namespace platform {

using FrontWindowSource = std::function<const QObject*()>;

// An empty source removes the installed one.
void setFrontWindowSource(FrontWindowSource source);
// The front window, or nullptr when there is none or no source is installed.
const QObject* frontWindow();

}  // namespace platform
