// Fills the kit's table of hooks with the features built above it.
#pragma once

// Called once at the program's start, before the kit runs; the test
// fixtures call it too, so that the kit under test has its features.
void install_kit_hooks();
