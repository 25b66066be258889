#pragma once
// The widgets' artwork: PNG images in the program's resource folder, looked up by name.
#include <QPixmap>
#include <QString>

namespace widgets {

// The image "<name>.png" of the resource folder (platform::bundle), loaded once and kept. A missing
// or unreadable image gives a null pixmap, which draws nothing; it is not reported.
QPixmap artwork(const QString& name);

}  // namespace widgets
