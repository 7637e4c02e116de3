// The eight ways the chat blanks both screens as it ends.
#pragma once

constexpr int kWipeCount = 8;

// Wipe n, 1 to 8, drawn through the door's output so the caller's screen
// empties in step with the local one. Each leaves the same screen: rows 1
// to 24 blank on black.
void screen_wipe(int n);
// One of the eight, each as likely, unless a test has chosen one.
void random_screen_wipe();
// For the end-to-end tests: wipe n from now on (1 to 8; anything else goes
// back to chance).
void choose_screen_wipe(int n);
