#pragma once
// The two roots every stored path starts from, and the one environment variable that moves all
// state of a run elsewhere.
//
//   VUDIZUV_ROOT=<dir>  application support -> <dir>/data/<folder>, home -> <dir>/home
//   otherwise           application support -> $XDG_DATA_HOME/<folder> (~/.local/share/<folder>),
//                       home -> the user's home
//
// Each test and each demo instance sets VUDIZUV_ROOT to a folder of its own.
#include <QString>

namespace platform::paths {

inline constexpr const char* kRootVariable = "VUDIZUV_ROOT";
// The application-support folder's name: shared by both brands, since the programs of both
// brands read and write the same state files.
inline constexpr const char* kSupportFolderName = "ZedividivoRid";

QString applicationSupportFolder();
QString homeFolder();
// The folder of the running executable, where the programs' helper tools are installed beside
// them.
QString executableFolder();

// Expands a path template of the string tables: a leading "@AppSupport@" becomes the
// application-support folder, a leading "@BinDir@" the executable's folder, a leading "~" the
// home folder. Other text is returned as given.
QString expandTemplate(const QString& pathTemplate);

}  // namespace platform::paths
