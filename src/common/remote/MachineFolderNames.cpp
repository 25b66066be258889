/*
 * Turns computer names and typed names into machine folder names for the remote side, and works on
 * such names once they exist. The functions keep no state and take what varies between accounts as
 * arguments. They agree on one convention: older accounts' folders end in "_MAC", which
 * getRemoteFolderName appends, getMultipleMacItemsOnRemote looks for and shownMachineFolderName
 * takes off again.
 */
#include "common/remote/MachineFolderNames.h"

#include "common/KVUtility.h"

#include <QChar>
#include <QList>
#include <QVariantMap>

#include <algorithm>

namespace multiplemac {
namespace {

// Removed from a name in this order; the apostrophe only under the first brand.
constexpr char32_t kStripList[] = {U'$', U'%', U'^', U'`', U'~', U'!', U'#', U'&',      U'*', U'(',
                                   U')', U'[', U']', U'?', U';', U'<', U'>', U'\u2019', U' '};

bool isAlphanumeric(char32_t c) { return QChar::isLetterOrNumber(c); }
bool isSymbol(char32_t c) { return QChar::isSymbol(c); }
bool isNonBase(char32_t c) { return QChar::isMark(c); }

template <typename Predicate>
void trimWhere(QList<uint>& text, Predicate trimmed) {
  while (!text.isEmpty() && trimmed(text.constLast())) text.removeLast();
  while (!text.isEmpty() && trimmed(text.constFirst())) text.removeFirst();
}

}  // namespace

QString getRemoteFolderName(const QString& name, const FolderNameContext& context) {
  // The number word has to go before the strip list runs, since that list removes the brackets and
  // blanks that mark it. "Dev box (2)" gives "DEVBOX_MAC" for an older account; with
  // dropNumberWord off it gives "DEVBOX2_MAC".
  QStringList words = name.split(QLatin1Char(' '));
  const QString& last = words.constLast();
  if (context.dropNumberWord && last.startsWith(QLatin1Char('(')) && last.endsWith(QLatin1Char(')'))) {
    words.removeLast();
  }
  // Works on whole code points, so a character outside the 16-bit range is tested as one unit and
  // not as two surrogate halves.
  QList<uint> text = words.join(QLatin1Char(' ')).toUcs4();

  std::vector<char32_t> strip(std::begin(kStripList), std::end(kStripList));
  if (context.firstBrand) strip.push_back(U'\'');
  for (char32_t c : strip) text.removeAll(uint(c));

  if (!text.isEmpty()) {
    // Only the ends are trimmed: "-dev-box_" becomes "dev-box". A name without a letter or digit,
    // such as "---", ends up empty and gets no suffix.
    trimWhere(text, [](uint c) { return !isAlphanumeric(c); });
    trimWhere(text, [](uint c) { return isSymbol(c); });
    trimWhere(text, [](uint c) { return isNonBase(c); });
  }
  if (text.isEmpty()) return QString();
  const QString cleaned = QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData()), text.size());
  if (context.appendMac && !context.isNewUser && !context.isTAVUser) return cleaned.toUpper() + QStringLiteral("_MAC");
  return cleaned;
}

QString removeMachineNameInFilePath(const QString& path) {
  QStringList parts = path.split(QLatin1Char('/'));
  // The leading slash makes the first part empty, so two parts go: that one and the machine
  // folder. The minimum covers a path without a slash, which has one part and gives "/".
  parts.erase(parts.begin(), parts.begin() + std::min<qsizetype>(2, parts.size()));
  return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QStringList getMultipleMacItemsOnRemote(const QVariantList& remoteFolders, bool isNewUser) {
  QStringList items;
  for (const QVariant& entry : remoteFolders) {
    const QString name = entry.toMap().value(QStringLiteral("filePath")).toString();
    const QString path = QLatin1Char('/') + name;
    // The directory test takes a path with a leading slash, while the list returned holds the
    // names as they were listed.
    const bool offered = isNewUser
                             ? KVUtility::isRemoteDirectory(path) && !path.startsWith(QLatin1String("/BackUp_nightly"))
                             : name.endsWith(QLatin1String("_MAC"));
    if (offered) items << name;
  }
  return items;
}

QString shownMachineFolderName(const QString& folder) {
  const QLatin1String suffix("_MAC");
  // The size test keeps a folder called just "_MAC" from being shown as an empty name.
  return folder.endsWith(suffix) && folder.size() > suffix.size() ? folder.chopped(suffix.size()) : folder;
}

}  // namespace multiplemac
