#include "agent/VPWebManagementDelegate.h"
