#pragma once
// The plain key of a private-key account, in a file of one run for the transfer tool to read.
//
// The file is created new (O_EXCL, never over an existing file or through a link) with mode 0600
// in an owner-only (0700) folder that holds nothing else, and removed when the object goes, so
// every exit path of a run that owns the object removes it. A daemon that ended without its
// clean-up leaves the folder's files for the next start-up to remove (removeLeftovers).
#include <QByteArray>
#include <QString>

#include <memory>

class PrivateKeyCopy {
 public:
  // A new file `fileName` in `folder` holding `key`; null (with the reason) when it cannot be made.
  static std::unique_ptr<PrivateKeyCopy> create(const QString& folder, const QString& fileName, const QByteArray& key,
                                                QString* error = nullptr);
  // Removes every file in `folder`; answers how many.
  static int removeLeftovers(const QString& folder);

  ~PrivateKeyCopy();
  PrivateKeyCopy(const PrivateKeyCopy&) = delete;
  PrivateKeyCopy& operator=(const PrivateKeyCopy&) = delete;

  const QString& path() const { return path_; }

 private:
  explicit PrivateKeyCopy(QString path) : path_(std::move(path)) {}
  QString path_;
};
