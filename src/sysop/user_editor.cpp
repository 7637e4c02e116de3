// The user editor: 45 fields of the caller record on one blue screen, each
// edited by its kind, and the save question on leaving.
#include "sysop/user_editor.h"

#include <array>
#include <cstddef>
#include <memory>

#include "base/ascii_case.h"
#include "console/direct_video.h"
#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/helpers.h"
#include "door/host_records.h"
#include "door/input.h"
#include "platform/dos_files.h"

namespace {

#include "sysop/user_editor_screen.inc"

constexpr std::int32_t kCtrlA = 1, kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27;
// Extended keys arrive as 256 plus the scan code, so they never collide with a typed character,
// which stays below 256.
constexpr std::int32_t kShiftTab = 256 + 15;
constexpr int kBlue = 1, kLightBlue = 9, kLightRed = 12, kWhite = 15;
constexpr std::uint8_t kShade = 0xB1;
constexpr std::uint8_t kMask = '*';  // what each typed character of a new password shows
// Must equal the number of rows in kFields: a missing row would be zero-filled, a Text field with
// null accessors that the first draw would call.
constexpr int kFieldCount = 45;

// The length comes from the array's type, so the whole array is decoded and no terminator is
// looked for.
template <std::size_t N>
Text stored(const std::uint8_t (&bytes)[N]) {
    return decode_text(Text(bytes, N));
}

// The kind picks how draw_value shows a field, which editor edit_field calls and, in the line
// editor, which characters typed_text lets in.
enum class Kind : std::uint8_t { Text, Password, Number, Flags, Sex, DateFormat, Time, Date, Attributes, Protocol };

using TextGet = Text (*)(const ExitInfoRecord&);
using TextSet = void (*)(ExitInfoRecord&, const Text&);
using NumberGet = std::int64_t (*)(const ExitInfoRecord&);
using NumberSet = void (*)(ExitInfoRecord&, std::int64_t);

// Text, time and date fields use the text pair of accessors; number, flag, sex, date format and
// protocol fields use the number pair. Password and attributes have neither, so their editors
// reach the record directly.
struct Field {
    Kind kind;
    int col, row;
    int places;          // cells of the value on screen; no value is drawn wider
    // May be smaller than places: the address lines show 50 cells but take 35 characters. A longer
    // stored text stays whole until the sysop shortens it.
    int limit;           // the most characters typed
    // Only Kind::Number reads it, and only as an upper limit; it is 0 in the other rows.
    std::int64_t bound;  // a number's largest value
    TextGet text;
    TextSet set_text;
    NumberGet number;
    NumberSet set_number;
};

// A number goes back into the record in its field's width: a word given -1
// holds 65535.
#define TEXT_OF(Name) \
    [](const ExitInfoRecord& r) { return r.Name(); }, [](ExitInfoRecord& r, const Text& t) { r.Set##Name(t); }, nullptr, nullptr
#define NUMBER_OF(Name)                                                  \
    nullptr, nullptr, [](const ExitInfoRecord& r) -> std::int64_t { return r.Name(); }, \
        [](ExitInfoRecord& r, std::int64_t v) { r.Set##Name(static_cast<decltype(r.Name())>(v)); }
#define NOTHING nullptr, nullptr, nullptr, nullptr

// Five typed digits can reach 99999, so a word field needs its bound; seven digits cannot pass
// kCount.
constexpr std::int64_t kWord = 65535, kByte = 255, kCount = 9999999;

// The fields in the order TAB visits them.
const Field kFields[kFieldCount] = {
    {Kind::Text, 13, 2, 35, 35, 0, TEXT_OF(UserName)},
    {Kind::Text, 13, 3, 35, 35, 0, TEXT_OF(Handle)},
    {Kind::Text, 13, 4, 25, 25, 0, TEXT_OF(Location)},
    {Kind::Password, 13, 5, 16, 15, 0, NOTHING},
    {Kind::Number, 13, 6, 5, 5, kWord, NUMBER_OF(Security)},
    {Kind::Text, 13, 7, 15, 15, 0, TEXT_OF(VoicePhone)},
    {Kind::Text, 13, 8, 15, 15, 0, TEXT_OF(DataPhone)},
    {Kind::Flags, 13, 9, 8, 8, 0, NUMBER_OF(FlagsA)},
    {Kind::Flags, 13, 10, 8, 8, 0, NUMBER_OF(FlagsB)},
    {Kind::Flags, 13, 11, 8, 8, 0, NUMBER_OF(FlagsC)},
    {Kind::Flags, 13, 12, 8, 8, 0, NUMBER_OF(FlagsD)},
    {Kind::Number, 13, 13, 7, 7, kCount, NUMBER_OF(Credit)},
    {Kind::Number, 13, 14, 7, 7, kCount, NUMBER_OF(Pending)},
    {Kind::Number, 13, 15, 5, 5, kWord, NUMBER_OF(Group)},
    {Kind::Sex, 13, 16, 0, 0, 0, NUMBER_OF(Sex)},
    {Kind::Text, 11, 18, 35, 35, 0, TEXT_OF(ForwardTo)},
    {Kind::Text, 11, 19, 50, 35, 0, TEXT_OF(Address1)},
    {Kind::Text, 11, 20, 50, 35, 0, TEXT_OF(Address2)},
    {Kind::Text, 11, 21, 50, 35, 0, TEXT_OF(Address3)},
    {Kind::Text, 11, 22, 66, 35, 0, TEXT_OF(Comment)},
    {Kind::Time, 41, 6, 5, 5, 0, TEXT_OF(LastTime)},
    {Kind::Date, 41, 7, 8, 8, 0, TEXT_OF(LastDate)},
    {Kind::Date, 41, 8, 8, 8, 0, TEXT_OF(FirstDate)},
    {Kind::Date, 41, 9, 8, 8, 0, TEXT_OF(SubDate)},
    {Kind::Date, 41, 10, 8, 8, 0, TEXT_OF(BirthDate)},
    {Kind::Number, 44, 11, 6, 5, kWord, NUMBER_OF(TimeUsed)},
    {Kind::Number, 44, 12, 5, 5, kWord, NUMBER_OF(ScreenLength)},
    {Kind::Number, 44, 13, 3, 3, kByte, NUMBER_OF(LastPwdChange)},
    {Kind::Number, 44, 14, 3, 3, kByte, NUMBER_OF(LastDOBCheck)},
    {Kind::DateFormat, 44, 15, 8, 0, 0, NUMBER_OF(DateFormat)},
    {Kind::Attributes, 72, 2, 0, 0, 0, NOTHING},
    {Kind::Number, 72, 3, 7, 7, kCount, NUMBER_OF(Uploads)},
    {Kind::Number, 72, 4, 7, 7, kCount, NUMBER_OF(Downloads)},
    {Kind::Number, 72, 5, 7, 7, kCount, NUMBER_OF(UploadsK)},
    {Kind::Number, 72, 6, 7, 7, kCount, NUMBER_OF(DownloadsK)},
    {Kind::Number, 72, 7, 7, 7, kCount, NUMBER_OF(TodayK)},
    {Kind::Number, 72, 8, 5, 6, kWord, NUMBER_OF(MsgsPosted)},
    {Kind::Number, 72, 9, 7, 7, kCount, NUMBER_OF(HighMsgRead)},
    {Kind::Number, 72, 10, 7, 7, kCount, NUMBER_OF(NoCalls)},
    {Kind::Number, 72, 11, 3, 3, 999, NUMBER_OF(MsgArea)},
    {Kind::Number, 72, 12, 5, 5, kWord, NUMBER_OF(FileArea)},
    {Kind::Number, 72, 13, 5, 5, kWord, NUMBER_OF(FileGroup)},
    {Kind::Number, 72, 14, 5, 5, kWord, NUMBER_OF(MsgGroup)},
    {Kind::Protocol, 72, 15, 1, 0, 0, NUMBER_OF(DefaultProtocol)},
    {Kind::Number, 72, 16, 3, 3, kByte, NUMBER_OF(Language)},
};

#undef TEXT_OF
#undef NUMBER_OF
#undef NOTHING

// The index of the Security row in kFields, counted from 0. It has to move with that row when
// fields are added or reordered before it.
constexpr int kSecurityField = 4;

// The attribute window's lines: a label, and the bit it shows.
struct AttributeLine {
    const char* label;
    // Pointers to the record's accessors let one loop serve lines that live in different bytes.
    std::uint8_t (ExitInfoRecord::*get)() const;
    void (ExitInfoRecord::*set)(std::uint8_t);
    std::uint8_t mask;
};

// Line i is drawn on row i + 3, so the 17 lines fill rows 3 to 19. The count must agree with
// kLines and the frame in attribute_window.
const AttributeLine kAttributeLines[17] = {
    {"            Deleted :", &ExitInfoRecord::Attribute1, &ExitInfoRecord::SetAttribute1, 0x01},
    {"       Clear screen :", &ExitInfoRecord::Attribute1, &ExitInfoRecord::SetAttribute1, 0x02},
    {"        More prompt :", &ExitInfoRecord::Attribute1, &ExitInfoRecord::SetAttribute1, 0x04},
    {"               ANSI :", &ExitInfoRecord::Attribute1, &ExitInfoRecord::SetAttribute1, 0x08},
    {"            No-kill :", &ExitInfoRecord::Attribute1, &ExitInfoRecord::SetAttribute1, 0x10},
    {"      Xfer priority :", &ExitInfoRecord::Attribute1, &ExitInfoRecord::SetAttribute1, 0x20},
    {" Full screen editor :", &ExitInfoRecord::Attribute1, &ExitInfoRecord::SetAttribute1, 0x40},
    {"         Quiet mode :", &ExitInfoRecord::Attribute1, &ExitInfoRecord::SetAttribute1, 0x80},
    {"           Hot-keys :", &ExitInfoRecord::Attribute2, &ExitInfoRecord::SetAttribute2, 0x01},
    {"             Avatar :", &ExitInfoRecord::Attribute2, &ExitInfoRecord::SetAttribute2, 0x02},
    {" Full screen viewer :", &ExitInfoRecord::Attribute2, &ExitInfoRecord::SetAttribute2, 0x04},
    {"             Hidden :", &ExitInfoRecord::Attribute2, &ExitInfoRecord::SetAttribute2, 0x08},
    {"      Page priority :", &ExitInfoRecord::Attribute2, &ExitInfoRecord::SetAttribute2, 0x10},
    {"    No new echomail :", &ExitInfoRecord::Attribute2, &ExitInfoRecord::SetAttribute2, 0x20},
    {"              Guest :", &ExitInfoRecord::Attribute2, &ExitInfoRecord::SetAttribute2, 0x40},
    {"          Post bill :", &ExitInfoRecord::Attribute2, &ExitInfoRecord::SetAttribute2, 0x80},
    // SelectedMailOnly is a whole byte, 0 or 1.
    {" Selected mail only :", &ExitInfoRecord::SelectedMailOnly, &ExitInfoRecord::SetSelectedMailOnly, 0x01},
};

// The state all the field editors share. They change only the copy, and nothing leaves it until
// the save question is answered with Y. An editor moves on by stepping `field`; esc_seen asks
// user_editor to put the save question, and done ends the editor.
struct Editor {
    ExitInfoRecord copy;
    int field = 0;  // 45 and -1 wrap round
    bool esc_seen = false;
    bool done = false;
};

bool previous_key(std::int32_t k) { return k == kKeyUp || k == kShiftTab; }

// The record file holds one record; a drop file of another host has none,
// and the caller record in memory stands in for it.
bool read_record_file(ExitInfoRecord& record) {
    // Here the copy starts from memory, and write_record_file puts it back in the same place, so
    // the two must test the same condition.
    if (drop_session()) {
        record = Door.ExitInfo;
        return true;
    }
    DosFile file = DosFile::open(stored(kRecordFileName).view(), kOpenReadOnly);
    if (!file.is_open()) return false;
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the record is full.
    // An error and an early end of file both fail, and a partly filled copy is never edited.
    while (got < ExitInfoRecord::kSize) {
        const long r = file.read(record.bytes.data() + got, ExitInfoRecord::kSize - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Replaced whole, so the host never finds half a record; a failure leaves
// the old file and is not reported.
void write_record_file(const ExitInfoRecord& record) {
    if (drop_session()) {
        Door.ExitInfo = record;
        return;
    }
    dos_replace_file(stored(kRecordFileName).view(), record.bytes.data(), ExitInfoRecord::kSize);
}

// The numbers match the keys in edit_choice_field: U is 0, M is 1, F is 2. Any other stored value
// shows as unknown too.
Text sex_name(std::int64_t v) {
    switch (v) {
    case 1: return stored(kSexMale);
    case 2: return stored(kSexFemale);
    default: return stored(kSexUnknown);
    }
}

// The names of the date formats 0 to 3; a value above 3 has none.
Text date_format_name(std::int64_t v) {
    switch (v) {
    case 0: return stored(kDateFormat0);
    case 1: return stored(kDateFormat1);
    case 2: return stored(kDateFormat2);
    case 3: return stored(kDateFormat3);
    default: return Text();
    }
}

// Two-character pieces of a date or time text at every third column, so
// the separators of the background stay.
void draw_pieces(int col, int row, const Text& t, int pieces) {
    // For the date "25-12-96" at column 41, "25" goes to column 41, "12" to 44 and "96" to 47; the
    // separators at 43 and 46 are not touched. A time takes two pieces.
    for (int k = 0; k < pieces; ++k) write_at(col + 3 * k, row, kWhite, kBlue, t.substr(3 * k, 2));
}

// Draws from the copy, not from the live caller record, so changes not yet saved show as well.
void draw_value(const Editor& ed, const Field& f) {
    const ExitInfoRecord& r = ed.copy;
    switch (f.kind) {
    // Cut to the field's cells, so a long text cannot run over the fields to its right.
    case Kind::Text: write_at(f.col, f.row, kWhite, kBlue, f.text(r).substr(0, f.places)); break;
    case Kind::Password:
        // The stored password is never shown.
        write_at(f.col, f.row, kWhite, kBlue, Text(16, kShade));
        write_at(f.col, f.row, kWhite, kBlue, "\xFE YEAH RIGHT \xFE\xB1\xB1");
        break;
    case Kind::Number: write_at(f.col, f.row, kWhite, kBlue, number_text(f.number(r))); break;
    case Kind::Flags: write_at(f.col, f.row, kWhite, kBlue, bit_flags_text(static_cast<std::uint8_t>(f.number(r)))); break;
    case Kind::Sex: write_at(f.col, f.row, kWhite, kBlue, sex_name(f.number(r))); break;
    case Kind::DateFormat: draw_pieces(f.col, f.row, date_format_name(f.number(r)), 3); break;
    case Kind::Time: draw_pieces(f.col, f.row, f.text(r), 2); break;
    case Kind::Date: draw_pieces(f.col, f.row, f.text(r), 3); break;
    // The bits have no value on the main screen; attribute_window shows them.
    case Kind::Attributes: break;
    case Kind::Protocol: write_at(f.col, f.row, kWhite, kBlue, Text(1, static_cast<std::uint8_t>(f.number(r)))); break;
    }
}

// The background goes first because it covers every cell it draws, the values after it. This is
// also how the save box, the password question and the attribute window are taken off the screen.
void draw_editor_screen(const Editor& ed) {
    draw_crunched(kEditorScreen, sizeof kEditorScreen);
    for (const Field& f : kFields) draw_value(ed, f);
}

// Y writes the copy and ends the editor, N ends it and drops the changes, ESC goes back to the
// same field with the copy as it was. Other keys are ignored and the question stays.
void save_prompt(Editor& ed) {
    constexpr int kCol = 31;
    write_at(kCol, 7, kLightBlue, kBlue, Text("\xD5") + Text(16, 0xCD) + Text("\xB8"));
    for (int row = 8; row <= 10; ++row) write_at(kCol, row, kLightBlue, kBlue, Text("\xB3") + Text(16, ' ') + Text("\xB3"));
    write_at(kCol, 11, kLightBlue, kBlue, Text("\xD4") + Text(16, 0xCD) + Text("\xBE"));
    write_at(35, 9, kLightRed, kBlue, stored(kSaveQuestion));
    set_cursor(44, 9);
    for (;;) {
        const std::int32_t k = local_read_code();
        // The test below 256 must come before the cast: an extended code such as 345 (256 + 89)
        // would be cut to 89, which is 'Y', and save the record.
        if (k < 256 && ascii_upper(static_cast<std::uint8_t>(k)) == 'Y') {
            write_at(44, 9, kLightRed, kBlue, "Y");
            write_record_file(ed.copy);
            ed.done = true;
            return;
        }
        if (k < 256 && ascii_upper(static_cast<std::uint8_t>(k)) == 'N') {
            ed.done = true;
            return;
        }
        if (k == kEscape) {
            // The box has covered fields, so the whole screen is drawn again from the copy before
            // editing goes on.
            draw_editor_screen(ed);
            ed.esc_seen = false;
            return;
        }
    }
}

// The place of an automatic separator in a time or date text, or 0.
std::uint8_t separator_at(Kind kind, std::size_t p) {
    // The places fit "23:59" and "25-12-96", counting from 0.
    if (kind == Kind::Time && p == 2) return ':';
    if (kind == Kind::Date && (p == 2 || p == 5)) return '-';
    return 0;
}

// A typed character by the field's kind: what goes in at p, or nothing.
Text typed_text(Kind kind, const Text& text, std::size_t p, std::uint8_t ch) {
    const bool digit = ch >= '0' && ch <= '9';
    switch (kind) {
    case Kind::Number:
        if (digit) return Text(1, ch);
        // A minus is taken only as the first character and only when none stands there, so the
        // text can never hold two.
        if (ch == '-' && p == 0 && (text.empty() || text[0] != '-')) return "-";
        return Text();
    case Kind::Time:
    case Kind::Date: {
        const std::uint8_t sep = separator_at(kind, p);
        // A digit typed where a separator belongs brings it along: with "25" in a date field,
        // typing 1 gives "-1" and the text becomes "25-1".
        if (digit || ch == ' ') return sep != 0 ? Text(1, sep) + Text(1, ch) : Text(1, ch);
        // The separator typed by hand goes in alone, and the next digit then finds no separator
        // due.
        if (sep != 0 && ch == sep) return Text(1, ch);
        return Text();
    }
    default: return Text(1, ch);
    }
}

// The line editor of the text, password, time, date and number fields. It
// ends after TAB, Enter, ESC or CTRL-A, or once the field number changed.
Text edit_text_field(Editor& ed, int col, int row, std::size_t limit, const Text& initial, Kind kind, std::size_t width) {
    Text text = initial;
    std::size_t p = text.size();
    // Kept to notice that a key has stepped ed.field, which is what ends the loop below.
    const int field = ed.field;
    // In a time or date the cursor stays at the end of the text. The separators depend on that,
    // since separator_at judges by the place where the character goes in.
    const bool moves = kind != Kind::Time && kind != Kind::Date;
    const auto shown = [&] { return kind == Kind::Password ? Text(text.size(), kMask) : text; };
    // After a character is taken away, the cell it leaves shows the empty
    // place again (a time or date separator where one belongs).
    const auto redraw_shorter = [&] {
        // With "25-" in a date field, Backspace leaves "25", and the third cell gets its "-" back;
        // after "25-1" the freed cell gets the shade instead.
        const std::uint8_t sep = separator_at(kind, text.size());
        write_text_at(col, row, (shown() + Text(1, sep != 0 ? sep : kShade)).substr(0, width));
    };
    for (;;) {
        write_text_at(col, row, shown().substr(0, width));
        // A text longer than the field is cut on screen, so the cursor stops just after the last
        // cell while p may stand further on.
        set_cursor(col + static_cast<int>(p < width ? p : width), row);
        const std::int32_t k = local_read_code();
        switch (k) {
        case kKeyUp:
        // Up and Down only step the field number; the test at the end of the loop then returns the
        // text.
        case kShiftTab: --ed.field; break;
        case kKeyDown: ++ed.field; break;
        case kTab:
        case kEnter: ++ed.field; return text;
        case kKeyHome: if (moves) p = 0; break;
        case kKeyEnd: if (moves) p = text.size(); break;
        case kKeyLeft: if (moves && p > 0) --p; break;
        // May step one past the end; the check after the switch brings p back.
        case kKeyRight: if (moves) ++p; break;
        case kKeyDelete:
            if (p < text.size()) {
                text.erase(p, 1);
                redraw_shorter();
            }
            break;
        case kBackspace:
            if (p > 0) {
                text.erase(p - 1, 1);
                redraw_shorter();
                --p;
            }
            break;
        // ESC does not bring back the initial text: the callers store what is returned, so the
        // typing survives if the save question is itself left with ESC.
        case kEscape: ed.esc_seen = true; return text;
        // The field number is unchanged, so the same field is opened again with the cursor at its
        // end.
        case kCtrlA: return text;
        default:
            if (k >= 32 && k <= 255) {
                const Text in = typed_text(kind, text, p, static_cast<std::uint8_t>(k));
                // The whole insertion must fit, the automatic separator included. A stored text
                // already over the limit takes no more characters until enough of it is deleted.
                if (!in.empty() && text.size() + in.size() <= limit) {
                    text.insert(p, in);
                    p += in.size();
                }
            }
        }
        // Needed after every key, since Right and the deletions can leave p beyond the text, and
        // the insertion and the next key rely on p being at most its size.
        if (p > text.size()) p = text.size();
        if (ed.field != field) return text;
    }
}

// A number field: edited until its value is at most the bound, whatever
// key ended the editing; the text as typed stays for the next try.
void edit_number_field(Editor& ed, const Field& f) {
    const int field = ed.field;
    // The larger of the two, so that all typed characters show: messages posted has 5 places but
    // takes 6 characters.
    const auto width = static_cast<std::size_t>(f.places > f.limit ? f.places : f.limit);
    Text text = number_text(f.number(ed.copy));
    do {
        // The key that ended the last try may have stepped the field. With 70000 in a word field,
        // TAB steps on, the value is refused, and this returns to the field before the next try.
        ed.field = field;
        text = edit_text_field(ed, f.col, f.row, static_cast<std::size_t>(f.limit), text, Kind::Number, width);
    } while (parse_number(text) > f.bound);
    // Empty, or a lone "-", is 0.
    f.set_number(ed.copy, parse_number(text));
}

// A flag set: eight "X" or "-", flag 1 first.
void edit_flag_field(Editor& ed, const Field& f) {
    Text flags = bit_flags_text(static_cast<std::uint8_t>(f.number(ed.copy)));
    // The cursor runs from 0 to 8, where 8 stands behind the last flag: typing and Delete do
    // nothing there, while Backspace still clears flag 8.
    std::size_t p = 8;
    const int field = ed.field;
    while (ed.field == field && !ed.esc_seen) {
        write_at(f.col, f.row, kWhite, kBlue, flags);
        set_cursor(f.col + static_cast<int>(p), f.row);
        const std::int32_t k = local_read_code();
        if (previous_key(k)) {
            --ed.field;
        } else if (k == kKeyDown || k == kTab || k == kEnter) {
            ++ed.field;
        } else if (k == kKeyHome) {
            p = 0;
        } else if (k == kKeyEnd) {
            p = 8;
        } else if (k == kKeyLeft) {
            if (p > 0) --p;
        } else if (k == kKeyRight) {
            if (p < 8) ++p;
        } else if (k == kKeyDelete) {
            if (p < 8) flags[p] = '-';
        } else if (k == kBackspace) {
            if (p > 0) flags[--p] = '-';
        } else if (k == 'X' || k == 'x' || k == '-') {
            // Overwrites and moves on, never inserts, so the text keeps the eight characters the
            // loop below reads.
            if (p < 8) flags[p++] = k == '-' ? '-' : 'X';
        } else if (k == kEscape) {
            ed.esc_seen = true;
        }
    }
    // Flag 1 is the lowest bit: "X-X-----" gives 1 + 4 = 5. The byte is stored after ESC too,
    // before the save question appears.
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (flags[bit] == 'X') byte = static_cast<std::uint8_t>(byte | (1u << bit));
    f.set_number(ed.copy, byte);
}

// Sex and the date format: space steps through the values.
void edit_choice_field(Editor& ed, const Field& f) {
    const int field = ed.field;
    // The highest value in the cycle: sex runs from 0 to 2, the date format from 0 to 3.
    const std::int64_t last = f.kind == Kind::Sex ? 2 : 3;
    while (ed.field == field && !ed.done) {
        set_cursor(f.col, f.row);
        const std::int32_t k = local_read_code();
        std::int64_t v = f.number(ed.copy);
        if (previous_key(k)) {
            --ed.field;
        } else if (k == kKeyDown || k == kTab || k == kEnter) {
            ++ed.field;
        } else if (k == kEscape) {
            save_prompt(ed);
            // The question has either ended the editor or redrawn the screen, so there is nothing
            // to store or draw here.
            continue;
        } else if (k == ' ') {
            // Testing for at least the last value also brings a stray stored value back: a sex of
            // 7 becomes 0.
            v = v >= last ? 0 : v + 1;
        } else if (f.kind == Kind::Sex && k < 256) {
            switch (ascii_upper(static_cast<std::uint8_t>(k))) {
            case 'U': v = 0; break;
            case 'M': v = 1; break;
            case 'F': v = 2; break;
            default: break;
            }
        }
        f.set_number(ed.copy, v);
        draw_value(ed, f);
    }
}

// Asks first and types second. Only Y opens the line editor, and when that ends without a step to
// another field or ESC, the question comes back.
void edit_password_field(Editor& ed, const Field& f) {
    const int field = ed.field;
    while (ed.field == field && !ed.done && !ed.esc_seen) {
        write_at(f.col, f.row, kWhite, kBlue, "Enter new password (y,n) \xB1");
        // The question is 26 characters from column 13, so column 38 is its last cell, the shaded
        // one for the answer.
        set_cursor(38, f.row);
        const std::int32_t k = local_read_code();
        if (previous_key(k)) {
            --ed.field;
        } else if (k == kKeyDown || k == kTab || k == 'N' || k == 'n') {
            ++ed.field;
        } else if (k == kEscape) {
            save_prompt(ed);
        } else if (k == 'Y' || k == 'y') {
            // The 16 shaded cells and 11 blanks together wipe the longer question before typing
            // starts.
            write_at(f.col, f.row, kWhite, kBlue, Text(16, kShade) + Text(11, ' '));
            // ESC here ends the typing; the save question follows once the
            // field has been left.
            const Text typed = edit_text_field(ed, f.col, f.row, static_cast<std::size_t>(f.limit), Text(), Kind::Password,
                                               static_cast<std::size_t>(f.places));
            // An empty entry keeps the old password, so answering Y by mistake changes nothing.
            if (!typed.empty()) {
                // The checksum and the password are both made from the upper-case form, so they
                // describe the same text. A checksum of the text as typed would differ for
                // lower-case letters.
                const Text password = case_upper(typed);
                ed.copy.SetPasswordCrc(static_cast<std::int32_t>(password_crc(password)));
                ed.copy.SetPassword(password);
            }
        }
    }
    // The question reaches past the field's 16 cells, so the background must be restored too. Once
    // the editor is done there is no screen left to put back.
    if (!ed.done) draw_editor_screen(ed);
}

// Works on an array of 17 switches loaded from the copy and stored back on each pass. ESC
// therefore only closes the window: it undoes nothing and brings no save question, since esc_seen
// is left alone.
void attribute_window(Editor& ed) {
    write_at(50, 2, kLightBlue, kBlue, stored(kWindowTop));
    for (int row = 3; row <= 19; ++row) write_at(50, row, kLightBlue, kBlue, stored(kWindowSide));
    write_at(50, 20, kLightBlue, kBlue, stored(kWindowBottom));
    constexpr int kLines = 17;
    std::array<bool, kLines> on{};
    for (int i = 0; i < kLines; ++i) {
        const AttributeLine& a = kAttributeLines[i];
        write_at(51, i + 3, kWhite, kBlue, a.label);
        on[i] = ((ed.copy.*a.get)() & a.mask) != 0;
    }
    // Every bit goes back; the bits of the bytes that no line shows stay.
    const auto store = [&] {
        for (int i = 0; i < kLines; ++i) {
            const AttributeLine& a = kAttributeLines[i];
            // Read afresh for each line, because eight lines share a byte and each must build on
            // the change before it. With 0x09, switching off mask 0x01 leaves 0x08.
            const std::uint8_t was = (ed.copy.*a.get)();
            (ed.copy.*a.set)(static_cast<std::uint8_t>(on[i] ? was | a.mask : was & ~a.mask));
        }
    };
    int k = 1;
    for (;;) {
        if (k < 1) k = kLines;
        if (k > kLines) k = 1;
        store();
        for (int i = 0; i < kLines; ++i) write_at(73, i + 3, kWhite, kBlue, on[i] ? "Y" : "N");
        set_cursor(73, k + 2);
        const std::int32_t key = local_read_code();
        if (key == kEscape) break;
        // H and P are the Up and Down keys' scan codes, taken as letters too.
        if (key == kKeyUp || key == 'H') {
            --k;
        } else if (key == kKeyDown || key == 'P') {
            ++k;
        } else if (key == 'Y' || key == 'y') {
            on[k - 1] = true;
            ++k;
        } else if (key == 'N' || key == 'n') {
            on[k - 1] = false;
            ++k;
        }
    }
    store();
    draw_editor_screen(ed);
}

// Handles one key and returns. If the field number has not changed, the loop in user_editor comes
// straight back here, so an unknown key simply waits for the next one.
void edit_attribute_field(Editor& ed) {
    set_cursor(72, 2);
    const std::int32_t k = local_read_code();
    if (previous_key(k)) {
        --ed.field;
    } else if (k == kKeyDown || k == kTab) {
        ++ed.field;
    } else if (k == kEscape) {
        save_prompt(ed);
    } else if (k == kEnter) {
        attribute_window(ed);
    }
}

// Takes one key for each call, as the attribute field does. A character is stored as it is, with
// no change of case, and moves on to the next field without Enter.
void edit_protocol_field(Editor& ed, const Field& f) {
    set_cursor(f.col, f.row);
    const std::int32_t k = local_read_code();
    if (previous_key(k)) {
        --ed.field;
    } else if (k == kKeyDown || k == kTab || k == kEnter) {
        ++ed.field;
    } else if (k == kEscape) {
        save_prompt(ed);
    } else if (k >= 32 && k <= 255) {
        // A protocol is a letter: control keys and extended keys are none.
        f.set_number(ed.copy, k);
        ++ed.field;
    }
    draw_value(ed, f);
}

void edit_field(Editor& ed) {
    const Field& f = kFields[ed.field];
    // Kept because the editor called below usually steps ed.field, and the test after it is about
    // the field that was edited.
    const int number = ed.field;
    switch (f.kind) {
    case Kind::Text:
    case Kind::Time:
    case Kind::Date: {
        const Text t = edit_text_field(ed, f.col, f.row, static_cast<std::size_t>(f.limit), f.text(ed.copy), f.kind,
                                       static_cast<std::size_t>(f.places));
        // Stored however the editing ended, by ESC as well; only the save question decides whether
        // the copy is written.
        f.set_text(ed.copy, t);
        break;
    }
    case Kind::Password: edit_password_field(ed, f); break;  // draws the screen again itself
    case Kind::Number:
        edit_number_field(ed, f);
        // The full drawing puts the stored number where the typed text stood, so an emptied field
        // shows 0.
        if (number == kSecurityField) draw_editor_screen(ed);
        break;
    case Kind::Flags: edit_flag_field(ed, f); break;
    case Kind::Sex:
    case Kind::DateFormat: edit_choice_field(ed, f); break;
    case Kind::Attributes: edit_attribute_field(ed); break;
    case Kind::Protocol: edit_protocol_field(ed, f); break;
    }
}

}  // namespace

// The CRC-32 with the reflected polynomial, but without the usual final inversion: "123456789"
// gives 0x340BC6D9, the complement of the standard 0xCBF43926, and an empty text gives 0xFFFFFFFF.
// Stored checksums depend on this form. Case matters, so the caller passes upper case.
std::uint32_t password_crc(const Text& password) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight shifts work out the effect of one byte in advance; the table is built once, on
            // the first call.
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < password.size(); ++i) crc = table[(crc ^ password[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Loads the record into a private copy, draws it, and then runs one field editor for each pass
// until the save question is answered with Y or N. The live session sees the result only through
// what write_record_file leaves behind.
void user_editor() {
    auto ed = std::make_unique<Editor>();
    // Nothing to edit without the record: an empty one saved would wipe
    // the caller's file.
    if (!read_record_file(ed->copy)) return;
    draw_editor_screen(*ed);
    set_cursor(13 + static_cast<int>(ed->copy.UserName().size()), 2);
    for (;;) {
        ed->esc_seen = false;
        // A step past either end is put right in a pass of its own that edits nothing: 45 becomes
        // 0, -1 becomes 44.
        if (ed->field >= kFieldCount) {
            ed->field = 0;
        } else if (ed->field < 0) {
            ed->field = kFieldCount - 1;
        } else {
            edit_field(*ed);
        }
        // Some editors put the save question themselves, so done is tested here first; otherwise
        // the question could follow one already answered.
        if (ed->done) break;
        // The line and flag editors only note ESC, and their value is in the copy by now, so a Y
        // here saves it too.
        if (ed->esc_seen) save_prompt(*ed);
        if (ed->done) break;
    }
}
