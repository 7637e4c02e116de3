// The sysop's status bar: row 25, local only, one of ten pages. Every page
// but the last is one line of fixed-width segments after the inactivity
// count, each filled with blanks or cut to its width.
#include "sysop/status_bar.h"

#include <string>

#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/helpers.h"
#include "door/input.h"
#include "platform/memory_info.h"
#include "platform/platform.h"

namespace {
constexpr int kBarRow = kScreenRows;
constexpr std::size_t kPageWidth = 80;
constexpr std::size_t kBodyWidth = 74;  // everything after the "T:" segment
constexpr std::int32_t kMarqueeStep = 35;
// A door that checks on its clock draws the bar once a second, where the
// counted polls drew it about 25 times (1250 idle passes a second, every
// 50th a check); each such draw counts as the draws it stands for, so the
// credit line keeps its pace of a character every 1.4 seconds.
constexpr std::int32_t kDrawsPerClockedDraw = 25;
constexpr int kWhite = 15, kBlack = 0;

// Exactly 73 characters.
constexpr const char* kCreditLine = "QOR-DOOR v0.7 door kit (c) 1995-1997 by Zudov & Kestrel of the Vexo Crew.";
const char kBar[] = "\xB3";
const char kFreeMemPrefix[] = "\xB3" "ALT:[R]ECIEVE  [U]PLOAD  [PG-UP/PG-DWN]+-TIME          \xB3" "FREEMEM [";

Text segment(Text text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

Text labelled(const char* label, const Text& value, std::size_t width) {
    Text t = kBar;
    t += label;
    t += value;
    return segment(t, width);
}

Text num(long long n) { return number_text(n); }

Text unsigned_num(std::uint64_t n) { return Text(std::to_string(n)); }

// The caller's character set; blank in a local session.
Text charset_text() {
    if (!Door.CharsetSettled) return Text();
    return Door.CallerCharset.charset == CallerCharset::Utf8 ? "UTF-8" : "CP437";
}

Text flags_text() {
    const ExitInfoRecord& x = Door.ExitInfo;
    Text t = " A ";
    t += bit_flags_text(x.FlagsA());
    t += " B ";
    t += bit_flags_text(x.FlagsB());
    t += " C ";
    t += bit_flags_text(x.FlagsC());
    t += " D ";
    t += bit_flags_text(x.FlagsD());
    return t;
}

Text multitasker_name() {
    switch (Door.MultitaskerKind) {
    case 0: return "DOS";
    case 1: return "Windows";
    case 2: return "OS/2";
    case 3: return "Desqview";
    case 4: return "Topview";
    case 5: return "Windows95";
    default: return "???";
    }
}

// The DOS version call reports the major number in the low byte; under
// OS/2 it reports it ten times over.
Text multitasker_version() {
    std::uint16_t v = Door.MultitaskerVersion;
    int high = v >> 8, low = v & 0xFF;
    Text t;
    switch (Door.MultitaskerKind) {
    case 0: t = num(low) + "." + num(high); break;
    case 2: t = num(low / 10) + "." + num(high); break;
    default: t = num(high) + "." + num(low); break;
    }
    return t;
}

Text marquee() {
    Text banner(kBodyWidth, ' ');
    banner += kCreditLine;
    banner += "  Running Under [";
    banner += multitasker_name();
    banner += "] Version [";
    banner += multitasker_version();
    banner += "] FREEMEM [";
    banner += unsigned_num(free_memory_bytes());
    banner += "]";
    int draws = Door.SuperviseByClock ? kDrawsPerClockedDraw : 1;
    for (int i = 0; i < draws; ++i) {
        Door.MarqueeDraws += 1;
        if (Door.MarqueeDraws == 1) Door.MarqueeScroll += 1;
        if (Door.MarqueeDraws == kMarqueeStep) Door.MarqueeDraws = 0;
    }
    if (Door.MarqueeScroll >= static_cast<std::int32_t>(banner.size())) Door.MarqueeScroll = 1;
    // The scroll position counts from 1.
    std::size_t from = Door.MarqueeScroll > 0 ? static_cast<std::size_t>(Door.MarqueeScroll - 1) : 0;
    return segment(Text(kBar) + banner.substr(from), kBodyWidth);
}

Text page_body(std::int16_t page) {
    const ExitInfoRecord& x = Door.ExitInfo;
    Text t;
    switch (page) {
    case 1:
        t += labelled("", x.UserName(), 22);
        t += labelled("", x.Location(), 16);
        t += labelled("", charset_text(), 6);
        // The speed the door runs at: a drop file's 115200 does not fit the
        // record's 16 bits, which hold 65535.
        t += labelled("Baud:", num(drop_session() ? Door.BaudRate : x.BaudRate()), 13);
        t += labelled("Node:", num(Door.NodeNumber), 8);
        t += labelled("WC:", x.WantChat() != 0 ? "[YES]" : "[NO!]", 9);
        break;
    case 2:
        t += labelled("Sec:", num(x.Security()), 11);
        t += labelled("Left:", num(time_left()), 11);
        t += labelled("Flags:", flags_text(), 52);
        break;
    case 3: {
        ClockReading now = Plat.clock->now();
        t += labelled("Voice:", x.VoicePhone(), 21);
        t += labelled("Data:", x.DataPhone(), 21);
        t += labelled("Calls:", num(x.NoCalls()), 11);
        t += kBar;
        t += segment(two_digits(now.day) + "-" + two_digits(now.month) + "-" + num(now.year), 12);
        t += segment(two_digits(now.hour) + ":" + two_digits(now.minute) + ":" + two_digits(now.second), 8);
        break;
    }
    case 4:
        t += labelled("DLS:", num(x.Downloads()), 18);
        t += labelled("DLK:", num(x.DownloadsK()), 18);
        t += labelled("UPD:", num(x.Uploads()), 19);
        t += labelled("UPK:", num(x.UploadsK()), 19);
        break;
    case 5:
        t += labelled("FIRST:", x.FirstDate(), 19);
        t += labelled("BIRTH:", x.BirthDate(), 19);
        t += labelled("SUBDATE:", x.SubDate(), 19);
        t += labelled("LASTON:", x.LastDate(), 17);
        break;
    case 6:
        t += labelled("ALT:[C]HAT  [J]DOS  [E]DIT  [G]ARBAGE  [L]OCKOUT  [H]ANGUP  [S]ECURITY", Text(), kBodyWidth);
        break;
    case 7: {
        Text prefix = kFreeMemPrefix;
        std::size_t room = kBodyWidth - prefix.size() - 1;  // the closing "]" stays
        t += segment(prefix + memory_amount_text(free_memory_bytes(), room) + "]", kBodyWidth);
        break;
    }
    case 8:
        t += marquee();
        break;
    case 9:
        t += labelled("Page Reason:", Door.PagedReason.empty() ? x.PageReason() : Door.PagedReason, kBodyWidth);
        break;
    default:
        break;
    }
    return t;
}
}  // namespace

Text memory_amount_text(std::uint64_t bytes, std::size_t room) {
    struct Unit {
        std::uint64_t size;
        const char* suffix;
    };
    const Unit units[] = {{1, ""}, {1024, "K"}, {1024 * 1024, "M"}, {1024ull * 1024 * 1024, "G"}};
    Text t;
    for (const Unit& u : units) {
        t = unsigned_num(bytes / u.size);
        t += u.suffix;
        if (t.size() <= room) return t;
    }
    return t;
}

void draw_status_bar(std::int16_t page) {
    Door.ExitInfo.SetStatusPage(static_cast<std::uint8_t>(page));
    if (page < 1 || page > 10) return;
    if (page == 10) {
        write_at(1, kBarRow, kWhite, kBlack, Text(kPageWidth, ' '));
        return;
    }
    Text line = segment(Text("T:") + num(Door.Config.InactivityTimeout() - static_cast<long long>(Door.IdleSeconds)), 6);
    line += page_body(page);
    write_at(1, kBarRow, Door.Config.StatusBarColor() & 0x0F, Door.Config.StatusBarColor2() & 0x0F,
             segment(line, kPageWidth));
}
