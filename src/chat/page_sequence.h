// Page mode: the caller types a reason and the door pages the sysop with an
// animated, beeping marquee on both screens.
#pragma once

#include "base/text.h"

// Shows the page screen, reads the reason and pages the sysop. The sysop's
// Enter starts the chat; every other outcome ends the program.
[[noreturn]] void page_sequence();

// The animation frames, as written to the screen (colour codes included).
// Frame 1 to 36 of "Paging the skizzo" running through its field of dots.
Text paging_frame(int f);
// Frame 1 to 31 of the ENTER animation shown after a reason too short.
Text enter_frame(int j);
// Frame 1 to 16 of the intro: the first k characters of its text, pushed
// to the right end of the brackets.
Text intro_frame(int k);
