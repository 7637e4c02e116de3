// The first two code passes: information and screen codes, then the codes
// that need no host data.
//
// The information codes come in groups. Each group runs only when the text,
// as it stood when the pass began or after the last column code, holds the
// group's two-byte prefix, so a text without "@B" never pays for the "@B"
// codes. A few codes make a test of their own on the text as it stands. The
// groups keep a fixed order, and that order is visible: a value inserted by
// one group can carry a code of a later group. The order is
//   @B  @C  @D  @E  @F  @FREESPACE  @H  @QORCLIK  @INCONF  @K  @KFREESPACE
//   @L  @M  @MFREESPACE  @N  column codes  @S  @T  @U  @VOICE  @WHO  @USERON
// with the screen codes at the end of the @B and @C groups.
//
// The texts of the caller's record were filled in by callers (the caller's
// own name, city and phones, the last caller's name): they are put in
// without their control bytes, so none of them acts on a terminal; colour
// codes in them still show, as a value may carry a later code.
#include <cstdint>
#include <string_view>

#include "codes/case_search.h"
#include "codes/information_codes.h"
#include "codes/replace_code.h"
#include "door/door_state.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/supervision.h"
#include "nodes/whos_online.h"
#include "platform/free_space.h"
#include "platform/platform.h"

namespace {

using DayLimitField = std::uint16_t (LimitsRecord::*)() const;

struct RateBracket {
    std::int32_t top_rate;  // the highest rate of the bracket
    DayLimitField limit;
};

// Rates 19201 to 33600 were added to the limits record after the others,
// which is why their fields lie behind the ratios.
constexpr RateBracket kRateBrackets[] = {
    {0, &LimitsRecord::DayKbLocal},       {300, &LimitsRecord::DayKb300},
    {1200, &LimitsRecord::DayKb1200},     {2400, &LimitsRecord::DayKb2400},
    {4800, &LimitsRecord::DayKb4800},     {7200, &LimitsRecord::DayKb7200},
    {9600, &LimitsRecord::DayKb9600},     {12000, &LimitsRecord::DayKb12000},
    {14400, &LimitsRecord::DayKb14400},   {16800, &LimitsRecord::DayKb16800},
    {19200, &LimitsRecord::DayKb19200},   {21600, &LimitsRecord::DayKb21600},
    {24000, &LimitsRecord::DayKb24000},   {26400, &LimitsRecord::DayKb26400},
    {28800, &LimitsRecord::DayKb28800},   {31200, &LimitsRecord::DayKb31200},
    {33600, &LimitsRecord::DayKb33600},   {38400, &LimitsRecord::DayKb38400},
    {57600, &LimitsRecord::DayKb57600},   {65535, &LimitsRecord::DayKbTop},
};

// The caller's rate is the record's 16-bit one; a rate beyond it (only a
// command line can give one) counts in the top bracket, and no rate below
// zero is a connection, so that counts as local.
std::uint16_t day_limit_for_rate(std::int32_t rate) {
    for (const RateBracket& b : kRateBrackets)
        if (rate <= b.top_rate) return (Door.Limits.*b.limit)();
    return Door.Limits.DayKbTop();
}

Text unsigned_text(std::uint64_t n) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    Text t;
    while (count > 0) t.push_back(static_cast<std::uint8_t>(digits[--count]));
    return t;
}

// a : b as the host shows it: the whole quotient, a point, the remainder
// (not a decimal fraction) in two columns, and ":1". The counters are
// 32-bit; worked in 64 bits no pair of them overflows.
Text ratio_text(std::int64_t a, std::int64_t b) {
    if (b == 0) b = 1;
    return number_text(a / b) + "." + pad_right(number_text(a % b), 2) + ":1";
}

// Products of the 32-bit counters are worked in 64 bits, so a caller with
// more than 2 GB downloaded is shown as such rather than as a wrapped number.
Text kb_as_bytes(std::int64_t kb) { return number_text(kb * 1024); }

void group_b(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    std::int64_t limit = pass.day_limit;
    put_code(t, "@BOARDNAME@", [] { return Door.Config.SystemName(); });
    put_code(t, "@BYTELIMIT@", [&] { return kb_as_bytes(limit); });
    put_code(t, "@BYTERATIO@", [&] { return ratio_text(u.DownloadsK(), u.UploadsK()); });
    put_code(t, "@BYTESLEFT@", [&] { return kb_as_bytes(limit - u.TodayK()); });
    put_code(t, "@BPS@", [&] { return number_text(u.BaudRate()); });
    expand_beep_code(t);
}

void group_c(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@CARRIER@", [] { return number_text(Door.BaudRate); });
    put_code(t, "@CREDIT@", [&] { return number_text(u.Credit()); });
    put_code(t, "@CITY@", [&] { return printable_text(u.Location()); });
    put_code(t, "@CONFNAME@", [] { return Door.FileGroupName; });
    put_code(t, "@CONFNUM@", [&] { return number_text(u.FileGroup()); });
    expand_clear_eol_code(t);
    expand_clear_screen_code(t);
}

void group_d(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@DAYBYTES@", [&] { return kb_as_bytes(u.TodayK()); });
    put_code(t, "@DAYKBYTES@", [&] { return number_text(u.TodayK()); });
    put_code(t, "@DLBYTES@", [&] { return kb_as_bytes(u.DownloadsK()); });
    put_code(t, "@DLKBYTES@", [&] { return number_text(u.DownloadsK()); });
    put_code(t, "@DLFILES@", [&] { return number_text(u.Downloads()); });
    put_code(t, "@DATAPHONE@", [&] { return printable_text(u.DataPhone()); });
}

void group_e(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@EVENT@", [&] { return printable_text(u.EventName()); });
    put_code(t, "@EXPDATE@", [&] { return printable_text(u.SubDate()); });
}

void group_f(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@FILEAREA@", [] { return Door.FileAreaName; });
    put_code(t, "@FILEGROUP@", [] { return Door.FileGroupName; });
    put_code(t, "@FILERATIO@", [&] { return ratio_text(u.Downloads(), u.Uploads()); });
}

// The three free-space codes each test the text as it stands, and each
// measures the drives only when the text holds it.
void free_space_bytes(InformationPass& pass) {
    put_code(pass.text, "@FREESPACE@", [] { return unsigned_text(free_space_bytes_all_drives()); });
}

void free_space_kb(InformationPass& pass) {
    put_code(pass.text, "@KFREESPACE@", [] { return unsigned_text(free_space_bytes_all_drives() / 1024); });
}

void free_space_mb(InformationPass& pass) {
    put_code(pass.text, "@MFREESPACE@", [] { return unsigned_text(free_space_bytes_all_drives() / 1048576); });
}

void group_h(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@HOMEPHONE@", [&] { return printable_text(u.VoicePhone()); });
    put_code(t, "@HANDLE@", [&] { return printable_text(u.Handle()); });
    // "@QORCLIK@" hangs up, and stays in the text. It acts only as part of
    // the "@H" group, only when it stood in the text as handed over (a
    // caller's handle of "@QORCLIK@" put in just above hangs nobody up), and
    // never in a text that is itself a caller's.
    if (!Door.CallerText && find_ignoring_case(pass.handed, "@QORCLIK@") != Text::npos) hang_up(0);
}

void in_conference(InformationPass& pass) {
    put_code(pass.text, "@INCONF@", [] {
        return number_text(Door.ExitInfo.FileGroup()) + " " + Door.FileGroupName;
    });
}

void group_k(InformationPass& pass) {
    Text& t = pass.text;
    std::int64_t limit = pass.day_limit;
    put_code(t, "@KBLEFT@", [&] { return number_text(limit - Door.ExitInfo.TodayK()); });
    put_code(t, "@KBLIMIT@", [&] { return number_text(limit); });
}

void group_l(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@LASTCALLER@", [&] { return printable_text(u.LastCaller()); });
    put_code(t, "@LASTDATEON@", [&] { return printable_text(u.LastDate()); });
    put_code(t, "@LASTTIMEON@", [&] { return printable_text(u.LastTime()); });
}

void group_m(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@MAXFILERATIO@", [] { return number_text(Door.Limits.MaxFileRatio()) + ":1"; });
    put_code(t, "@MAXBYTERATIO@", [] { return number_text(Door.Limits.MaxByteRatio()) + ":1"; });
    put_code(t, "@MSGLEFT@", [&] { return number_text(u.MsgsPosted()); });
    put_code(t, "@MSGREAD@", [&] { return number_text(u.HighMsgRead()); });
    put_code(t, "@MSGAREA@", [] { return Door.MsgAreaName; });
    put_code(t, "@MSGGROUP@", [] { return Door.MsgGroupName; });
    put_code(t, "@MINLEFT@", [] { return number_text(time_left()); });
}

void group_n(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@NUMTIMESON@", [&] { return number_text(u.NoCalls()); });
    put_code(t, "@NAME@", [&] { return printable_text(u.UserName()); });
    put_code(t, "@NUMFILEGROUP@", [&] { return number_text(u.FileGroup()); });
    put_code(t, "@NUMFILEAREA@", [&] { return number_text(u.FileArea()); });
    put_code(t, "@NUMCALLS@", [&] { return number_text(u.SystemCalls()); });
    put_code(t, "@NUMMSGAREA@", [&] { return number_text(u.MsgArea()); });
    put_code(t, "@NUMMSGGROUP@", [&] { return number_text(u.MsgGroup()); });
    put_code(t, "@NODE@", [] { return number_text(Door.NodeNumber); });
}

void group_s(InformationPass& pass) {
    Text& t = pass.text;
    put_code(t, "@SYSOPNAME@", [] { return Door.Config.SysopName(); });
    put_code(t, "@SECURITY@", [] { return number_text(Door.ExitInfo.Security()); });
}

void group_t(InformationPass& pass) {
    Text& t = pass.text;
    // Time used is the limit less what is left, so the two codes for it agree.
    auto used = [] { return number_text(Door.Limits.TimeLimit() - time_left()); };
    put_code(t, "@TIMELEFT@", [] { return number_text(time_left()); });
    put_code(t, "@TIMELIMIT@", [] { return number_text(Door.Limits.TimeLimit()); });
    put_code(t, "@TIMEUSED@", used);
    put_code(t, "@TOTALTIME@", used);
}

void group_u(InformationPass& pass) {
    Text& t = pass.text;
    const ExitInfoRecord& u = Door.ExitInfo;
    put_code(t, "@UPBYTES@", [&] { return kb_as_bytes(u.UploadsK()); });
    put_code(t, "@UPKBYTES@", [&] { return number_text(u.UploadsK()); });
    put_code(t, "@UPFILES@", [&] { return number_text(u.Uploads()); });
    put_code(t, "@USERNAME@", [&] { return printable_text(u.UserName()); });
    put_code(t, "@USERFIRST@", [] { return printable_text(Door.UserFirstName); });
    put_code(t, "@USERLAST@", [] { return printable_text(Door.UserLastName); });
    put_code(t, "@USERBIRTHDATE@", [&] { return printable_text(u.BirthDate()); });
}

void voice_phone(InformationPass& pass) {
    put_code(pass.text, "@VOICE@", [] { return printable_text(Door.ExitInfo.VoicePhone()); });
}

// "@WHO@" opens the who's-online screen before the text is sent. Like
// "@QORCLIK@" it acts only when it stood in the text as handed over and the
// text is not a caller's; otherwise it stays as written.
void whos_online(InformationPass& pass) {
    if (Door.CallerText || find_ignoring_case(pass.handed, "@WHO@") == Text::npos) return;
    if (find_ignoring_case(pass.text, "@WHO@") == Text::npos) return;
    pass.text = replace_code(pass.text, "@WHO@", Text());
    show_whos_online(true);
}

void whos_on(InformationPass& pass) {
    if (Door.Config.UserOnCodes() == 0) return;
    if (find_ignoring_case(pass.text, "@USERON") == Text::npos) return;
    expand_whos_on_codes(pass.text);
}

struct CodeGroup {
    const char* prefix;  // nullptr: the step makes its own test
    void (*run)(InformationPass&);
};

constexpr CodeGroup kGroups[] = {
    {"@B", group_b},
    {"@C", group_c},
    {"@D", group_d},
    {"@E", group_e},
    {"@F", group_f},
    {nullptr, free_space_bytes},
    {"@H", group_h},
    {nullptr, in_conference},
    {"@K", group_k},
    {nullptr, free_space_kb},
    {"@L", group_l},
    {"@M", group_m},
    {nullptr, free_space_mb},
    {"@N", group_n},
    {nullptr, expand_column_codes},
    {"@S", group_s},
    {"@T", group_t},
    {"@U", group_u},
    {nullptr, voice_phone},
    {nullptr, whos_online},
    {nullptr, whos_on},
};

Text two_digit_text(int n) {
    Text t;
    t.push_back(static_cast<std::uint8_t>('0' + n / 10 % 10));
    t.push_back(static_cast<std::uint8_t>('0' + n % 10));
    return t;
}

}  // namespace

void expand_information_codes(Text& text) {
    Text upper = case_upper(text);
    InformationPass pass{text, upper, upper, day_limit_for_rate(Door.BaudRate)};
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
