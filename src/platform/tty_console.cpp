// The sysop's terminal through curses: the cells drawn in colour, the keys read.
#include "platform/tty_console.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/cp437.h"

namespace {

constexpr int kCols = 80, kRows = 25;
// A lone ESC: nothing more within this time.
constexpr long long kEscapeWaitMs = TtyConsole::kSequencePauseMs;
// How long a terminal may take to report its cursor (one that never answers
// costs this once, at the start).
constexpr int kCursorReportWaitMs = 1000;

// The curses library is opened when a terminal becomes the console, not
// when the program starts: a door whose console is a socket or none (most
// doors a host starts) neither maps it nor binds its symbols, about a fifth
// of a millisecond of its start. The name is the distribution's library
// (the package depends on it); the terminfo half comes with it.
constexpr const char* kCursesLibrary = VEXO_CURSES_LIBRARY;

#define VEXO_CURSES_CALLS(X)                                                                                        \
    X(newterm) X(set_term) X(delscreen) X(endwin) X(reset_prog_mode) X(resize_term) X(setupterm) X(del_curterm)    \
    X(set_curterm) X(tigetstr) X(raw) X(noecho) X(nonl) X(intrflush) X(keypad) X(meta) X(typeahead) X(scrollok)    \
    X(leaveok) X(clearok) X(curs_set) X(has_colors) X(start_color) X(init_pair) X(setcchar) X(wadd_wchnstr)       \
    X(waddnstr) X(wmove) X(werase) X(wclrtoeol) X(wrefresh) X(beep)
#define VEXO_CURSES_VARIABLES(X) \
    X(int, LINES) X(int, COLS) X(int, COLORS) X(int, COLOR_PAIRS) X(WINDOW*, stdscr) X(WINDOW*, curscr) X(TERMINAL*, cur_term)

struct Curses {
#define VEXO_CURSES_CALL(name) decltype(&::name) name = nullptr;
    VEXO_CURSES_CALLS(VEXO_CURSES_CALL)
#undef VEXO_CURSES_CALL
#define VEXO_CURSES_VARIABLE(type, name) type* name = nullptr;
    VEXO_CURSES_VARIABLES(VEXO_CURSES_VARIABLE)
#undef VEXO_CURSES_VARIABLE
};

Curses cu;
std::string g_curses_error;  // why the library could not be used; empty once it is

// Opens the library once; false (and the reason kept) when it is missing or
// lacks a name this console uses.
bool load_curses() {
    static int state = 0;  // 0 not tried, 1 loaded, -1 failed
    if (state != 0) return state > 0;
    state = -1;
    void* lib = dlopen(kCursesLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* why = dlerror();
        g_curses_error = why != nullptr ? why : kCursesLibrary;
        return false;
    }
    bool complete = true;
    auto find = [&](const char* name) {
        void* at = dlsym(lib, name);
        if (at == nullptr) {
            if (complete) g_curses_error = std::string(kCursesLibrary) + " has no " + name;
            complete = false;
        }
        return at;
    };
#define VEXO_CURSES_CALL(name) cu.name = reinterpret_cast<decltype(cu.name)>(find(#name));
    VEXO_CURSES_CALLS(VEXO_CURSES_CALL)
#undef VEXO_CURSES_CALL
#define VEXO_CURSES_VARIABLE(type, name) cu.name = static_cast<type*>(find(#name));
    VEXO_CURSES_VARIABLES(VEXO_CURSES_VARIABLE)
#undef VEXO_CURSES_VARIABLE
    if (!complete) return false;  // the library stays open: nothing of it ran
    state = 1;
    return true;
}

WINDOW* screen_window() { return *cu.stdscr; }
int term_lines() { return *cu.LINES; }
int term_cols() { return *cu.COLS; }
// Text at a place on the terminal, as curses' mvwaddnstr.
void put_text(int row, int col, const char* text, int n) {
    if (cu.wmove(screen_window(), row, col) != ERR) cu.waddnstr(screen_window(), text, n);
}

volatile std::sig_atomic_t g_resized = 0;
void on_winch(int) { g_resized = 1; }

// What the crash path needs, prepared while nothing is failing.
int g_crash_fd = -1;
termios g_crash_modes{};
char g_leave[256];
std::size_t g_leave_len = 0;
volatile std::sig_atomic_t g_curses_active = 0;
// The speaker's descriptor while a tone sounds, so that a dying process
// does not leave the speaker on.
volatile std::sig_atomic_t g_tone_fd = -1;

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Curses draws wide characters only in a UTF-8 character type.
void use_utf8_locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// A terminfo string without its padding marks, appended to the crash path's
// leaving sequence.
void add_leave_string(const char* cap) {
    char* s = cu.tigetstr(const_cast<char*>(cap));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    for (; *s != '\0'; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            while (*s != '\0' && *s != '>') ++s;
            if (*s == '\0') break;
            continue;
        }
        if (g_leave_len < sizeof g_leave) g_leave[g_leave_len++] = *s;
    }
}

void write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool valid_cap(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0'; }

// Whether the terminal's description switches to a screen of its own for
// full-screen programs and back (smcup, rmcup).
bool describes_own_screen(const char* term, int fd) {
    TERMINAL* before = *cu.cur_term;
    int err = 0;
    if (cu.setupterm(term, fd, &err) != OK) return false;
    bool yes = valid_cap(cu.tigetstr(const_cast<char*>("smcup"))) && valid_cap(cu.tigetstr(const_cast<char*>("rmcup")));
    cu.del_curterm(*cu.cur_term);
    cu.set_curterm(before);
    return yes;
}

// Asks the terminal where its cursor is (ESC [ 6 n, answered ESC [ row ; col
// R). Bytes that come with the answer but are not part of it (keys typed
// ahead) go to `others` in their order.
CursorReport ask_cursor(int fd, const termios& modes, int wait_ms, std::string& others) {
    termios quiet = modes;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &quiet);
    write_all(fd, "\x1b[6n");
    CursorReport report;
    std::string got;
    long long end = now_ms() + wait_ms;
    while (!report.ok) {
        long long left = end - now_ms();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !(p.revents & POLLIN)) break;
        char buf[64];
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
        report = find_cursor_report(got, others);
    }
    if (!report.ok) others += got;
    tcsetattr(fd, TCSANOW, &modes);
    return report;
}

// PC colour number to the curses colour.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

CursorReport find_cursor_report(std::string& bytes, std::string& others) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        std::size_t j = i + 2;
        int numbers[2] = {0, 0};
        int which = 0;
        bool digits = false, well_formed = false;
        for (; j < bytes.size(); ++j) {
            char c = bytes[j];
            if (c >= '0' && c <= '9') {
                if (numbers[which] < 100000) numbers[which] = numbers[which] * 10 + (c - '0');
                digits = true;
            } else if (c == ';' && which == 0 && digits) {
                which = 1;
                digits = false;
            } else {
                well_formed = c == 'R' && which == 1 && digits;
                break;
            }
        }
        if (!well_formed) continue;
        others.append(bytes, 0, i);
        others.append(bytes, j + 1, std::string::npos);
        bytes.clear();
        return CursorReport{true, numbers[0], numbers[1]};
    }
    return CursorReport{};
}

TtyConsole* open_tty_console(const char* path) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    termios found{};
    const char* term = std::getenv("TERM");
    if (!isatty(fd) || tcgetattr(fd, &found) != 0 || term == nullptr || *term == '\0' || !load_curses()) {
        ::close(fd);
        return nullptr;
    }

    use_utf8_locale();

    // Where the terminal really switches screens, the cursor comes back at
    // the end to where it was when the switch was made. The cursor is
    // moved first to a place where curses never leaves it, so that at the
    // end its report tells whether the switch happened.
    bool own_screen = describes_own_screen(term, fd);
    CursorReport start;
    std::string typed_ahead;
    int marker_row = 1;
    if (own_screen) {
        start = ask_cursor(fd, found, kCursorReportWaitMs, typed_ahead);
        if (start.ok) {
            marker_row = start.row == 1 && start.col == 1 ? 2 : 1;
            write_all(fd, "\x1b[" + std::to_string(marker_row) + ";1H");
        }
    }

    // Curses leaves SIGWINCH alone when a handler is already there; the
    // console notices the new size on its next pass.
    struct sigaction sa{};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);

    std::FILE* out = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 3), "w");
    std::FILE* in = fdopen(fcntl(fd, F_DUPFD_CLOEXEC, 3), "r");
    SCREEN* scr = (out != nullptr && in != nullptr) ? cu.newterm(term, out, in) : nullptr;
    if (scr == nullptr) {
        if (out != nullptr) std::fclose(out);
        if (in != nullptr) std::fclose(in);
        tcsetattr(fd, TCSANOW, &found);
        ::close(fd);
        return nullptr;
    }
    cu.set_term(scr);

    auto* c = new TtyConsole();
    c->fd_ = fd;
    c->out_ = out;
    c->in_ = in;
    c->screen_ = scr;
    c->found_ = found;
    char leds = 0;
    c->virtual_console_ = ioctl(fd, KDGETLED, &leds) == 0;
    c->own_screen_ = own_screen;
    c->start_ = start;
    c->marker_row_ = marker_row;
    for (char b : typed_ahead) key_decoder_feed(c->decoder_, static_cast<std::uint8_t>(b), c->decoded_);
    c->push_keys();

    cu.raw();
    cu.noecho();
    cu.nonl();
    cu.intrflush(screen_window(), FALSE);
    cu.keypad(screen_window(), FALSE);  // keys are decoded from the raw bytes
    cu.meta(screen_window(), TRUE);
    cu.typeahead(-1);  // never hold drawing back because a key is waiting
    cu.scrollok(screen_window(), FALSE);
    cu.leaveok(screen_window(), FALSE);
    cu.curs_set(1);
    c->setup_colours();

    g_leave_len = 0;
    add_leave_string("sgr0");
    add_leave_string("cnorm");
    add_leave_string("rmcup");
    if (start.ok) {
        // The switch back puts the cursor on the marker: back to where it was.
        std::string back = "\x1b[" + std::to_string(start.row) + ";" + std::to_string(start.col) + "H";
        for (char ch : back)
            if (g_leave_len < sizeof g_leave) g_leave[g_leave_len++] = ch;
    }
    g_crash_fd = fd;
    g_crash_modes = found;
    g_curses_active = 1;
    return c;
}

TtyConsole::~TtyConsole() {
    if (!closed_) close(wanted_.data());
}

void TtyConsole::setup_colours() {
    if (!cu.has_colors() || cu.start_color() == ERR) return;
    if (*cu.COLORS >= 16 && *cu.COLOR_PAIRS >= 129) {
        colours_ = Colours::Sixteen;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                cu.init_pair(static_cast<short>(bg * 16 + fg + 1),
                          static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
    } else if (*cu.COLORS >= 8 && *cu.COLOR_PAIRS >= 64) {
        colours_ = Colours::Eight;
        // With exactly 64 pairs one combination has to be pair 0, the
        // terminal's own colours: grey on black, the PC's usual text.
        pair_zero_grey_ = *cu.COLOR_PAIRS < 65;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (short pair = eight_colour_pair(fg, bg); pair != 0)
                    cu.init_pair(pair, kCursesColour[fg], kCursesColour[bg]);
    }
}

short TtyConsole::eight_colour_pair(int fg, int bg) const {
    int i = bg * 8 + fg;
    if (!pair_zero_grey_) return static_cast<short>(i + 1);
    return static_cast<short>(i == 7 ? 0 : i < 7 ? i + 1 : i);
}

void TtyConsole::draw_span(int screen_row, int first, int last) {
    // The bottom-right cell is drawn although the cursor cannot move past it.
    int row = terminal_row(screen_row);
    if (row < 0) return;
    cchar_t cells[kCols];
    for (int col = first; col <= last; ++col) {
        int index = screen_row * kCols + col;
        std::uint8_t ch = wanted_[index * 2];
        std::uint8_t attr = wanted_[index * 2 + 1];
        int fg = attr & 0x0F, bg = (attr >> 4) & 7;
        attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
        short pair = 0;
        switch (colours_) {
            case Colours::Sixteen:
                pair = static_cast<short>(bg * 16 + fg + 1);
                break;
            case Colours::Eight:
                pair = eight_colour_pair(fg & 7, bg);
                if (fg & 8) a |= A_BOLD;
                break;
            case Colours::None:
                if (bg != 0) a |= A_REVERSE;
                if (fg & 8) a |= A_BOLD;
                break;
        }
        wchar_t text[2] = {static_cast<wchar_t>(cp437_glyph(ch)), L'\0'};
        cu.setcchar(&cells[col - first], text, a, pair, nullptr);
    }
    // A row's cells in one call: they are copied as they are, as a
    // character added at each place would be, without the cursor moving
    // from cell to cell.
    if (cu.wmove(screen_window(), row, first) != ERR) cu.wadd_wchnstr(screen_window(), cells, last - first + 1);
}

// A terminal one row short (80 x 24, most terminals' default) shows the
// screen's first 23 rows and the status bar of row 25 on its last: the chat's
// windows and the sysop's view of the caller stay in sight; row 24, in the
// chat the frame's bottom line, is what it leaves out.
bool TtyConsole::one_row_short() const { return term_lines() == kRows - 1 && term_cols() >= kCols; }

int TtyConsole::terminal_row(int screen_row) const {
    if (!one_row_short() || screen_row < kRows - 2) return screen_row;
    return screen_row == kRows - 1 ? kRows - 2 : -1;
}

void TtyConsole::draw() {
    if ((term_lines() < kRows || term_cols() < kCols) && !one_row_short()) {
        if (!too_small_ || full_redraw_) {
            std::string notice = "The local screen needs 80 x 25; this terminal is " + std::to_string(term_cols()) +
                                 " x " + std::to_string(term_lines()) + ".";
            cu.werase(screen_window());
            put_text(0, 0, notice.c_str(), term_cols());
            cu.wmove(screen_window(), 0, 0);
            cu.wrefresh(screen_window());
        }
        too_small_ = true;
        full_redraw_ = false;
        return;
    }
    if (too_small_) {
        too_small_ = false;
        full_redraw_ = true;
    }
    if (full_redraw_) {
        cu.werase(screen_window());
        cu.clearok(*cu.curscr, TRUE);
    }
    // Of a row that changed, the cells from its first change to its last;
    // those between that did not change are given again as they are.
    constexpr int kRowBytes = kCols * 2;
    for (int r = 0; r < kRows; ++r) {
        const std::uint8_t* want = wanted_.data() + r * kRowBytes;
        const std::uint8_t* shown = shown_.data() + r * kRowBytes;
        if (full_redraw_) {
            draw_span(r, 0, kCols - 1);
            continue;
        }
        if (std::memcmp(want, shown, kRowBytes) == 0) continue;
        int first = 0, last = kCols - 1;
        while (want[first * 2] == shown[first * 2] && want[first * 2 + 1] == shown[first * 2 + 1]) ++first;
        while (want[last * 2] == shown[last * 2] && want[last * 2 + 1] == shown[last * 2 + 1]) --last;
        draw_span(r, first, last);
    }
    shown_ = wanted_;
    if (full_redraw_ || !notice_drawn_) draw_notice();
    full_redraw_ = false;
    int col = cursor_col_ < 1 ? 1 : cursor_col_ > kCols ? kCols : cursor_col_;
    int row = cursor_row_ < 1 ? 1 : cursor_row_ > kRows ? kRows : cursor_row_;
    if (one_row_short() && row == kRows) row = kRows - 1;
    cu.wmove(screen_window(), row - 1, col - 1);
    cu.wrefresh(screen_window());
}

void TtyConsole::draw_notice() {
    notice_drawn_ = true;
    if (term_lines() <= kRows) return;
    cu.wmove(screen_window(), kRows, 0);
    cu.wclrtoeol(screen_window());
    if (!notice_.empty()) put_text(kRows, 0, notice_.c_str(), -1);
}

void TtyConsole::set_notice(const std::string& text) {
    if (text == notice_) return;
    notice_ = text;
    notice_drawn_ = false;
    if (closed_ || dead_) return;
    cu.set_term(screen_);
    draw();
}

void TtyConsole::check_resize() {
    if (!g_resized) return;
    g_resized = 0;
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) cu.resize_term(ws.ws_row, ws.ws_col);
    full_redraw_ = true;
    draw();
}

void TtyConsole::present(const std::uint8_t* cells, int cursor_col, int cursor_row) {
    if (cells != wanted_.data()) std::memcpy(wanted_.data(), cells, wanted_.size());
    cursor_col_ = cursor_col;
    cursor_row_ = cursor_row;
    if (closed_ || dead_ || handed_over_) return;
    cu.set_term(screen_);
    if (g_resized) check_resize();
    else draw();
}

void TtyConsole::beep() {
    if (closed_ || dead_) return;
    cu.set_term(screen_);
    cu.beep();
}

// The speaker's timer runs at the PC's 1 193 180 Hz; the tone is that
// divided by the count given.
constexpr long kSpeakerClockHz = 1193180;

bool TtyConsole::scroll_lock() {
    if (!virtual_console_ || closed_ || dead_) return false;
    char leds = 0;
    return ioctl(fd_, KDGETLED, &leds) == 0 && (leds & LED_SCR) != 0;
}

void TtyConsole::tone_on(int hz) {
    if (closed_ || dead_) return;
    if (hz <= 0) {
        tone_off();
        return;
    }
    if (virtual_console_) {
        long count = kSpeakerClockHz / hz;
        if (count < 1) count = 1;
        if (ioctl(fd_, KIOCSOUND, count) == 0) {
            g_tone_fd = fd_;
            return;
        }
        // Not allowed to drive the speaker: the bell still tells the sysop.
    }
    beep();
}

void TtyConsole::tone_off() {
    if (g_tone_fd < 0 || fd_ < 0) return;
    ioctl(fd_, KIOCSOUND, 0);
    g_tone_fd = -1;
}

int TtyConsole::hand_over() {
    if (closed_ || dead_ || handed_over_) return -1;
    tone_off();
    cu.set_term(screen_);
    cu.endwin();
    g_curses_active = 0;
    tcsetattr(fd_, TCSADRAIN, &found_);
    handed_over_ = true;
    return fd_;
}

void TtyConsole::take_back() {
    if (!handed_over_) return;
    handed_over_ = false;
    cu.set_term(screen_);
    cu.reset_prog_mode();
    g_curses_active = 1;
    // Whatever the program left on the terminal is unknown: all of it is
    // drawn again, and a key sequence cut by the hand-over is forgotten.
    decoder_ = KeyDecoder{};
    g_resized = 1;
    check_resize();
}

void TtyConsole::close(const std::uint8_t* cells) {
    if (closed_) return;
    if (handed_over_) {
        cu.reset_prog_mode();
        handed_over_ = false;
    }
    tone_off();
    // What the door wrote last is on the terminal before curses lets go: a
    // terminal without a screen of its own keeps it as it is. A terminal too
    // small for it gets it below as text instead, with no notice drawn first
    // for a screen that was never shown (the usage screen needs no size).
    cu.set_term(screen_);
    bool fits = (term_lines() >= kRows && term_cols() >= kCols) || one_row_short();
    if (!dead_ && cells != nullptr && fits) present(cells, cursor_col_, cursor_row_);
    closed_ = true;
    cu.set_term(screen_);
    int term_rows = term_lines();
    bool notice_shown = too_small_;
    bool too_small = too_small_ || !fits;
    cu.endwin();
    g_curses_active = 0;
    cu.delscreen(screen_);
    screen_ = nullptr;
    std::fclose(out_);
    std::fclose(in_);
    out_ = in_ = nullptr;
    tcsetattr(fd_, TCSADRAIN, &found_);
    signal(SIGWINCH, SIG_DFL);
    if (!dead_) {
        // Without the final cells, the last ones shown: a screen left as it
        // is still gets the cursor below it, but nothing is printed.
        std::string text = screen_text(cells != nullptr ? cells : wanted_.data(), colours_ == Colours::Sixteen ? ScreenTextStyle::Colours16
                                                                            : ScreenTextStyle::Colours8);
        bool switched = own_screen_;
        if (own_screen_ && start_.ok) {
            std::string ignored;
            CursorReport end = ask_cursor(fd_, found_, kCursorReportWaitMs, ignored);
            if (end.ok) switched = end.row == marker_row_ && end.col == 1;
        }
        if (switched) {
            // The last screen stays readable on the terminal's normal
            // screen, from where the cursor was before the door.
            if (start_.ok) write_all(fd_, "\x1b[" + std::to_string(start_.row) + ";" + std::to_string(start_.col) + "H");
            if (cells != nullptr) write_all(fd_, text);
        } else if (too_small) {
            if (cells == nullptr) text.clear();
            // Only the notice was drawn: the last screen goes below it; with
            // nothing drawn, from where the cursor is.
            write_all(fd_, (notice_shown ? "\x1b[2;1H" : "\r") + text);
        } else {
            // The screen stays as drawn; the cursor goes to the row after
            // the last one used.
            int used = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            if (used < term_rows) write_all(fd_, "\x1b[" + std::to_string(used + 1) + ";1H");
            else write_all(fd_, "\x1b[" + std::to_string(term_rows) + ";1H\r\n");
        }
    }
    ::close(fd_);
    fd_ = -1;
}

// Bytes are taken only while the type-ahead buffer has room for what they
// can make (a byte completes at most two keys); the rest wait in the
// terminal's own queue until the door reads keys.
constexpr int kRoomToRead = 3;

int TtyConsole::wait_fd() const {
    if (dead_ || closed_ || key_buffer_free(keys_) < kRoomToRead) return -1;
    return fd_;
}

void TtyConsole::read_terminal() {
    for (;;) {
        int room = key_buffer_free(keys_);
        if (room < kRoomToRead) return;
        pollfd p{fd_, POLLIN, 0};
        int n = poll(&p, 1, 0);
        if (n <= 0) return;
        if (p.revents & (POLLERR | POLLNVAL)) {
            dead_ = true;
            return;
        }
        std::uint8_t buf[16];
        std::size_t want = static_cast<std::size_t>((room - 1) / 2);
        if (want > sizeof buf) want = sizeof buf;
        ssize_t got = ::read(fd_, buf, want);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (got <= 0) {
            dead_ = true;  // the terminal hung up
            return;
        }
        for (ssize_t i = 0; i < got; ++i) key_decoder_feed(decoder_, buf[i], decoded_);
        last_byte_ms_ = now_ms();
        push_keys();
    }
}

void TtyConsole::push_keys() {
    for (PcKey k : decoded_) key_buffer_push(keys_, k.ch, k.scan);
    decoded_.clear();
}

bool TtyConsole::key_ready() {
    if (!closed_ && !dead_ && !handed_over_) {
        if (g_resized) {
            cu.set_term(screen_);
            check_resize();
        }
        read_terminal();
        if (key_decoder_pending(decoder_) && now_ms() - last_byte_ms_ >= kEscapeWaitMs) {
            key_decoder_timeout(decoder_, decoded_);
            push_keys();
        }
    }
    return key_buffer_ready(keys_);
}


void TtyConsole::flush() {
    key_buffer_clear(keys_);
    decoder_ = KeyDecoder{};
    if (fd_ >= 0 && !dead_) tcflush(fd_, TCIFLUSH);
}


const std::string& tty_console_unavailable() { return g_curses_error; }

void tty_console_emergency_restore() {
    if (g_tone_fd >= 0) {
        ioctl(g_tone_fd, KIOCSOUND, 0);
        g_tone_fd = -1;
    }
    if (!g_curses_active) return;
    g_curses_active = 0;
    ssize_t ignored = ::write(g_crash_fd, g_leave, g_leave_len);
    (void)ignored;
    tcsetattr(g_crash_fd, TCSANOW, &g_crash_modes);
}
