// The one record of the platform's pieces.
#include "platform/platform.h"

Platform Plat;
