#pragma once
// The user's placement of scroll arrows ("AppleScrollBarVariant" in the settings all programs
// share): read on first use and again whenever the placement changes.
#include <QVariant>

class AppleScrollBarVariantHelper {
 public:
  enum Variant { Single = 0, DoubleMax = 1, DoubleBoth = 2 };

  static inline const QString kSettingKey = QStringLiteral("AppleScrollBarVariant");
  static inline const QString kChangedNotification = QStringLiteral("AppleAquaScrollBarVariantChanged");

  // The stored placement; the first call creates the shared instance and reads the setting.
  static int currentVariant();
  static AppleScrollBarVariantHelper& shared();

  // Reads the setting again; called on the notification kChangedNotification.
  void appleAquaScrollBarVariantChanged();

  // "Single" 0, "DoubleMax" 1, "DoubleBoth" 2. Anything else reads as Single, with a trace line
  // for a value that is present but unknown.
  static int variantForSetting(const QVariant& value);

 private:
  AppleScrollBarVariantHelper();

  int variant_ = Single;
};
