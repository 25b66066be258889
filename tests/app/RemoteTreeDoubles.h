#pragma once
// A listing double for the remote tree: it records what it was asked to list and answers the
// silent listings from a table of outcomes (a failure when a folder has none).
#include "app/remote/tree/RemoteListing.h"

#include <QHash>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace vztest {

inline QVariantMap listingRecord(const QString& name, const QString& size = "0", const QString& version = "0") {
  return {{"filePath", name},
          {"fileSize", size},
          {"fileModificationDate", "Mon May  1 10:20:30 2024"},
          {"Version", version}};
}

struct ListingDouble : remote::RemoteListing {
  void fetchFilesFromServer(const QString& path) override { fetched << path; }
  void listFolderSilently(const QString& path, std::function<void(const remote::ListingOutcome&)> done) override {
    silent << path;
    const remote::ListingOutcome outcome = outcomes.value(path);
    // Answers from the event loop, as a listing on its own thread does.
    QTimer::singleShot(0, [done, outcome] { done(outcome); });
  }
  QStringList fetched;
  QStringList silent;
  QHash<QString, remote::ListingOutcome> outcomes;
};

}  // namespace vztest
