// The title bar's jokes and banners, and how one is chosen while nobody types.
#include "chat/quips.h"

#include <cassert>

#include "chat/chat_state.h"

namespace {

// Joke n sits at index n - 1. More strings than kJokeCount will not compile, but fewer will,
// leaving null pointers at the end, so the count and the list must change together.
const char* const kJokes[kJokeCount] = {
    "You know the joke of that man with a rope? .... he was al tied up!",
    "To Chat Or Not To Chat.................... stupid question... WE WANNA CHAT OKFOZ!",
    "Don't be so vexo!",
    "Warning! Vuda not found!",
    "And now it's time 4 the commercials!...",
    "NEW! ... Quimbly Action Figures!... get them now... at your local newsagents!",
    "Mmmmm... it smells over here.... jich!",
    "No no... windows isn't a virus... virusses DO something!",
    "(A)bort (F)ail (T)oss computer across room",
    "(A)bort (R)etry (I)nfluence with large hammer",
    "(A)bort (R)etry (S)ue",
    "(A)bort (R)etry (T)ake an axe to it?",
    "(A)bort (R)epent (I)gnorant?",
    "(A)bort (R)etry (F)ail, (G)rab_Hammer",
    "(A)bort (R)etry (G)et The Sledge Hammer",
    "(A)bort (R)etry (I)gnore, (K)ick system?",
    "(A)bort (R)etry (I)gnore, (O)verthrow System?",
    "(A)bort (R)etry (I)gnore, (S)orry I Asked!",
    "(A)bort (R)etry (K)ill innocent bystanders",
    "(A)bort (R)etry (P)anic",
    "(A)bort (R)etry (P)retend this never happened . . .",
    "(A)bort (R)etry (S)ell it",
    "(A)bort (R)etry (S)mack the @#$&*~ thing!",
    "(A)bort (R)etry (S)mack the friggin thing",
    "(D)inner not ready:  (A)bort (R)etry (P)izza",
    "(I)gnore (R)etry (A)bort (M)eltdown",
    "Man... this realy suxx!",
    "No, that's not a gun in my pocket. I am happy to see you.",
    "Is that a tic-tac in your pocket or are you just glad to see me?",
    "You look like a hooker I knew in Fresno.",
    "They call me Milk, because I do your body good.",
    "Hey baby, what winks and fucks like a tiger?",
    "You sweat just like Zandervo.",
    "Well, fuck me if I'm wrong but is your name Bob?",
    "If I said you had a beautiful body, would you hold it against me?",
    "Does your ass still hurt from when you fell out of heaven?",
    "Do you believe in love at first sight? If not,, I'll walk by again.",
    "That dress would look great on the floor next to my bed.",
};

// Indexed by n - kFirstBanner, as the banners' numbers follow on from the jokes'. After a \xF0 the
// next character must not be a hex digit, or the compiler takes it into the escape.
const char* const kBanners[kQuipCount - kJokeCount] = {
    "--==\xF0\xF0Melt Down!\xF0\xF0==--",
    "! WaRNiNg !! WaRNiNg !",
    "   BSA breaking in!   ",
    "      NeWS FLaSH!     ",
    "       HD CRaSH!      ",
    "       VeXO CHaT      ",
};

constexpr std::uint8_t kJokeColour = 7;  // light grey
constexpr std::size_t kLeadBlanks = 22;  // the joke enters the field from its right edge
constexpr std::size_t kTrailBlanks = 5;
// The banners are 22 characters wide, so this cut drops their last two: the "Melt Down!" one loses
// its closing "--".
constexpr std::size_t kFlashMax = 20;

}  // namespace

Text joke_text(int n) {
    assert(n >= 1 && n <= kJokeCount);
    return Text(kJokes[n - 1]);
}

Text banner_text(int n) {
    assert(n >= kFirstBanner && n <= kQuipCount);
    return Text(kBanners[n - kFirstBanner]);
}

// Fills one of the two title fields and leaves the other as it was. The colour is set for a banner
// too, though only the marquee text is built here.
void show_quip(int n) {
    assert(n >= 1 && n <= kQuipCount);
    Chat.marquee_colour = kJokeColour;
    if (n < kFirstBanner) {
        // A joke's "@" is plain text: the marquee sends it a character at a
        // time, so no code can form.
        Text marquee(kLeadBlanks, ' ');
        // "Don't be so vexo!" has 17 characters, so its marquee is 22 + 17 + 5 = 44 long.
        marquee += joke_text(n);
        marquee += Text(kTrailBlanks, ' ');
        Chat.title_marquee = marquee;
    } else {
        Chat.flash_message = banner_text(n).substr(0, kFlashMax);
    }
}

void pick_quip() { pick_quips(1); }

// Looks ahead without choosing a quip: returns the number, counted from 1, of the first pass whose
// draws hit. 0 means a title text is still showing or no pass up to `limit` hits.
std::int64_t passes_to_next_quip(std::int64_t limit) {
    if (!Chat.title_marquee.empty() || !Chat.flash_message.empty()) return 0;
    // The draws run on a copy, so Chat.random_state stays where it was.
    std::uint32_t state = Chat.random_state;
    for (std::int64_t pass = 1; pass <= limit; ++pass) {
        if (chat_random_from(state, 750) != 30) continue;
        // Drawn only after the first draw hits, so a pass uses one number or two; drawing both
        // every time would shift all later passes.
        if (chat_random_from(state, 200) == 20) return pass;
    }
    return 0;
}

