#pragma once
#include "platform/ApplicationDelegate.h"

// The ZedividivoRid program's answers about the signed-in account: the names the session account
// publishes when they change, kept under a lock because logging threads read them while the main
// thread sets them.
class ZedividivoRidDelegate : public platform::AccountNamesDelegate {};
