// The jokes and banners, the items they make in the title bar, and the joke
// pick of the chat's idle pass.
#include <optional>

#include "chat/quips.h"
#include "commands_fixture.h"

namespace commands_test {
namespace {

// Checks the joke and banner tables, how show_quip turns an item number into a marquee or a flash
// message, and when the random pick shows one. The tests work on the global Chat: they set
// random_state, empty both texts, run the code and read the same fields back. For the pick,
// find_state tries generator states through draws_from until one gives the wanted draws, so the
// outcome is known beforehand. The later tests count passes over long runs, and the last one
// drives the whole chat loop on the fake platform.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST(QuipTables, EveryJokeFitsAMarqueeAndEveryBannerIs22Wide) {
    for (int n = 1; n <= kJokeCount; ++n) {
        Text joke = joke_text(n);
        EXPECT_FALSE(joke.empty()) << n;
        // 22 + joke + 5 must stay within a text, or the marquee's tail is lost.
        EXPECT_LE(joke.size() + 27, Text::kMax) << n;
    }
    for (int n = kFirstBanner; n <= kQuipCount; ++n) EXPECT_EQ(banner_text(n).size(), 22u) << n;
}

TEST(QuipTables, TextsStandAsWritten) {
    const struct {
        int n;
        std::string text;
    } cases[] = {
        {1, "You know the joke of that man with a rope? .... he was al tied up!"},
        {2, "To Chat Or Not To Chat.................... stupid question... WE WANNA CHAT OKFOZ!"},
        {23, "(A)bort (R)etry (S)mack the @#$&*~ thing!"},
        {25, "(D)inner not ready:  (A)bort (R)etry (P)izza"},
        {37, "Do you believe in love at first sight? If not,, I'll walk by again."},
        {38, "That dress would look great on the floor next to my bed."},
        {39, "--==\xF0\xF0Melt Down!\xF0\xF0==--"},
        {41, "   BSA breaking in!   "},
        {44, "       VeXO CHaT      "},
    };
    for (const auto& c : cases) {
        // Jokes and banners share one numbering but have separate lookups, split at kFirstBanner.
        Text t = c.n < kFirstBanner ? joke_text(c.n) : banner_text(c.n);
        EXPECT_EQ(t.str(), c.text) << c.n;
    }
}

class QuipTest : public CommandsTest {};

TEST_F(QuipTest, ItemsBecomeAMarqueeOrAFlash) {
    const struct {
        int item;
        std::string marquee;  // empty: a banner
        std::string flash;
    } cases[] = {
        {3, blanks(22) + "Don't be so vexo!" + blanks(5), ""},
        // The "@" of a joke is put into the marquee as it stands.
        {23, blanks(22) + "(A)bort (R)etry (S)mack the @#$&*~ thing!" + blanks(5), ""},
        {2, blanks(22) + "To Chat Or Not To Chat.................... stupid question... WE WANNA CHAT OKFOZ!" +
                blanks(5),
         ""},
        {39, "", "--==\xF0\xF0Melt Down!\xF0\xF0=="},
        {40, "", "! WaRNiNg !! WaRNiNg"},
        {44, "", blanks(7) + "VeXO CHaT" + blanks(4)},
    };
    for (const auto& c : cases) {
        // Both texts are emptied so that the kind an item does not use must still be empty
        // afterwards. The colour starts at 12 so that the 7 expected below can only come from
        // show_quip.
        Chat.title_marquee.clear();
        Chat.flash_message.clear();
        Chat.marquee_colour = 12;
        show_quip(c.item);
        EXPECT_EQ(Chat.title_marquee.str(), c.marquee) << c.item;
        // A flash keeps only the first 20 of a banner's 22 characters: item 39 loses its closing
        // "--", and item 44 keeps four of its six trailing blanks.
        EXPECT_EQ(Chat.flash_message.str(), c.flash) << c.item;
        EXPECT_EQ(Chat.marquee_colour, 7) << c.item;
    }
    // Joke 3 takes 22 marquee steps.
    show_quip(3);
    // The joke has 17 characters, so the marquee is 22 + 17 + 5 = 44 long, and taking off the
    // leading 22 leaves 22 steps.
    EXPECT_EQ(Chat.title_marquee.size() - 22, 22u);
}

// What the chat's generator gives from a state, drawn by the generator itself.
struct Draws {
    std::uint32_t first, second, item;
    std::uint32_t after_one, after_two, after_three;  // the state after each draw
};

// Takes all three draws in the pick's order and with its ranges, even where the pick would stop
// early, so the state after each possible stop is known. It leaves Chat.random_state three draws
// on, so callers must set the state again before running the pick.
Draws draws_from(std::uint32_t state) {
    Draws d{};
    Chat.random_state = state;
    d.first = chat_random(750);
    d.after_one = Chat.random_state;
    d.second = chat_random(200);
    d.after_two = Chat.random_state;
    d.item = chat_random(kQuipCount);
    d.after_three = Chat.random_state;
    return d;
}

template <typename Pred>
std::optional<std::uint32_t> find_state(Pred pred) {
    // A state giving 30 and then 20 turns up about once in 750 * 200 = 150000 tries, so this limit
    // of some 67 million leaves ample room. Running out gives nullopt, which the callers assert
    // against.
    for (std::uint32_t s = 1; s < (1u << 26); ++s)
        if (pred(draws_from(s))) return s;
    return std::nullopt;
}

TEST_F(QuipTest, PickNeedsThirtyBelow750ThenTwentyBelow200) {
    auto miss_first = find_state([](const Draws& d) { return d.first != 30; });
    auto miss_second = find_state([](const Draws& d) { return d.first == 30 && d.second != 20; });
    // The item draw counts from 0 and item numbers from 1: a draw of 37 is joke 38, a draw of 38
    // is banner 39.
    auto hit_joke = find_state([](const Draws& d) { return d.first == 30 && d.second == 20 && d.item + 1 < 39; });
    auto hit_banner = find_state([](const Draws& d) { return d.first == 30 && d.second == 20 && d.item + 1 >= 39; });
    ASSERT_TRUE(miss_first && miss_second && hit_joke && hit_banner);

    const struct {
        const char* name;
        std::uint32_t state;
        int draws;  // how many numbers the pick takes
        bool shows;
    } cases[] = {
        {"first draw not 30", *miss_first, 1, false},
        {"30, then not 20", *miss_second, 2, false},
        {"30, 20 and a joke", *hit_joke, 3, true},
        {"30, 20 and a banner", *hit_banner, 3, true},
    };
    for (const auto& c : cases) {
        Draws d = draws_from(c.state);
        Chat.title_marquee.clear();
        Chat.flash_message.clear();
        Chat.marquee_colour = 10;
        // This must come after draws_from, which has moved the generator on.
        Chat.random_state = c.state;
        pick_quip();
        // The final state tells how many numbers were taken: a pick that fails on its first draw
        // must not take the second, nor one that fails on the second an item.
        std::uint32_t expected_state = c.draws == 1 ? d.after_one : c.draws == 2 ? d.after_two : d.after_three;
        EXPECT_EQ(Chat.random_state, expected_state) << c.name;
        if (!c.shows) {
            EXPECT_TRUE(Chat.title_marquee.empty() && Chat.flash_message.empty()) << c.name;
            EXPECT_EQ(Chat.marquee_colour, 10) << c.name;
            continue;
        }
        int item = static_cast<int>(d.item) + 1;
        if (item < kFirstBanner) {
            EXPECT_EQ(Chat.title_marquee.str(), blanks(22) + joke_text(item).str() + blanks(5)) << c.name;
            EXPECT_TRUE(Chat.flash_message.empty()) << c.name;
        } else {
            EXPECT_EQ(Chat.flash_message.str(), banner_text(item).str().substr(0, 20)) << c.name;
            EXPECT_TRUE(Chat.title_marquee.empty()) << c.name;
        }
    }
}

TEST_F(QuipTest, NoPickWhileAMarqueeOrAFlashRuns) {
    const struct {
        const char* marquee;
        const char* flash;
    } cases[] = {{"                      running marquee     ", ""}, {"", "  flashing"}};
    // From this state a pass that did draw would show a quip at once, so the unchanged state and
    // texts below prove that the passes were held back.
    auto hit = find_state([](const Draws& d) { return d.first == 30 && d.second == 20; });
    ASSERT_TRUE(hit);
    for (const auto& c : cases) {
        Chat.title_marquee = c.marquee;
        Chat.flash_message = c.flash;
        Chat.marquee_colour = 10;
        Chat.random_state = *hit;
        pick_quips(1000);
        EXPECT_EQ(Chat.random_state, *hit) << c.marquee << c.flash;  // nothing drawn
        EXPECT_EQ(Chat.title_marquee.str(), c.marquee);
        EXPECT_EQ(Chat.flash_message.str(), c.flash);
        EXPECT_EQ(Chat.marquee_colour, 10);
    }
}

TEST_F(QuipTest, PassesAreTriedOneByOneUpToTheFirstHit) {
    Chat.title_marquee.clear();
    Chat.flash_message.clear();
    // Where one pass at a time first hits, from a fixed start.
    const std::uint32_t start = 12345;
    Chat.random_state = start;
    long hit_pass = 0;
    std::uint32_t state_at_hit = 0;
    // The limit is about 33 times the 150000 passes an average hit needs. The loop ends at the
    // first hit, with its pass number and state kept.
    for (long pass = 1; pass <= 5'000'000 && hit_pass == 0; ++pass) {
        pick_quip();
        if (!Chat.title_marquee.empty() || !Chat.flash_message.empty()) {
            hit_pass = pass;
            state_at_hit = Chat.random_state;
        }
    }
    // Fails both when no hit came (0) and when it came on pass 1, which would leave the "one pass
    // short" case below with no passes to run.
    ASSERT_GT(hit_pass, 1);
    Text first_marquee = Chat.title_marquee, first_flash = Chat.flash_message;

    const struct {
        long passes;
        bool hit;
    } cases[] = {{hit_pass - 1, false}, {hit_pass, true}, {hit_pass + 100000, true}};
    for (const auto& c : cases) {
        Chat.title_marquee.clear();
        Chat.flash_message.clear();
        // The same start gives the same draws, so pick_quips must hit on the very pass found
        // above.
        Chat.random_state = start;
        pick_quips(c.passes);
        EXPECT_EQ(!Chat.title_marquee.empty() || !Chat.flash_message.empty(), c.hit) << c.passes;
        if (c.hit) {
            // It stopped at the hit: no draws after it.
            EXPECT_EQ(Chat.random_state, state_at_hit) << c.passes;
            EXPECT_EQ(Chat.title_marquee, first_marquee);
            EXPECT_EQ(Chat.flash_message, first_flash);
        }
    }
}

TEST_F(QuipTest, AboutOneItemIn150000PassesJokesAndBannersAlike) {
    Chat.random_state = 777;
    int jokes = 0, banners = 0;
    for (long pass = 0; pass < 30'000'000; ++pass) {
        pick_quip();
        if (!Chat.title_marquee.empty()) ++jokes;
        if (!Chat.flash_message.empty()) ++banners;
        // Emptied after each pass, or one quip would be counted again on every later pass.
        Chat.title_marquee.clear();
        Chat.flash_message.clear();
    }
    // 200 expected, 38 parts jokes to 6 banners.
    EXPECT_GT(jokes + banners, 140);
    // 30 million passes at 1 in 150000 give 200 on average with a spread of about 14, so the
    // limits are wide. By the 38 to 6 split some 173 should be jokes and 27 banners.
    EXPECT_LT(jokes + banners, 270);
    EXPECT_GT(jokes, banners * 2);
    EXPECT_GT(banners, 5);
}

// The chat loop left alone for a while: its idle pass counts the time it
// sleeps as passes and tries the pick for each, so a quip shows.
TEST_F(QuipTest, AQuietChatShowsAQuipInTheTitleBar) {
    std::string seen_marquee, seen_flash, field;
    int field_pos = 0;
    plat.screen.on_present = [&](const std::uint8_t*) {
        // Only the first quip is kept; a later one must not replace it, as the field below is
        // compared with it.
        if (seen_marquee.empty() && seen_flash.empty()) {
            seen_marquee = Chat.title_marquee.str();
            seen_flash = Chat.flash_message.str();
        }
        // The first marquee step that has been drawn: the field shows the
        // marquee from its position on.
        if (field_pos == 0 && !Chat.title_marquee.empty() && Chat.marquee_pos >= 1) {
            // Position and cells are taken from the same frame, since the marquee moves on between
            // frames. A field_pos of 0 means nothing has been captured yet.
            field_pos = Chat.marquee_pos;
            field = cells(13, 29, 50);
        }
    };
    // Twenty quiet minutes are some 1.5 million passes; then the sysop ends.
    plat.keyboard.type_at(plat.clock.now_hundredths + 20 * 6000, "\x1B");
    // The chat ends by throwing ExitCalled; if run_chat simply returned, the code would stay -1
    // and the check below would fail.
    int code = -1;
    try {
        run_chat();
    } catch (const ExitCalled& e) {
        code = e.code;
    }
    // The callback refers to this test's local variables, so it is taken off before they go out of
    // scope.
    plat.screen.on_present = nullptr;
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(seen_marquee.empty() && seen_flash.empty());
    bool known = false;
    for (int n = 1; n <= kJokeCount; ++n) known |= seen_marquee == blanks(22) + joke_text(n).str() + blanks(5);
    for (int n = kFirstBanner; n <= kQuipCount; ++n) known |= seen_flash == banner_text(n).str().substr(0, 20);
    EXPECT_TRUE(known) << seen_marquee << "|" << seen_flash;
    if (!seen_marquee.empty()) {
        // A position of 0 would turn into a huge offset in the substr below, so the test stops
        // here instead. Positions count from 1: position 1 shows the marquee's first 22
        // characters.
        ASSERT_GE(field_pos, 1);
        EXPECT_EQ(field, seen_marquee.substr(static_cast<std::size_t>(field_pos - 1), 22));
    }
}

}  // namespace
}  // namespace commands_test
