// The scroll-arrow placement is read again when the desktop session announces its change.
#include "widgets/ScrollBarVariantObserver.h"
#include "TestSupport.h"
#include "platform/DistributedNotifications.h"
#include "platform/UserDefaults.h"
#include "widgets/AppleScrollBarVariantHelper.h"

#include <gtest/gtest.h>

TEST(ScrollBarVariantObserver, TheChangeNotificationMakesTheHelperReadThePlacementAgain) {
  vztest::ScopedStateRoot root;
  platform::UserDefaults& shared = platform::UserDefaults::global();
  ASSERT_TRUE(shared.setValue(AppleScrollBarVariantHelper::kSettingKey, "Single"));
  ASSERT_EQ(AppleScrollBarVariantHelper::currentVariant(), AppleScrollBarVariantHelper::Single);
  const auto observer = widgets::observeScrollBarVariantChanges();
  ASSERT_TRUE(observer->isObserving());
  observer->observeOnlyThisProcess();

  // Another program changes the placement: nothing is read until the notification comes.
  ASSERT_TRUE(shared.setValue(AppleScrollBarVariantHelper::kSettingKey, "DoubleBoth"));
  EXPECT_EQ(AppleScrollBarVariantHelper::currentVariant(), AppleScrollBarVariantHelper::Single);
  ASSERT_TRUE(platform::postDistributedNotification("AppleAquaScrollBarVariantChanged"));
  EXPECT_TRUE(vztest::waitUntil(
      [] { return AppleScrollBarVariantHelper::currentVariant() == AppleScrollBarVariantHelper::DoubleBoth; }));
}
