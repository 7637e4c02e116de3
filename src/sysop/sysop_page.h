// Telling the sysop of a page wherever the sysop is: the consoles attached
// from elsewhere ring and show it, and the sysop's page command runs.
#pragma once

#include "base/text.h"

void tell_sysop_of_page(const Text& reason);
