/*
 * Keeps the web-management entries of accounts in two shared property lists, one with plain states
 * and one with temporary entries that carry a message. Each operation asks for its path afresh and
 * gives up with an empty or false result when there is none. Reads go straight to the file; each
 * change is a function handed to the shared updater together with a trace into the agent's log.
 */
#include "agent/WebManagementState.h"

#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "common/settings/SharedPropertyList.h"

#include <QFile>

namespace wmstate {
namespace {

const settings::Trace kTrace = [](const QString& line) { wmLog(line); };

QString statePath() { return ResourceFilePath::sharedResourceFilePath().webManagementConfFile(); }
QString temporaryPath() { return ResourceFilePath::sharedResourceFilePath().webManagementConfFileTemp(); }

}  // namespace

QString stateOf(const QString& account) {
  const QString path = statePath();
  if (path.isEmpty() || account.isEmpty()) return {};
  return settings::readSharedDictionary(path).value(account).toString();
}

bool markDetailsRead(const QString& account) {
  const QString path = statePath();
  if (path.isEmpty()) return false;
  return settings::updateSharedDictionary(
      path,
      [&](QVariantMap& map) {
        // Sets "1" whatever was there before, so an account without an entry gains one.
        map.insert(account, QStringLiteral("1"));
        return true;
      },
      kTrace);
}

bool hasTemporaryEntry(const QString& account) {
  const QString path = temporaryPath();
  return !path.isEmpty() && settings::readSharedDictionary(path).contains(account);
}

bool writeTemporaryEntry(const QString& account, const QString& state, const QString& message, bool onlyWhenMissing) {
  const QString path = temporaryPath();
  if (path.isEmpty()) return false;
  return settings::updateSharedDictionary(
      path,
      [&](QVariantMap& map) {
        // Tested inside the locked update, so no other holder of the lock can add an entry between
        // the look and the write.
        if (onlyWhenMissing && map.contains(account)) return false;
        map.insert(account, QVariantMap{{kUserState, state}, {kUserMessage, message}});
        return true;
      },
      kTrace);
}

bool removeTemporaryEntry(const QString& account) {
  const QString path = temporaryPath();
  if (path.isEmpty() || !QFile::exists(path)) return false;
  return settings::updateSharedDictionary(
      path, [&](QVariantMap& map) { return map.remove(account) > 0; }, kTrace);
}

}  // namespace wmstate
