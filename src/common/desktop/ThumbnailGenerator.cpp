#include "common/desktop/ThumbnailGenerator.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <mutex>

#include "common/logs/KVLogger.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

namespace {

const QStringList kFileExtensions = {"tif", "tiff", "bmp", "dib", "rle", "gif", "jpg", "jpeg", "jpe", "jfif", "png"};
// JPEG quality of the large thumbnail; the small one takes the encoder's normal quality.
constexpr int kLargeQuality = 62;

bool writeJpeg(const QImage& image, const QString& target, int quality) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(image)) return false;
  return platform::writeFileAtomically(target, data);
}

// Formats that cannot decode at a smaller size (BMP, TIFF) are decoded whole first. Qt refuses
// any image above its allocation limit (128 MB by default, less than a 50-megapixel photo at 4
// bytes a pixel), so the limit is raised to this once; a photo that would need more is skipped.
constexpr int kWholeDecodeLimitMB = 1024;

void raiseImageAllocationLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < kWholeDecodeLimitMB) QImageReader::setAllocationLimit(kWholeDecodeLimitMB);
  });
}

// Reads the image at `source` no larger than it must be to fill `box`: formats that can decode
// at a smaller size do so (a JPEG is never decoded whole for a thumbnail), others are decoded
// whole when that fits the limit above. The format is found from the content, not the name. A
// null image, and the reason in `error`, when the source cannot be read.
QImage readForBox(const QString& source, QSize box, QString* error) {
  QImageReader reader(source);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  QSize stored = reader.size();  // before the orientation is applied
  if (stored.isValid()) {
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) box.transpose();
    if (stored.width() > box.width() || stored.height() > box.height()) {
      if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
      } else {
        const QImage::Format format = reader.imageFormat();
        const qint64 bytesPerPixel =
            format == QImage::Format_Invalid ? 4 : qMax(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
        if (qint64(stored.width()) * stored.height() * bytesPerPixel > qint64(kWholeDecodeLimitMB) << 20) {
          *error = QStringLiteral("%1 by %2 pixels is too large to decode").arg(stored.width()).arg(stored.height());
          return {};
        }
      }
    }
  }
  QImage image = reader.read();
  if (image.isNull()) *error = reader.errorString();
  return image;
}

int listFileNumber(const QString& path) {
  const QString base = QFileInfo(path).completeBaseName();  // "source_12"
  return base.mid(base.lastIndexOf(QLatin1Char('_')) + 1).toInt();
}

}  // namespace

ThumbnailGenerator::ThumbnailGenerator(QSize largeSize, QSize smallSize)
    : intermediateSize1_(largeSize), intermediateSize2_(smallSize) {
  raiseImageAllocationLimit();  // here, before any worker thread reads images
}

ThumbnailGenerator::~ThumbnailGenerator() { waitUntilDone(); }

bool ThumbnailGenerator::isSupportedFileType(const QString& path) const {
  return kFileExtensions.contains(QFileInfo(path).suffix().toLower());
}

void ThumbnailGenerator::writeListFile() {
  // Without a work folder there is nowhere of our own to keep the paths.
  if (destinationFolder_.isEmpty()) {
    filesListArray_.clear();
    return;
  }
  const QString path = QStringLiteral("%1/source_%2.kvthmtxt").arg(destinationFolder_).arg(fileCounter_);
  platform::plist::writeFile(path, QVariant(filesListArray_));
  ++fileCounter_;
  filesListArray_.clear();
}

void ThumbnailGenerator::saveSourceFilesList(const QString& path) {
  if (!isSupportedFileType(path)) return;
  filesListArray_.append(path);
  if (filesListArray_.size() == kPathsPerListFile) writeListFile();
}

void ThumbnailGenerator::generateThumbnails() {
  waitUntilDone();
  worker_ = std::thread([this] { start(); });
}

void ThumbnailGenerator::waitUntilDone() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  if (worker_.joinable()) worker_.detach();  // called from the worker itself: it ends right after
}

void ThumbnailGenerator::start() {
  if (thumbnailDelegate_) thumbnailDelegate_->didThumbnailGeneratorStarted(this);
  if (!filesListArray_.isEmpty()) writeListFile();
  // Without a work folder, the walk would cover the current folder and the thumbnails would land
  // beside their sources: there is nothing to make.
  if (destinationFolder_.isEmpty()) {
    if (thumbnailDelegate_) thumbnailDelegate_->didThumbnailGeneratorFinished(this);
    return;
  }

  QStringList listFiles;
  QDirIterator it(destinationFolder_, {QStringLiteral("*.kvthmtxt")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) listFiles.append(it.next());
  std::sort(listFiles.begin(), listFiles.end(),
            [](const QString& a, const QString& b) { return listFileNumber(a) < listFileNumber(b); });

  for (const QString& listFile : listFiles) {
    const QVariantList sources = platform::plist::readFile(listFile).toList();
    QFile::remove(listFile);
    for (const QVariant& entry : sources) {
      const QString source = entry.toString();
      if (source.isEmpty()) continue;
      const QString folder = createDestinationHierarchy(source);
      const QString name = QFileInfo(source).fileName();
      if (scale(source, intermediateSize1_, folder + name + QStringLiteral("_THINT"), false))
        scale(source, intermediateSize2_, folder + name + QStringLiteral("_THSML"), true);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  if (thumbnailDelegate_) thumbnailDelegate_->didThumbnailGeneratorFinished(this);
}

QString ThumbnailGenerator::createDestinationHierarchy(const QString& sourcePath) const {
  QStringList components = sourcePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (!components.isEmpty()) components.removeLast();  // the file name
  // "." and ".." would climb out of the work folder.
  components.removeIf([](const QString& c) { return c == QLatin1String(".") || c == QLatin1String(".."); });
  QString folder = destinationFolder_;
  for (const QString& component : components) folder += QLatin1Char('/') + component;
  platform::makeDirectories(folder);
  return folder + QLatin1Char('/');
}

bool ThumbnailGenerator::scale(const QString& source, QSize size, const QString& target, bool isSmall) const {
  QString error;
  const QImage image = readForBox(source, size, &error);
  if (image.isNull()) {
    KVLogger::logInteractiveTrace(QStringLiteral("Thumbnail of %1 skipped: %2").arg(source, error));
    return false;
  }
  if (size.width() > image.width() && size.height() > image.height())
    return writeJpeg(image, target, -1);  // a small image is only converted

  const QImage fitted = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (!isSmall) return writeJpeg(fitted, target, kLargeQuality);

  QImage padded(size, QImage::Format_RGB32);
  padded.fill(Qt::white);
  QPainter painter(&padded);
  painter.drawImage((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2, fitted);
  painter.end();
  return writeJpeg(padded, target, -1);
}
