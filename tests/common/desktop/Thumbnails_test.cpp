#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>

#include "TestSupport.h"
#include "common/desktop/ThumbnailController.h"
#include "common/desktop/ThumbnailGenerator.h"
#include "platform/PropertyList.h"

namespace {

QString makeImage(const QString& path, QSize size, const char* format) {
  QDir().mkpath(QFileInfo(path).path());
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::blue);
  EXPECT_TRUE(image.save(path, format)) << path.toStdString();
  return path;
}

QImage readBack(const QString& path, QByteArray* format = nullptr) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  if (format) *format = reader.format();
  return reader.read();
}

TEST(ThumbnailGenerator, CollectsImagesByExtensionAndWritesListsEvery450) {
  vztest::ScopedStateRoot root;
  const QString work = root.path() + "/work";
  QDir().mkpath(work);
  ThumbnailGenerator generator;
  generator.setDestinationFolder(work);
  generator.saveSourceFilesList("/p/notes.txt");
  generator.saveSourceFilesList("/p/CAPITAL.JPG");
  EXPECT_TRUE(generator.isSupportedFileType("/x/a.JfIf"));
  EXPECT_FALSE(generator.isSupportedFileType("/x/a.heic"));
  for (int i = 1; i < 450; ++i) generator.saveSourceFilesList(QStringLiteral("/p/%1.png").arg(i));
  EXPECT_EQ(generator.fileCounter(), 1);
  const QVariantList first = platform::plist::readFile(work + "/source_0.kvthmtxt").toList();
  ASSERT_EQ(first.size(), 450);
  EXPECT_EQ(first.front().toString(), "/p/CAPITAL.JPG");
  generator.saveSourceFilesList("/p/451.gif");
  EXPECT_EQ(generator.fileCounter(), 1);
  EXPECT_FALSE(QFile::exists(work + "/source_1.kvthmtxt"));  // written when generation starts
}

struct ThumbnailRecorder : Thumbnailhandler {
  void didThumbnailGeneratorStarted(ThumbnailGenerator*) override { ++started; }
  void didThumbnailGeneratorFinished(ThumbnailGenerator* g) override {
    ++finished;
    listsLeft = QDir(g->destinationFolder()).entryList({"*.kvthmtxt"}).size();
  }
  std::atomic<int> started{0}, finished{0};
  int listsLeft = -1;
};

TEST(ThumbnailGenerator, MakesBothThumbnailsInTheMirroredFolder) {
  vztest::ScopedStateRoot root;
  const QString work = root.path() + "/work";
  QDir().mkpath(work);
  const QString wide = makeImage(root.path() + "/pics/wide.png", {1600, 400}, "PNG");
  const QString tiny = makeImage(root.path() + "/pics/tiny.bmp", {100, 100}, "BMP");
  const QString broken = root.path() + "/pics/broken.jpg";
  vztest::writeText(broken, "not an image");

  ThumbnailRecorder recorder;
  ThumbnailGenerator generator;
  generator.setDestinationFolder(work);
  generator.setThumbnailDelegate(&recorder);
  for (const QString& p : {wide, tiny, broken}) generator.saveSourceFilesList(p);
  generator.generateThumbnails();
  generator.waitUntilDone();
  EXPECT_EQ(recorder.started, 1);
  EXPECT_EQ(recorder.finished, 1);
  EXPECT_EQ(recorder.listsLeft, 0);

  const QString mirrored = work + root.path() + "/pics/";
  QByteArray format;
  const QImage large = readBack(mirrored + "wide.png_THINT", &format);
  EXPECT_EQ(format, "jpeg");
  EXPECT_EQ(large.size(), QSize(800, 200));
  EXPECT_EQ(readBack(mirrored + "wide.png_THSML").size(), QSize(150, 150));
  // A small image is only converted, under both names.
  EXPECT_EQ(readBack(mirrored + "tiny.bmp_THINT", &format).size(), QSize(100, 100));
  EXPECT_EQ(format, "jpeg");
  EXPECT_EQ(readBack(mirrored + "tiny.bmp_THSML").size(), QSize(100, 100));
  // A file that is not an image leaves no thumbnail behind.
  EXPECT_FALSE(QFile::exists(mirrored + "broken.jpg_THINT"));
  EXPECT_FALSE(QFile::exists(mirrored + "broken.jpg_THSML"));
}

// Photos of 50 megapixels and more get both thumbnails: a JPEG is decoded at the size needed,
// a TIFF (which cannot be) whole, above Qt's default allocation limit of 128 MB. The format comes
// from the content, so a ".dib" that is a BMP converts, and so does a JPEG named ".png".
TEST(ThumbnailGenerator, LargePhotosAndFormatsFoundFromTheContent) {
  vztest::ScopedStateRoot root;
  const QString work = root.path() + "/work";
  QDir().mkpath(work);
  const QString pics = root.path() + "/pics/";
  QDir().mkpath(pics);
  {
    QImage photo(8200, 6200, QImage::Format_RGB32);  // 50.8 megapixels, 203 MB decoded
    photo.fill(Qt::darkGreen);
    ASSERT_TRUE(photo.save(pics + "large.jpg", "JPEG", 50));
    QImageWriter tiff(pics + "large.tif", "tiff");
    tiff.setCompression(1);  // LZW keeps the file small
    ASSERT_TRUE(tiff.write(photo));
  }
  makeImage(pics + "bitmap.dib", {300, 200}, "BMP");
  makeImage(pics + "named.png", {1000, 1000}, "JPEG");

  ThumbnailGenerator generator;
  generator.setDestinationFolder(work);
  for (const char* name : {"large.jpg", "large.tif", "bitmap.dib", "named.png"})
    generator.saveSourceFilesList(pics + name);
  generator.generateThumbnails();
  generator.waitUntilDone();

  const QString mirrored = work + pics;
  struct Case {
    const char* name;
    QSize large;
  } cases[] = {
      {"large.jpg", {800, 604}},
      {"large.tif", {800, 604}},
      {"bitmap.dib", {300, 200}},
      {"named.png", {800, 800}},
  };
  for (const Case& c : cases) {
    QByteArray format;
    EXPECT_EQ(readBack(mirrored + c.name + "_THINT", &format).size(), c.large) << c.name;
    EXPECT_EQ(format, "jpeg") << c.name;
    EXPECT_EQ(readBack(mirrored + c.name + "_THSML").size(), QSize(150, 150)) << c.name;
  }
}

// A controller that was never given a work folder (made without one, or given an empty one) has
// nothing of its own to make or remove: the current folder and the images' folders stay as they are.
TEST(ThumbnailController, WithoutAWorkFolderLeavesOtherFoldersAlone) {
  vztest::ScopedStateRoot root;
  const QString current = root.path() + "/current";
  const QString keep = current + "/keep.txt";
  vztest::writeText(keep, "mine");
  const QString image = makeImage(root.path() + "/pics/photo.png", {900, 900}, "PNG");
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(current));
  const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

  ThumbnailController controller;
  controller.initialiseWithSetDestinationFolder(QString());
  EXPECT_TRUE(QFile::exists(keep));
  controller.checkAndConstructSourceFiles(image);
  controller.generateAndBackupThumbnails();
  controller.generator().waitUntilDone();
  EXPECT_TRUE(QFile::exists(keep));
  EXPECT_TRUE(QFile::exists(image));
  EXPECT_EQ(QDir(root.path() + "/pics").entryList(QDir::Files), QStringList{"photo.png"});
  EXPECT_FALSE(QFile::exists("/source_0.kvthmtxt"));
}

}  // namespace
