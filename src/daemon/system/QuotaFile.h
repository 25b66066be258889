#pragma once
// The quota file of the job in hand's account (megabytes, "TOTALQUOTASIZE" and "USEDQUOTASIZE"):
// read when a job is checked and reported, written when the service or a run tells the used
// space. The account's file goes by the shown name under the first brand and during a continuous
// pass, by the transfer login otherwise, as the main application writes it. Main thread only.
#include <QString>
#include <QVariantMap>

class DaemonContext;
class JobState;

class QuotaFile {
 public:
  QuotaFile(DaemonContext& context, const JobState& state) : context_(context), state_(state) {}

  // The file ("" for a name that cannot make a file name).
  QString path() const;
  QVariantMap details() const;
  // Merges `details` into the file; nothing for an account without a file name.
  void update(const QVariantMap& details) const;
  // The used space (MB) a run or a check learned.
  void recordUsed(double usedMB) const;

 private:
  DaemonContext& context_;
  const JobState& state_;
};
