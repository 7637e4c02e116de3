// The jokes and banners that drop into the title bar while nobody types.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "chat/chat_state.h"

constexpr int kJokeCount = 38;    // items 1 to 38
constexpr int kFirstBanner = 39;  // items 39 to 44
constexpr int kQuipCount = 44;

// Joke n, 1 to 38.
Text joke_text(int n);
// Banner n, 39 to 44: always 22 characters.
Text banner_text(int n);

// Item n of the 44 put into the title bar: a joke becomes a light-grey
// marquee with blanks at both ends, a banner the flash message (its first 20
// characters).
void show_quip(int n);

// The joke pick of one idle pass: while neither a marquee nor a flash runs,
// one chance in 750 x 200 of an item drawn from the 44.
void pick_quip();
// The pick once for each of `passes` idle passes, stopping at the first hit:
// in place in the chat loop, which draws on every pass.
inline void pick_quips(std::int64_t passes) {
    if (!Chat.title_marquee.empty() || !Chat.flash_message.empty()) return;
    for (std::int64_t i = 0; i < passes; ++i) {
        if (chat_random(750) != 30) continue;
        if (chat_random(200) != 20) continue;
        show_quip(static_cast<int>(chat_random(kQuipCount)) + 1);
        return;
    }
}
// Without drawing: the pass, 1 to `limit`, at which the pick would hit if
// nothing else draws meanwhile; 0 when none of them would (or an item runs).
std::int64_t passes_to_next_quip(std::int64_t limit);
