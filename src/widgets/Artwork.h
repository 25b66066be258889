#pragma once
// Artwork of the widget kit: our own PNGs in the brand's resource folder, found by name.
#include <QPixmap>
#include <QString>

namespace widgets {

// The image "<name>.png" of the resource folder (platform::bundle), loaded once per file and
// kept; a null pixmap when there is no such image, which draws nothing.
QPixmap artwork(const QString& name);

}  // namespace widgets
