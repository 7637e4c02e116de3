// The chat screen: the background picture, the title bar and the two names.
#include "chat/chat_state.h"
#include "codes/replace_code.h"
#include "door/door_state.h"
#include "door/output.h"

namespace {
// Row 13 from column 28: the bar's ends in dark grey, cyan and white rules,
// and the name in the middle.
const char kTitleBar[] =
    "\x1B[6C\x1B[0;1;30m\xFA=\xF0\xC4\xC4\x1B[36m\xC4\xC4\x1B[37m\xC4\xC4\x1B[0mZUDOV!"
    "\x1B[1m\xC4\xC4\x1B[36m\xC4\xC4\x1B[30m\xC4\xC4\xF0=\xFA";
constexpr int kNameWidth = 20;

Text caller_name() { return Door.RecordsLoaded ? Door.ExitInfo.UserName() : Text(); }
Text sysop_name() { return Door.RecordsLoaded ? Door.Config.SysopName() : Text(); }

// A name comes from a record a caller filled in: it is drawn a byte at a
// time, so nothing in it can form a code, and without its control bytes.
void write_name(const Text& name) {
    Text field = centre_in_field(printable_text(name), kNameWidth);
    for (std::size_t i = 0; i < field.size(); ++i) door_write(Text(field.data() + i, 1));
}
}  // namespace

void draw_chat_screen() {
    show_text_file("VC-CHAT.ANS", "");
    draw_title_bar();
    draw_names();
}

void draw_title_bar() {
    door_goto(13, 22);
    door_write(Text(std::string_view(kTitleBar, sizeof kTitleBar - 1)));
}

void draw_names() {
    door_write_colour_code(Chat.sysop.colour);
    door_goto(3, 18);
    write_name(sysop_name());
    door_write_colour_code(Chat.caller.colour);
    door_goto(23, 44);
    write_name(caller_name());
}
