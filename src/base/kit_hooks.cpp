// The kit's table of hooks, empty until the program's start fills it.
#include "base/kit_hooks.h"

KitHooks Hooks;
