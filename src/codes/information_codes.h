// The code passes that run before the colour codes: information and screen
// codes (only while the host's records are held and codes are enabled), and
// the codes that need no host data (clock, speed, versions).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "codes/case_search.h"
#include "codes/replace_code.h"

// The state the groups of the first pass share. `upper` is case_upper of the
// text as the pass found it; the groups test their two-byte prefixes on it,
// and only the column step renews it. `handed` is case_upper of the text as
// it was handed to the pass and is never renewed: a code that acts (hang-up,
// who's online) acts only when it stood there, never when a value put in by
// an earlier group brought it in.
struct InformationPass {
    Text& text;
    Text upper;
    Text handed;
    std::uint16_t day_limit = 0;  // KB a day for the caller's connection rate
};

// replace_code for a code of the "@NAME@" form, the value worked out only
// when the text holds the code: most texts hold few codes, so this skips
// most of the work of a pass, and values that cost something to find are
// found only when shown.
template <typename MakeValue>
void put_code(Text& text, std::string_view code, MakeValue make_value) {
    std::string_view key = code.substr(0, code.size() - 1);
    if (find_ignoring_case(text, key) == Text::npos) return;
    text = replace_code(text, Text(code), make_value());
}

// Information and screen codes, group by group in their fixed order.
void expand_information_codes(Text& text);
// "@SYSTIME@", "@SYSSTIME@", "@SYSDATE@", "@BAUD@", "@VERSION@", "@DOORVERSION@".
void expand_host_independent_codes(Text& text);

// Screen codes, each run at its place inside the first pass.
void expand_beep_code(Text& text);
void expand_clear_eol_code(Text& text);
void expand_clear_screen_code(Text& text);
// "@POS:nn@" codes; renews pass.upper after each one it replaces.
void expand_column_codes(InformationPass& pass);

// The "@USERON<n>...@" codes of the callers on the other nodes, from the
// who's-on table (reloaded from USERON.BBS when it is older than the current
// clock second). Runs only when the host enables them.
void expand_whos_on_codes(Text& text);
