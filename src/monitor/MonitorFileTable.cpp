/*
 * Turns numeric file ids into paths for two columns of the shared table. Plain lookups pass empty
 * fill values; the per-account ones share one helper that looks the row up first and then fills it
 * with the account name.
 */
#include "monitor/MonitorFileTable.h"

namespace {

// The template of a per-account id of `program`, filled with `account` and standardized.
QString accountFilePath(settings::Program program, int id, const QString& account) {
  const std::optional<settings::File> file = settings::applicationFileOf(program, id);
  // A row that is not an account template is refused here, so an account name is not used to fill
  // some other kind of path.
  if (!file || settings::applicationFileFill(program, *file) != settings::Fill::Template) return QString();
  return settings::applicationFilePath(settings::applicationFileKey(*file), settings::Fill::AccountStandardized,
                                       account);
}

}  // namespace

namespace monitorfile {

QString pathForApplicationFile(int id) {
  return settings::applicationFilePath(settings::Program::Monitor, id, settings::FillValues());
}

QString userFilePath(int id, const QString& account) {
  return accountFilePath(settings::Program::Monitor, id, account);
}

}  // namespace monitorfile

namespace schedulerfile {

QString pathForApplicationFile(int id) {
  return settings::applicationFilePath(settings::Program::SchedulesWindow, id, settings::FillValues());
}

QString backupSetPath(const QString& account) {
  return accountFilePath(settings::Program::SchedulesWindow, BackupsetPath, account);
}

}  // namespace schedulerfile
