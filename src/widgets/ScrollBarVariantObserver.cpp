/*
 * Turns each arrival of the change notification into one call on the shared helper, ignoring the
 * notification's arguments; the caller owns the returned observer.
 */
#include "widgets/ScrollBarVariantObserver.h"

#include "widgets/AppleScrollBarVariantHelper.h"

namespace widgets {

std::unique_ptr<platform::DistributedNotificationObserver> observeScrollBarVariantChanges() {
  return std::make_unique<platform::DistributedNotificationObserver>(
      AppleScrollBarVariantHelper::kChangedNotification, [](const QString&, const QVariantMap&) {
        AppleScrollBarVariantHelper::shared().appleAquaScrollBarVariantChanged();
      });
}

}  // namespace widgets
