#include "app/ZedividivoRidDelegate.h"
