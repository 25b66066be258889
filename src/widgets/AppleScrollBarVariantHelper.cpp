/*
 * Caches the scroll-arrow placement as a number, so asking for it needs no settings look-up. The
 * shared instance reads the setting when made; after that a change shows only once
 * appleAquaScrollBarVariantChanged has run.
 */
#include "widgets/AppleScrollBarVariantHelper.h"

#include "common/logs/KVLogger.h"
#include "platform/UserDefaults.h"
#include "widgets/WidgetFlavour.h"

namespace {

void trace(const QString& message) {
  if (widgets::flavour() == widgets::Flavour::Daemon) {
    KVLogger::logDaemonTrace(message);
  } else {
    KVLogger::logInteractiveTrace(message);
  }
}

}  // namespace

AppleScrollBarVariantHelper::AppleScrollBarVariantHelper() { appleAquaScrollBarVariantChanged(); }

AppleScrollBarVariantHelper& AppleScrollBarVariantHelper::shared() {
  // Created on first use and kept for the program's life.
  static AppleScrollBarVariantHelper* const instance = new AppleScrollBarVariantHelper;
  return *instance;
}

int AppleScrollBarVariantHelper::currentVariant() { return shared().variant_; }

void AppleScrollBarVariantHelper::appleAquaScrollBarVariantChanged() {
  platform::UserDefaults& defaults = platform::UserDefaults::global();
  // The shared defaults hold their own copy in memory, so without this another program's change
  // would be missed.
  defaults.synchronize();
  variant_ = variantForSetting(defaults.value(kSettingKey));
}

int AppleScrollBarVariantHelper::variantForSetting(const QVariant& value) {
  const QString setting = value.toString();
  if (setting == QLatin1String("Single")) return Single;
  if (setting == QLatin1String("DoubleMax")) return DoubleMax;
  if (setting == QLatin1String("DoubleBoth")) return DoubleBoth;
  // An absent setting is normal and stays silent. Matching is case-sensitive, so "single" is
  // traced as unknown and still gives Single.
  if (value.isValid()) trace(QStringLiteral("unknown AppleScrollBarVariant: %1").arg(setting));
  return Single;
}
