#include "platform/ApplicationDelegate.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<ApplicationDelegate*> gDelegate{nullptr};
}

void setApplicationDelegate(ApplicationDelegate* delegate) { gDelegate.store(delegate); }
ApplicationDelegate* applicationDelegate() { return gDelegate.load(); }

}  // namespace platform
