/*
 * Gathers lists for tests to assert on, from a folder tree and from /proc. The process walks build
 * on one another: one pass over /proc gives a table of parents and children, descendants are
 * looked up in it, and the shell check then reads what each descendant runs. Files and processes
 * may vanish between those steps, so what cannot be opened is skipped.
 */
#include "StateWalks.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>

namespace vztest {

QStringList notOwnerOnly(const QString& root) {
  QStringList open;
  QDirIterator all(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDirIterator::Subdirectories);
  while (all.hasNext()) {
    const QFileInfo entry(all.next());
    // modeOf follows links, so a link would be judged by the mode of its target, which may lie
    // outside the tree.
    if (entry.isSymLink()) continue;
    const int mode = modeOf(entry.filePath());
    // An entry gone since the listing (the temporary file of an atomic write, renamed meanwhile)
    // has no mode left to check.
    if (mode < 0 && !QFileInfo::exists(entry.filePath())) continue;
    // Special bits count too: a folder of mode 02700 is listed with 2700, a file of mode 0644 with
    // 644.
    if (mode != (entry.isDir() ? 0700 : 0600)) open << QStringLiteral("%1 %2").arg(entry.filePath()).arg(mode, 0, 8);
  }
  return open;
}

namespace {

// Parent of every process, from /proc/<pid>/stat (the field after the command's closing ")").
QMultiHash<qint64, qint64> childrenByParent() {
  QMultiHash<qint64, qint64> children;
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : pids) {
    bool isPid = false;
    const qint64 pid = name.toLongLong(&isPid);
    if (!isPid) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // The command may itself hold spaces and ")", so the last one is sought: "42 (a) b) S 7"
    // leaves "S 7", whose second field, 7, is the parent.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() > 1) children.insert(fields.at(1).toLongLong(), pid);
  }
  return children;
}

}  // namespace

QList<qint64> descendantsOf(qint64 pid) {
  const QMultiHash<qint64, qint64> children = childrenByParent();
  // Breadth first: if 10 started 11 and 11 started 12, asking for 10 gives 11, then 12, without 10
  // itself.
  QList<qint64> found, queue{pid};
  while (!queue.isEmpty()) {
    const QList<qint64> direct = children.values(queue.takeFirst());
    found += direct;
    queue += direct;
  }
  return found;
}

QStringList commandLineOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList argv;
  for (const QByteArray& argument : file.readAll().split('\0')) argv << QString::fromLocal8Bit(argument);
  // Each argument ends in a NUL, so the split leaves one empty piece at the end; only that one
  // goes, which keeps a genuine empty last argument.
  if (!argv.isEmpty() && argv.last().isEmpty()) argv.removeLast();
  return argv;
}

QStringList shellDescendants(qint64 pid) {
  static const QStringList shells{QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("dash"),
                                  QStringLiteral("zsh"), QStringLiteral("ksh"),  QStringLiteral("csh")};
  QStringList found;
  for (const qint64 child : descendantsOf(pid)) {
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(child)).symLinkTarget();
    const QStringList argv = commandLineOf(child);
    // Either name is enough: a login shell's first argument "-bash" is not in the list, but its
    // executable's name is.
    if (shells.contains(QFileInfo(exe).fileName()) ||
        (!argv.isEmpty() && shells.contains(QFileInfo(argv.first()).fileName())))
      found << argv.join(u' ');
  }
  return found;
}

QStringList filesHolding(const QString& root, const QByteArray& text) {
  QStringList found;
  QDirIterator all(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (all.hasNext()) {
    QFile file(all.next());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) found << file.fileName();
  }
  return found;
}

}  // namespace vztest
