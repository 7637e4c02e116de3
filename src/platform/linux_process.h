// The end of the process: the local screen is closed (its last contents
// staying readable), the caller's terminal gets its settings back, and the
// process exits with the code.
#pragma once

#include "platform/platform.h"

ProcessEnd* linux_process_end();
