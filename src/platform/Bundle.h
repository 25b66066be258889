#pragma once
// A program's bundle: the resource folder holding its string table ("Localizable.plist"),
// property lists and help pages.
//
//   VUDIZUV_BUNDLE=<dir>   the resource folder itself
//   otherwise              <folder of the executable>/resources/<brand>, where the brand folder
//                          is VUDIZUV_BRAND ("vudizuv" when unset)
#include <QString>

namespace platform::bundle {

inline constexpr const char* kBundleVariable = "VUDIZUV_BUNDLE";
inline constexpr const char* kBrandVariable = "VUDIZUV_BRAND";

QString resourceFolder();
// Path of resource `name`.`type` in the resource folder, or "" when there is no such file.
QString pathForResource(const QString& name, const QString& type);

}  // namespace platform::bundle
