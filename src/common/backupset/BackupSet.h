#pragma once
// The backup set: the local paths an account backs up, kept minimal (no entry lies below
// another; "/" stands beside the entries of the mounted volumes other than "/", which it does
// not cover). Its file is a property-list array of the paths, read and written whole; the main
// application and the web agent write it, the daemon reads it for every scheduled run.
//
// Paths are text from the file-name codec (platform/FileNames.h). "Below" always means below
// the folder followed by "/": "photos-old" is never covered by "photos".
#include <QString>
#include <QStringList>

#include <optional>

namespace backupset {

class BackupSet {
 public:
  BackupSet() = default;
  explicit BackupSet(QStringList entries, QStringList volumes = {})
      : entries_(std::move(entries)), volumes_(std::move(volumes)) {}

  const QStringList& entries() const { return entries_; }
  QStringList& entries() { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }
  bool isEntry(const QString& path) const { return entries_.contains(path); }
  // The mounted volumes ("/" among them) that decide what "/" covers.
  void setVolumes(QStringList volumes) { volumes_ = std::move(volumes); }
  const QStringList& volumes() const { return volumes_; }
  // True when `path` lies on a mounted volume other than "/".
  bool isOnOtherVolume(const QString& path) const;
  // True when an entry other than `path` itself covers it ("/" never covers another volume).
  bool hasCoveringEntry(const QString& path) const;
  // True when an entry lies below `folder`.
  bool hasEntryBelow(const QString& folder) const;

  // What reading a set's file gave: the entries (its non-empty strings), or nullopt when the
  // file is there but holds no list of paths (`error` says why). A missing file is an empty set.
  static std::optional<QStringList> readFile(const QString& path, QString* error = nullptr);
  // What became of a set's file that is there but holds no list of paths.
  struct DamagedFile {
    QString error;      // why it cannot be read
    QString keptAs;     // where it was kept aside; empty when it could not be moved
    QString moveError;  // why it could not be moved
    // The line the programs' logs give it: what is wrong with the file at `path` and where it went.
    QString describe(const QString& path) const;
  };
  // Reads the set's file as readFile does. A damaged file is moved aside to "<path>.corrupt" (or
  // the first free "<path>.corrupt.<n>", never over a copy kept earlier), so the next write of
  // the set cannot destroy what the user may still want from it; `damaged` says what happened.
  static std::optional<QStringList> readFileKeepingDamagedAside(const QString& path, DamagedFile* damaged);
  // Writes the entries whole, atomically and owner-only.
  static bool writeFile(const QString& path, const QStringList& entries, QString* error = nullptr);

 private:
  QStringList entries_;
  QStringList volumes_;
};

}  // namespace backupset
