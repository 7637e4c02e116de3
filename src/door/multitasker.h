// Finding the environment and giving time slices back while waiting.
#pragma once

void detect_multitasker();
void release_time_slice();
