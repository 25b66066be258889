#pragma once
// A string table of the test's own: a copy of a brand's table with some values changed, the
// bundle while the object lives.
#include "TestSupport.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace vztest {

class BrandTable {
 public:
  explicit BrandTable(const QString& brand = "vudizuv", const QVariantMap& changes = {}) {
    QVariantMap table =
        platform::plist::readDictionary(QStringLiteral(VZ_SOURCE_DIR "/resources/") + brand + "/Localizable.plist");
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) table.insert(it.key(), it.value());
    platform::plist::writeFile(dir_.path() + "/Localizable.plist", table);
    env_ = std::make_unique<vztest::ScopedEnv>(platform::bundle::kBundleVariable, dir_.path());
    resetStringTableForTesting();
  }
  ~BrandTable() { resetStringTableForTesting(); }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<vztest::ScopedEnv> env_;
};

}  // namespace vztest
