#include "daemon/VudizuvDaemonDelegate.h"
