// The first two code passes: information and screen codes, then the codes
// that need no host data.
//
// The information codes come in groups. Each group runs only when the text,
// as it stood when the pass began or after the last column code, holds the
// group's two-byte prefix, so a text without "@B" never pays for the "@B"
// codes. The groups keep a fixed
// order, and that order is visible: a value inserted by one group can carry a
// code of a later group. The order is
//   @B  @C  @D  @E  @F  @FREESPACE  @H  @QORCLIK  @INCONF  @K  @KFREESPACE
//   @L  @M  @MFREESPACE  @N  column codes  @S  @T  @U  @VOICE  @WHO  @USERON
// with the screen codes at the end of the @B and @C groups.
#include <string_view>

#include "codes/case_search.h"
#include "codes/information_codes.h"
#include "codes/replace_code.h"
#include "door/door_state.h"
#include "platform/platform.h"

namespace {

void group_b(InformationPass& pass) {
    expand_beep_code(pass.text);
}

void group_c(InformationPass& pass) {
    expand_clear_eol_code(pass.text);
    expand_clear_screen_code(pass.text);
}

struct CodeGroup {
    const char* prefix;  // nullptr: the step makes its own test
    void (*run)(InformationPass&);
};

constexpr CodeGroup kGroups[] = {
    {"@B", group_b},
    {"@C", group_c},
    {nullptr, expand_column_codes},
};

Text two_digit_text(int n) {
    Text t;
    t.push_back(static_cast<std::uint8_t>('0' + n / 10 % 10));
    t.push_back(static_cast<std::uint8_t>('0' + n % 10));
    return t;
}

}  // namespace

void expand_information_codes(Text& text) {
    InformationPass pass{text, case_upper(text)};
    for (const CodeGroup& group : kGroups) {
        if (group.prefix != nullptr && find_ignoring_case(pass.upper, group.prefix) == Text::npos) continue;
        group.run(pass);
    }
}

void expand_host_independent_codes(Text& text) {
    if (find_ignoring_case(text, "@SYS") != Text::npos) {
        // One reading for all three, so time and date agree with each other.
        ClockReading now = Plat.clock->now();
        Text hh = two_digit_text(now.hour), mm = two_digit_text(now.minute), ss = two_digit_text(now.second);
        put_code(text, "@SYSTIME@", [&] { return hh + ":" + mm; });
        put_code(text, "@SYSSTIME@", [&] { return hh + ":" + mm + ":" + ss; });
        put_code(text, "@SYSDATE@", [&] {
            return two_digit_text(now.day) + "/" + two_digit_text(now.month) + "/" + two_digit_text(now.year % 100);
        });
    }
    put_code(text, "@BAUD@", [] { return number_text(Door.BaudRate); });
    put_code(text, "@VERSION@", [] { return Door.DoorVersion; });
    put_code(text, "@DOORVERSION@", [] { return Text("VIVIVOD 0.10"); });
}
