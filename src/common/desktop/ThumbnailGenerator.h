#pragma once
// Thumbnails of the images a backup run sent: the paths are collected while the run goes on
// (written to list files 450 at a time, so a large backup keeps few paths in memory), and when
// the run ends a worker thread makes two JPEG thumbnails of each image in a local work folder:
// "<name>_THINT" fitting 800 by 800 and "<name>_THSML" padded to 150 by 150, in folders that
// mirror the source's folder path. Images are converted in-process with Qt's image classes; the
// format is found from a file's content, and a large photo is decoded only at the size its
// thumbnail needs where its format allows (JPEG, PNG), else whole up to 1 GiB of pixels.
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class ThumbnailGenerator;

// Told when a generation starts and ends; both calls come from the generator's worker thread.
class Thumbnailhandler {
 public:
  virtual ~Thumbnailhandler() = default;
  virtual void didThumbnailGeneratorStarted(ThumbnailGenerator* generator) = 0;
  virtual void didThumbnailGeneratorFinished(ThumbnailGenerator* generator) = 0;
};

class ThumbnailGenerator {
 public:
  // A list file holds at most this many source paths.
  static constexpr int kPathsPerListFile = 450;

  ThumbnailGenerator(QSize largeSize = QSize(800, 800), QSize smallSize = QSize(150, 150));
  // Waits for a running generation to end.
  ~ThumbnailGenerator();
  ThumbnailGenerator(const ThumbnailGenerator&) = delete;
  ThumbnailGenerator& operator=(const ThumbnailGenerator&) = delete;

  void setDestinationFolder(const QString& folder) { destinationFolder_ = folder; }
  const QString& destinationFolder() const { return destinationFolder_; }
  void setThumbnailDelegate(Thumbnailhandler* delegate) { thumbnailDelegate_ = delegate; }
  void setIntermediateSize1(QSize size) { intermediateSize1_ = size; }
  void setIntermediateSize2(QSize size) { intermediateSize2_ = size; }
  QSize intermediateSize1() const { return intermediateSize1_; }
  QSize intermediateSize2() const { return intermediateSize2_; }
  int fileCounter() const { return fileCounter_; }

  // Offers one backed-up file: an image (by its extension, in any letter case) is kept.
  void saveSourceFilesList(const QString& path);
  bool isSupportedFileType(const QString& path) const;

  // Starts the generation on a worker thread (start() there).
  void generateThumbnails();
  // The generation itself, on the calling thread.
  void start();
  // Blocks until a generation started by generateThumbnails() has ended.
  void waitUntilDone();

  // Makes the work-folder copy of the source's folder path; returns it with a trailing "/".
  QString createDestinationHierarchy(const QString& sourcePath) const;
  // Writes one thumbnail of `source` as JPEG to `target`. An image smaller than `size` both
  // ways is only converted. A large thumbnail fits within `size`; a small one is also padded
  // to exactly `size`. False, and no file, when the source cannot be read as an image.
  bool scale(const QString& source, QSize size, const QString& target, bool isSmall) const;

 private:
  void writeListFile();

  QSize intermediateSize1_, intermediateSize2_;
  QString destinationFolder_;
  QStringList filesListArray_;
  int fileCounter_ = 0;
  Thumbnailhandler* thumbnailDelegate_ = nullptr;
  std::thread worker_;
};
