// Screen codes: bell, clear to end of line, clear screen, and the column
// codes that move the cursor along the current line.
#include <string_view>

#include "codes/case_search.h"
#include "codes/information_codes.h"
#include "codes/replace_code.h"

void expand_beep_code(Text& text) {
    put_code(text, "@BEEP@", [] { return Text("\x07"); });
}

void expand_clear_eol_code(Text& text) {
    put_code(text, "@CLREOL@", [] { return Text("\x1B[K"); });
}

void expand_clear_screen_code(Text& text) {
    put_code(text, "@CLS@", [] { return Text("\x1B[0m\x1B[2J"); });
}

// @POS:32@ becomes CR ESC [ 32 C: back to the first column, then 32 to the
// right. The two bytes after the colon are taken over unchecked and the byte
// seven places on, the closing "@" of a well-formed code, becomes the "C";
// a one-digit column therefore gives up the byte behind the code instead.
void expand_column_codes(InformationPass& pass) {
    constexpr std::string_view kColumnCode = "@POS:";
    Text& t = pass.text;
    bool replaced = false;
    std::size_t from = 0;
    for (;;) {
        // No code can start before the last replacement: one that did would
        // run into its CR, and a code holds no CR.
        std::size_t p = find_ignoring_case(t, kColumnCode, from);
        if (p == Text::npos) break;
        std::size_t close = p + 7;
        // A code cut short by the end of the text gets its "C" at the end.
        if (close > t.size()) close = t.size();
        t.erase(close, 1);
        t.insert(close, Text("C"));
        t.erase(p, kColumnCode.size());
        t.insert(p, Text("\r\x1B["));
        from = p;
        replaced = true;
    }
    if (replaced) pass.upper = case_upper(t);
}
