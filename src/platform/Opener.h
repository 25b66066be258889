#pragma once
// Opening a file or a web address with the desktop's preferred application (xdg-open, started
// with an argument vector, never through a shell). Tests install a handler that records the
// requests instead, so no test ever starts a browser.
#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

// Opens `url` (a web address or a file URL). True when the opener could be started (or the
// installed handler said so); what the application does with it is not known.
bool openUrl(const QUrl& url);
// Opens the file or folder at `path`.
bool openFile(const QString& path);

// Installed by tests; an empty handler removes it and xdg-open is used again.
using OpenHandler = std::function<bool(const QUrl& url)>;
void setOpenHandler(OpenHandler handler);

}  // namespace platform
