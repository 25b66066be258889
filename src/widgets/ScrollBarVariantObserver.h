#pragma once
// Keeps AppleScrollBarVariantHelper's placement current in a program with windows: the
// distributed notification AppleScrollBarVariantHelper::kChangedNotification makes it read the
// setting again. The re-reading lasts as long as the returned observer.
#include "platform/DistributedNotifications.h"

#include <memory>

namespace widgets {

std::unique_ptr<platform::DistributedNotificationObserver> observeScrollBarVariantChanges();

}  // namespace widgets
