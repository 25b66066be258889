#pragma once
#include "platform/ApplicationDelegate.h"

// The VPWebManagement program's answers about the signed-in account: the names it keeps, which its
// logging threads read while the main thread sets them.
class VPWebManagementDelegate : public platform::AccountNamesDelegate {};
