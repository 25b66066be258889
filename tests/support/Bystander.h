#pragma once
// A process of the test that the programs did not start and must leave alone: it runs under a
// name of the test's choosing (a symbolic link of that name to the scripted child, so /proc shows
// the name as its command), records every signal it receives, and is ended with the test.
// Named like a program's own child, or named in a stale pid file, it is what a program that
// signals by name or by a recorded pid would hit.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vztest {

class Bystander {
 public:
  // Starts `name`; false when it did not start.
  explicit Bystander(const QString& name);
  ~Bystander();
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;

  bool started() const { return pid() > 0; }
  qint64 pid() const { return process_.processId(); }
  // Running, and neither stopped nor a zombie.
  bool isUndisturbed() const;
  // The signals it received, by number, oldest first.
  QStringList signalsReceived() const;

 private:
  QTemporaryDir folder_;
  QProcess process_;
};

}  // namespace vztest
