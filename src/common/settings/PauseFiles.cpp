/*
 * Pauses and resumes an account's transfers by rewriting small text files that share one folder.
 * The other paths are derived from the throttle file's path, so when that is empty they are empty
 * too, writes fail and reads give nothing. pause and resume go on after a failed write and answer
 * true only when every step succeeded.
 */
#include "common/settings/PauseFiles.h"

#include "common/settings/ApplicationFilePath.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

namespace settings {

namespace {

bool writeText(const QString& path, const QString& text) {
  return !path.isEmpty() && platform::writeFileAtomically(path, text.toUtf8());
}

// Null data counts as a failure only together with an error text; otherwise it reads as an empty
// text, which for the throttle file means no limit.
std::optional<QString> readText(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  QString error;
  const QByteArray data = platform::readWholeFile(path, &error);
  if (data.isNull() && !error.isEmpty()) return std::nullopt;
  return QString::fromUtf8(data);
}

}  // namespace

// The kind of account is settled here once: a "TavUserDetails" file that appears later does not
// move the paths of an existing object.
PauseFiles::PauseFiles(const QString& account)
    : throttle_(applicationFilePath(isTAVUser(account) ? QStringLiteral("BandwidthThrottleFilePathForTav")
                                                       : QStringLiteral("BandwidthThrottleFilePath"),
                                    path_form::kUserStandardized, account)) {}

bool PauseFiles::isTAVUser(const QString& account) {
  const QString path = applicationFilePath(QStringLiteral("TavUserDetails"), path_form::kUserStandardized, account);
  return !path.isEmpty() && QFileInfo::exists(path);
}

QString PauseFiles::folder() const { return throttle_.isEmpty() ? QString() : QFileInfo(throttle_).path(); }

QString PauseFiles::throttleCopyPath() const {
  return throttle_.isEmpty() ? QString() : folder() + QStringLiteral("/VPThrottleB.txt");
}

QString PauseFiles::pausePath() const {
  return throttle_.isEmpty() ? QString() : folder() + QStringLiteral("/pause.txt");
}

QString PauseFiles::savedThrottlePath() const {
  return throttle_.isEmpty() ? QString() : folder() + QStringLiteral("/SavedThrottle.txt");
}

bool PauseFiles::setPauseState(bool paused) const {
  return writeText(pausePath(), paused ? QStringLiteral("1") : QStringLiteral("0"));
}

bool PauseFiles::isPaused() const { return readText(pausePath()).value_or(QString()) == QLatin1String("1"); }

std::optional<QString> PauseFiles::throttleValue() const { return readText(throttle_); }

bool PauseFiles::pause() const {
  if (throttle_.isEmpty()) return false;
  const QString current = throttleValue().value_or(QString());
  bool ok = true;
  // A throttle file already at "-1" was paused before: the value kept then is the one to restore.
  if (current != kPaused) ok = writeText(savedThrottlePath(), current);
  // The write stands to the left of "&& ok" so that it still runs after an earlier failure.
  ok = setPauseState(true) && ok;
  ok = writeText(throttle_, kPaused) && ok;
  ok = writeText(throttleCopyPath(), kPaused) && ok;
  return ok;
}

bool PauseFiles::resume(const QString& fallback) const {
  if (throttle_.isEmpty()) return false;
  QString saved = readText(savedThrottlePath()).value_or(QString());
  // An empty kept value and a missing one are treated alike: both give way to `fallback`. A kept
  // "50" is written back as "50".
  if (saved.isEmpty()) saved = fallback;
  bool ok = writeText(throttle_, saved);
  ok = writeText(throttleCopyPath(), saved) && ok;
  ok = setPauseState(false) && ok;
  // The kept value goes only after every write succeeded, so a failed resume can be repeated with
  // the same rate.
  if (ok) QFile::remove(savedThrottlePath());
  return ok;
}

}  // namespace settings
