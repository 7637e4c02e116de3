// The eight ways the chat blanks both screens as it ends.
#pragma once

constexpr int kWipeCount = 8;

// Wipe n, 1 to 8, drawn through the door's output so the caller's screen
// empties in step with the local one. Rows 1 to 23 end blank; wipes 7 and 8
// blank columns 1 to 79 of rows 1 to 24 instead.
void screen_wipe(int n);
// One of the eight, each as likely.
void random_screen_wipe();
