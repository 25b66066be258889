#pragma once
// File names are bytes: a name that is not valid UTF-8 must go up, be listed and come back
// unchanged. Inside the stand-ins a name is a QString in which every byte that is not part of a
// valid UTF-8 sequence stands as one character U+F780..U+F7FF (U+F700 + the byte). Valid text
// that itself encodes U+F780..U+F7FF is escaped byte by byte too, so the mapping is exact both
// ways for every byte string. Such strings survive JSON, SQLite and the tool's wire unchanged.
//
// Qt's own file classes encode names as UTF-8 and would lose these bytes, so files whose names
// come from users are reached through the small POSIX layer below, which takes mapped names.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace rawnames {

constexpr char32_t kEscapeBase = 0xF700;

inline bool isEscape(char32_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

// Bytes (a name as the file system or a command line holds it) to a mapped name.
inline QString decode(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.append(QChar(b));
      ++i;
      continue;
    }
    int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    char32_t c = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool valid = length > 0 && i + length <= n;
    for (int k = 1; valid && k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        valid = false;
      else
        c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (valid &&
        ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)))
      valid = false;
    if (valid && !isEscape(c)) {
      out.append(QString::fromUcs4(&c, 1));
      i += length;
      continue;
    }
    // One byte escaped; an escaped-looking valid sequence has all its bytes escaped.
    const int escaped = valid ? length : 1;
    for (int k = 0; k < escaped; ++k) out.append(QChar(char16_t(kEscapeBase + p[i + k])));
    i += escaped;
  }
  return out;
}

// A mapped name back to its bytes.
inline QByteArray encode(const QString& name) {
  QByteArray out;
  out.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar ch = name.at(i);
    if (ch.unicode() < 0x80) {
      out.append(char(ch.unicode()));
    } else if (isEscape(ch.unicode())) {
      out.append(char(ch.unicode() - kEscapeBase));
    } else if (ch.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
      out.append(name.mid(i, 2).toUtf8());
      ++i;
    } else {
      out.append(QString(ch).toUtf8());
    }
  }
  return out;
}

// What a file-system entry is.
struct Info {
  bool exists = false, folder = false;
  qint64 size = 0, mtime = 0;
  int mode = 0;  // permission bits
};

inline Info stat(const QString& path) {
  struct ::stat st {};
  Info info;
  if (::stat(encode(path).constData(), &st) != 0) return info;
  info.exists = true;
  info.folder = S_ISDIR(st.st_mode);
  info.size = info.folder ? 0 : qint64(st.st_size);
  info.mtime = qint64(st.st_mtim.tv_sec);
  info.mode = int(st.st_mode & 07777);
  return info;
}

inline bool exists(const QString& path) { return stat(path).exists; }

// Creates a folder and its parents (owner-only).
inline bool makePath(const QString& path) {
  const QByteArray bytes = encode(path);
  for (qsizetype i = 1; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '/') continue;
    const QByteArray part = bytes.left(i);
    if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct ::stat st {};
  return ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline QString parentOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

inline QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

inline bool rename(const QString& from, const QString& to) {
  return ::rename(encode(from).constData(), encode(to).constData()) == 0;
}

inline bool removeFile(const QString& path) { return ::unlink(encode(path).constData()) == 0; }
inline bool removeFolder(const QString& path) { return ::rmdir(encode(path).constData()) == 0; }

inline bool setMtime(const QString& path, qint64 mtime) {
  struct ::timeval times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
  return ::utimes(encode(path).constData(), times) == 0;
}

// The names in a folder (no "." or ".."), in byte order.
inline QStringList entries(const QString& folder) {
  QList<QByteArray> names;
  if (DIR* dir = ::opendir(encode(folder).constData())) {
    while (const dirent* e = ::readdir(dir)) {
      if (qstrcmp(e->d_name, ".") == 0 || qstrcmp(e->d_name, "..") == 0) continue;
      names.append(QByteArray(e->d_name));
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  QStringList out;
  out.reserve(names.size());
  for (const QByteArray& n : names) out.append(decode(n));
  return out;
}

// Opens `file` on the mapped `path` (flags as for open(2); created files are 0600).
inline bool open(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode) {
  const int fd = ::open(encode(path).constData(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}
inline bool openRead(QFile& file, const QString& path) { return open(file, path, O_RDONLY, QIODevice::ReadOnly); }
inline bool openWrite(QFile& file, const QString& path) {
  return open(file, path, O_WRONLY | O_CREAT | O_TRUNC, QIODevice::WriteOnly);
}

// Removes a file or a whole folder tree.
inline void removeTree(const QString& path) {
  const Info info = stat(path);
  if (!info.exists) return;
  if (!info.folder) {
    removeFile(path);
    return;
  }
  for (const QString& name : entries(path)) removeTree(path + u'/' + name);
  removeFolder(path);
}

}  // namespace rawnames
