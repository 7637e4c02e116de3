#include "platform/platform.h"

Platform Plat;
