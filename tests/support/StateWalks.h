#pragma once
// Walks that check what the programs leave behind: every entry they wrote is the user's alone,
// no child they run is a shell, and no password shows in a child's command line or in a file.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vztest {

// Entries below `root` open to anyone but the owner: folders not 0700 and files not 0600, each
// as "<path> <octal mode>" (symbolic links are not followed).
QStringList notOwnerOnly(const QString& root);

// The processes `pid` started, at any depth, as /proc shows them now.
QList<qint64> descendantsOf(qint64 pid);
// A process's argument vector (empty once it has ended).
QStringList commandLineOf(qint64 pid);
// The descendants of `pid` that are shells ("sh", "bash", "dash", ... by their executable or
// first argument), each as its command line.
QStringList shellDescendants(qint64 pid);

// Files below `root` whose bytes hold `text`.
QStringList filesHolding(const QString& root, const QByteArray& text);

}  // namespace vztest
