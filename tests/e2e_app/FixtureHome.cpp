/*
 * Builds a home folder on disk and reads, lists and removes such trees by their encoded names. The
 * constructor sends each file through write(), which makes the parent folders first, so the files
 * can come in any order. Text names are encoded on the way; the names that no QString can carry
 * are put together as bytes. Large files get seeded noise, so the same seed and size give the same
 * contents again.
 */
#include "FixtureHome.h"

#include "common/settings/PreferenceKeys.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace e2e {

namespace {

QByteArray picture(const QColor& colour, const char* format) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(colour);
  // The painter is a temporary: it ends with this statement, before the image is saved.
  QPainter(&image).drawEllipse(8, 8, 32, 24);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace

QByteArray FixtureHome::noise(qint64 size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(seed);
  // Fills whole 32-bit words, so the size must be a multiple of four: 2 MiB makes 524,288 words.
  generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
  return bytes;
}

FixtureHome::FixtureHome(const QString& home, Size size) : home_(home) {
  const bool small = size == Size::Small;
  const QByteArray h = QFile::encodeName(home);
  const auto text = [&](const QString& path, const QString& body) { write(QFile::encodeName(path), body.toUtf8()); };
  // The usual folders of a home, which a first sign-in ticks.
  for (const char* folder : {"Desktop", "Downloads", "Music", "Videos"})
    text(home + '/' + folder + "/readme.txt", QStringLiteral("the %1 folder\n").arg(folder));
  text(documents() + "/letter.txt", "Dear reader,\nthis is the first letter.\n");
  text(documents() + "/plans.md", "# Plans\n- back up\n- restore\n");
  text(notes() + "/todo.txt", "water the plants\n");
  text(leftOutNote(), "not for the backup\n");
  text(notes() + "/deep/deeper/deepest.txt", "three levels down\n");
  write(QFile::encodeName(holiday() + "/beach.png"), picture(Qt::yellow, "PNG"));
  write(QFile::encodeName(holiday() + "/sunset.jpg"), picture(Qt::red, "JPG"));
  write(QFile::encodeName(pictures() + "/portrait.png"), picture(Qt::blue, "PNG"));
  write(QFile::encodeName(bigFile()), noise(small ? kSmallBigFileSize : kBigFileSize, 50));
  text(media() + "/song.txt", "la la la\n");
  text(odd() + "/with blank 'q' \"dq\" $(x).txt", "odd name\n");
  text(newlineName(), "newline name\n");
  // Joined as bytes, since a trip through QString would not keep the two invalid ones.
  write(h + "/Odd names/bad \xff\xfe bytes.txt", "invalid UTF-8 name\n");
  write(QFile::encodeName(recordings() + "/take 1.bin"), noise(small ? 1 << 20 : 6 << 20, 71));
  write(QFile::encodeName(recordings() + "/take 2.bin"), noise(small ? 1 << 20 : 6 << 20, 72));
  for (const QString& path : removedMidRun()) text(path, "a receipt\n");
  text(unreadable(), "not for anyone's eyes\n");

  // A small home leaves longPath_ empty.
  if (small) return;
  // Folders of 200-byte names down to a file whose whole path is kLongPathBytes long.
  QByteArray path = h + "/Odd names/long";
  while (path.size() + 1 + 200 < kLongPathBytes - 20) path += '/' + QByteArray(200, 'd');
  // The loop stops at 3,679 to 3,879 bytes, which leaves a last name of 25 to 225 bytes, within
  // the usual limit of 255. With a home path of 20 bytes, the start is 35 bytes and 19 folders
  // bring it to 3,854; a slash, 41 letters and ".txt" make 3,900.
  path += '/' + QByteArray(kLongPathBytes - path.size() - 1 - 4, 'f') + ".txt";
  longPath_ = path;
  write(longPath_, "at the end of a long path\n");
}

std::vector<std::string> FixtureHome::filesBelow(const QByteArray& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder.toStdString(), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file(error)) files.push_back(it->path().native());
  // Directory iteration has no fixed order; sorting lets two listings be compared.
  std::sort(files.begin(), files.end());
  return files;
}

QByteArray FixtureHome::contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads the same as an empty one.
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return QByteArray::fromStdString(bytes);
}

void FixtureHome::removeTree(const QString& folder) {
  std::error_code error;
  std::filesystem::remove_all(QFile::encodeName(folder).toStdString(), error);
}

bool FixtureHome::write(const QByteArray& path, const QByteArray& bytes) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path(), error);
  std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
  out.write(bytes.constData(), bytes.size());
  // The flush brings out a failure to write bytes still in the buffer.
  return bool(out.flush());
}

QString FixtureHome::unexcludedFolder(const QString& buildFolder, const QString& name) {
  // Links are resolved before the comparison; the build folder must exist, or this is empty.
  const QString build = QDir(buildFolder).canonicalPath();
  const QStringList& excluded = settings::prefkeys::defaultExclusionPaths();
  const bool buildExcluded = std::any_of(excluded.begin(), excluded.end(), [&](const QString& path) {
    // The added slash keeps /tmp from matching /tmpfiles.
    return build == path || build.startsWith(path + u'/');
  });
  const QString folder = (buildExcluded ? QDir::homePath() : build) + u'/' + name;
  QDir().mkpath(folder);
  return folder;
}

}  // namespace e2e
