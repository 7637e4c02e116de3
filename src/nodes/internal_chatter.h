// The kit's own chat between the sysop and the caller: two windows of ten
// lines on one screen, both typing at once (ALT-Z), and the plainer
// one-window cheezy chatter that ALT-Z opens inside it.
#pragma once

// The chatter until CTRL-Q from either side or ESC from the sysop; inside
// a running chatter, the cheezy chatter instead.
void internal_chatter();
// The cheezy chatter until ESC from either side.
void cheezy_chatter();
