#include "monitor/VudizuvMonitorDelegate.h"
