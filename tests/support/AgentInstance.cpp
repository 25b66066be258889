/*
 * Ties a ProgramProcess to the built VPWebManagement program and goes through accountfiles for the
 * paths and the switch; both readers look the account up as a key, so an absent entry reads as
 * empty.
 */
#include "AgentInstance.h"

#include "app/session/AccountFiles.h"
#include "common/settings/SharedPropertyList.h"

namespace vztest {

AgentInstance::AgentInstance() : process(QStringLiteral(VZ_BIN_DIR "/VPWebManagement")) {}

bool AgentInstance::enableWebManagement(const QString& account) {
  return accountfiles::writeWebManagementState(true, account);
}

QString AgentInstance::state(const QString& account) {
  return settings::readSharedDictionary(accountfiles::webManagementStatePath()).value(account).toString();
}

QVariantMap AgentInstance::temporaryState(const QString& account) {
  return settings::readSharedDictionary(accountfiles::webManagementTemporaryStatePath()).value(account).toMap();
}

}  // namespace vztest
