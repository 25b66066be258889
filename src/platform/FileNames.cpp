#include "platform/FileNames.h"

#include <QTimeZone>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace platform::filenames {

namespace {

// Length of the well-formed UTF-8 sequence at `p` (at most `left` bytes) and its code point;
// 0 when the bytes there are not one.
int wellFormedSequence(const unsigned char* p, qsizetype left, char32_t* codePoint) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  int length;
  char32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (int i = 1; i < length; ++i) {
    const unsigned char b = p[i];
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  *codePoint = cp;
  return length;
}

bool isEscape(char32_t cp) { return cp >= kEscapeBase && cp <= kEscapeBase + 0xFF; }

// The length of the run of ASCII bytes (or UTF-16 units) at the start of `p`.
qsizetype asciiPrefix(const unsigned char* p, qsizetype length) {
  qsizetype i = 0;
  while (i < length && p[i] < 0x80) ++i;
  return i;
}
qsizetype asciiPrefix(const char16_t* p, qsizetype length) {
  qsizetype i = 0;
  while (i < length && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

QString toText(const char* bytes, qsizetype length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  // Most names are plain ASCII, which maps to itself: converted at once.
  qsizetype i = asciiPrefix(p, length);
  if (i == length) return QString::fromLatin1(bytes, length);
  QString text;
  text.reserve(length);
  text.append(QLatin1String(bytes, i));
  while (i < length) {
    char32_t cp = 0;
    const int n = wellFormedSequence(p + i, length - i, &cp);
    if (n > 0 && !isEscape(cp)) {
      if (cp < 0x10000) {
        text.append(QChar(char16_t(cp)));
      } else {
        text.append(QChar::highSurrogate(cp));
        text.append(QChar::lowSurrogate(cp));
      }
      i += n;
    } else {
      // A byte that is no part of a well-formed sequence, or the first of an escaped one.
      const int count = n > 0 ? n : 1;
      for (int k = 0; k < count; ++k) text.append(QChar(char16_t(kEscapeBase + p[i + k])));
      i += count;
    }
  }
  return text;
}

QString toText(const QByteArray& bytes) { return toText(bytes.constData(), bytes.size()); }

QByteArray toBytes(const QString& text) {
  const char16_t* u = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  // Plain ASCII text maps to itself: converted at once.
  const qsizetype ascii = asciiPrefix(u, n);
  if (ascii == n) return QStringView(text).toLatin1();
  QByteArray out;
  out.reserve(n + (n - ascii) * 2);
  out.append(QStringView(text).first(ascii).toLatin1());
  for (qsizetype i = ascii; i < n; ++i) {
    char32_t cp = u[i];
    if (isEscape(cp)) {
      out.append(char(cp - kEscapeBase));
      continue;
    }
    if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
      cp = QChar::surrogateToUcs4(char16_t(cp), u[++i]);
    } else if (QChar::isSurrogate(cp)) {
      cp = 0xFFFD;  // a lone surrogate never came from this codec
    }
    if (cp < 0x80) {
      out.append(char(cp));
    } else if (cp < 0x800) {
      out.append(char(0xC0 | (cp >> 6)));
      out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.append(char(0xE0 | (cp >> 12)));
      out.append(char(0x80 | ((cp >> 6) & 0x3F)));
      out.append(char(0x80 | (cp & 0x3F)));
    } else {
      out.append(char(0xF0 | (cp >> 18)));
      out.append(char(0x80 | ((cp >> 12) & 0x3F)));
      out.append(char(0x80 | ((cp >> 6) & 0x3F)));
      out.append(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::optional<QStringList> entries(const QString& folder) {
  DIR* dir = ::opendir(nativePath(folder).constData());
  if (!dir) return std::nullopt;
  QStringList names;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    names << toText(name, qsizetype(std::strlen(name)));
  }
  ::closedir(dir);
  return names;
}

void RawEntries::append(const char* name, qsizetype length, bool isFolder, bool isLink) {
  items_.append({names_.size(), length, isFolder, isLink});
  names_.append(name, length);
}

std::optional<RawEntries> rawEntriesWithKinds(const QByteArray& nativeFolder) {
  DIR* dir = ::opendir(nativeFolder.constData());
  if (!dir) return std::nullopt;
  RawEntries out;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool isFolder = entry->d_type == DT_DIR;
    bool isLink = entry->d_type == DT_LNK;
    if (entry->d_type == DT_UNKNOWN) {  // file systems that do not say: ask for the entry itself
      struct stat st {};
      const bool known = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      isFolder = known && S_ISDIR(st.st_mode);
      isLink = known && S_ISLNK(st.st_mode);
    }
    out.append(name, qsizetype(std::strlen(name)), isFolder, isLink);
  }
  ::closedir(dir);
  return out;
}

std::optional<QList<Listed>> listing(const QString& folder, qsizetype atMost) {
  DIR* dir = ::opendir(nativePath(folder).constData());
  if (!dir) return std::nullopt;
  QList<Listed> out;
  while (atMost < 0 || out.size() < atMost) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    Listed listed{toText(name, qsizetype(std::strlen(name))), true, entry->d_type == DT_DIR};
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // What the link leads to, or what the file system did not say.
      struct stat st {};
      listed.exists = ::fstatat(::dirfd(dir), name, &st, 0) == 0;
      listed.isFolder = listed.exists && S_ISDIR(st.st_mode);
    }
    out.append(std::move(listed));
  }
  ::closedir(dir);
  return out;
}

std::optional<QList<Entry>> entriesWithKinds(const QString& folder) {
  const std::optional<RawEntries> raw = rawEntriesWithKinds(nativePath(folder));
  if (!raw) return std::nullopt;
  QList<Entry> out;
  out.reserve(raw->size());
  for (qsizetype i = 0; i < raw->size(); ++i) {
    const QByteArrayView name = raw->name(i);
    out.append({toText(name.data(), name.size()), raw->isFolder(i)});
  }
  return out;
}

Status status(const QString& path) {
  Status s;
  struct stat st {};
  if (path.isEmpty() || ::stat(nativePath(path).constData(), &st) != 0) return s;
  s.exists = true;
  s.isFolder = S_ISDIR(st.st_mode);
  s.size = st.st_size;
  // Plain UTC (Qt::UTC), not a UTC time zone object: folders of many thousands of names are sorted
  // through this call, and a zone object costs an allocation each time.
  s.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
  return s;
}

}  // namespace platform::filenames
