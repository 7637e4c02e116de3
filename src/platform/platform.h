// The seams between the door and the machine it runs on.
//
// On the PC a door talked to a serial driver, the BIOS keyboard, the text
// display, the clock and DOS. Here each of those is a small interface; the
// Linux implementations live in this directory and tests install fakes. Only
// code under src/platform includes operating-system headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which character set the caller's terminal shows, and how the line knows.
enum class CallerCharset : std::uint8_t { Cp437, Utf8 };
enum class CharsetSource : std::uint8_t {
    Setting,   // the sysop's setting says so
    Answer,    // the terminal answered the question
    NoAnswer,  // asked, and no answer came in time
};
struct CharsetFound {
    CallerCharset charset = CallerCharset::Cp437;
    CharsetSource source = CharsetSource::Setting;
};

// The line to the caller: what the serial driver offered the door.
class Link {
public:
    virtual ~Link() = default;
    // Carrier detect: the caller is still there.
    virtual bool carrier() = 0;
    // A received byte is waiting.
    virtual bool data_ready() = 0;
    // The next received byte, or -1 when none waits. Never blocks.
    virtual int read_byte() = 0;
    // Up to n received bytes into out, as many as wait; 0 when none does.
    // Never blocks. For a relay that moves the caller's bytes in blocks.
    virtual std::size_t read_block(std::uint8_t* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n && data_ready()) {
            int b = read_byte();
            if (b < 0) break;
            out[got++] = static_cast<std::uint8_t>(b);
        }
        return got;
    }
    // How many received bytes the link holds, as far as it knows without
    // asking the descriptor; 0 when it cannot say. Only the reads, a purge
    // and the character set's settling take them.
    virtual std::size_t buffered() const { return 0; }
    // Takes as many of the n bytes as fit into the transmit buffer and
    // returns that count. The buffer goes out when it is full and at
    // flush_output, never blocking.
    virtual std::size_t send(const std::uint8_t* bytes, std::size_t n) = 0;
    // Sends what the transmit buffer holds, as far as the line takes it now.
    virtual void flush_output() {}
    virtual void set_dtr(bool on) = 0;
    virtual void purge_input() = 0;
    virtual void purge_output() = 0;
    // Moves bytes between the descriptor and the buffers without blocking.
    virtual void pump() {}
    // Descriptor to wait on for input (-1: none), and whether output waits.
    virtual int wait_fd() const { return -1; }
    virtual bool output_pending() const { return false; }
    // Descriptor to wait on for room to send while output waits (-1: none).
    virtual int output_wait_fd() const { return -1; }
    // A wait has found the line readable (input, its end or an error) or
    // writable; the link moves what it can. A link that tries its
    // descriptor only after such news reads nothing in vain.
    virtual void woke(bool readable, bool writable) { pump(); }
    // The byte last read stands for a character the caller's terminal sent
    // in its own character set: it is never part of a key code.
    virtual bool read_was_character() const { return false; }
    // The line is known to be gone (end of input, a reset, a hang-up): a
    // cheap look, without touching the descriptor.
    virtual bool known_lost() const { return false; }
    // Whether the line's end wakes a wait on wait_fd(); a carrier that is
    // only read from modem lines must be looked at from time to time.
    virtual bool end_wakes() const { return false; }
    // While another program speaks over the line, bytes pass unchanged
    // but for the line's own protocol (telnet's doubled 255s and
    // negotiations): no translation of the character set.
    virtual void set_transparent(bool on) {}
    // Called once, before the door's first screen. A line set to find out
    // the caller's character set asks the terminal now, waiting a bounded
    // time and keeping the keys typed meanwhile in order; either way it says
    // which set it speaks from here on.
    virtual CharsetFound settle_charset() { return {}; }
};

// The local keyboard, with the PC's BIOS type-ahead buffer. Keys are PC key
// bytes: a character, or 0 followed on the next read by a scan code.
class LocalKeyboard {
public:
    virtual ~LocalKeyboard() = default;
    virtual bool key_ready() = 0;
    // The next key byte; call only when key_ready() (returns 0 otherwise).
    virtual std::uint8_t read_key() = 0;
    // Throws away every key typed ahead.
    virtual void flush() = 0;
    // Places a key into the type-ahead buffer as if typed.
    virtual void stuff_key(std::uint8_t ch, std::uint8_t scan) = 0;
    // The Scroll Lock state of the keyboard flags.
    virtual bool scroll_lock() { return false; }
    virtual int wait_fd() const { return -1; }
};

// The sysop's display: shows the 80 x 25 cells (character, attribute pairs).
class ScreenOutput {
public:
    virtual ~ScreenOutput() = default;
    virtual void present(const std::uint8_t* cells, int cursor_col, int cursor_row) = 0;
    virtual void beep() = 0;
    // The PC speaker beside the screen: a tone at `hz` until tone_off. A
    // console without a speaker does nothing.
    virtual void tone_on(int hz) {}
    virtual void tone_off() {}
    // The door is ending: leave the terminal as it was found, keeping the
    // final screen readable. Called once, just before the process ends.
    virtual void close(const std::uint8_t* cells) = 0;
    // The door's node number, once its command line has been read: a
    // console whose place is named for the node opens now.
    virtual void node_known(int node) {}
    // A caller pages the sysop (name and reason in code page 437): a console
    // the sysop watches from elsewhere tells the sysop.
    virtual void page(int node, std::string_view name, std::string_view reason) {}
    // Someone sees this screen: false for a door without a local console.
    virtual bool shown() { return true; }
    // Another program takes the sysop's terminal: the screen lets go of it
    // and leaves it in its normal modes. Returns the terminal's descriptor
    // for the program, or -1 where no terminal is there to give.
    virtual int hand_over() { return -1; }
    // The program has ended: the screen takes the terminal back and draws
    // everything again.
    virtual void take_back() {}
};

struct ClockReading {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Time of day, and the ways the door gives the processor away.
class Clock {
public:
    virtual ~Clock() = default;
    virtual ClockReading now() = 0;
    // One time slice: blocks about a millisecond, returning early when the
    // link or the keyboard has input.
    virtual void give_away_slice() = 0;
    // A longer idle wait: blocks until the link or the keyboard has input,
    // or `ms` milliseconds have passed.
    virtual void wait_for_input(int ms) = 0;
    // A fixed pause that watches nothing.
    virtual void pause_ms(int ms) = 0;
    // Blocks until the link can take more bytes or has dropped, or `ms`
    // milliseconds have passed; keys do not end it.
    virtual void wait_for_output(int ms) { give_away_slice(); }
    // Milliseconds of a clock that never jumps, for pacing and deadlines.
    virtual std::int64_t monotonic_ms();
};

class ProcessEnd {
public:
    virtual ~ProcessEnd() = default;
    [[noreturn]] virtual void end(int code) = 0;
};

// What the sysop's page command is told of a page (texts in code page 437).
struct PageDetails {
    int node = 0;
    std::string name;
    std::string reason;
};
// Runs the sysop's page command, if one is set, without waiting for it.
using PageCommand = void (*)(const PageDetails& page);
// What the host's drop file says of the line to the caller. The link and the
// local console are chosen from it where the environment leaves them open.
struct HostLine {
    bool known = false;  // a drop file that names the line was read
    int comm_type = -1;  // 0 local, 1 serial, 2 telnet
    long handle = -1;    // a descriptor; -1 when the host shares none
};
// Told once, after the command line and the drop file are read and before
// the link is opened.
using HostLineKnown = void (*)(const HostLine& line);

// Shows a line on the local screen while a link is being opened.
using LinkNotice = void (*)(std::string_view line);
// Opens the link for the driver's port index (the 1-based port less 1);
// returns nullptr when it cannot be opened.
using LinkOpener = Link* (*)(int port_index, LinkNotice notice);

// Tells when the entries of one directory change: a file made, written,
// renamed or removed in it. While one is watched, the clock's waits wake
// for it too, so a door learns of a new file without looking every second.
class DirectoryWatch {
public:
    virtual ~DirectoryWatch() = default;
    // Whether anything changed since the last call (true the first time,
    // and always once the watch has broken, so that its user looks itself).
    virtual bool changed() = 0;
    // Whether it still reports changes; a broken one no longer does.
    virtual bool working() const = 0;
    // Readable when the kernel has told of a change; -1 for none.
    virtual int wait_fd() const = 0;
    // Takes what the kernel has told, for the next changed() to report, so
    // that a wait on wait_fd() sleeps again.
    virtual void take() = 0;
};

// The pieces in use. main() installs the Linux ones; tests install fakes.
struct Platform {
    Link* link = nullptr;  // open once the driver has been started
    LinkOpener open_link = nullptr;
    HostLineKnown host_line_known = nullptr;
    // A line for the system's log, for what the sysop must learn when no
    // local screen shows it. Code page 437.
    void (*system_log)(std::string_view line) = nullptr;
    // A line for the sysop from the platform (a console that could not be
    // set up): the kit puts it where the sysop looks. Code page 437.
    void (*notice)(std::string_view line) = nullptr;
    // The same line on standard error, for a sysop at the door's terminal,
    // unless standard error may reach the caller. Code page 437.
    void (*stderr_notice)(std::string_view line) = nullptr;
    LocalKeyboard* keyboard = nullptr;
    ScreenOutput* screen = nullptr;
    Clock* clock = nullptr;
    ProcessEnd* process = nullptr;
    PageCommand page_command = nullptr;
    // Called by the clock before every wait and pause: what the door has
    // gathered for the line goes out before it sleeps.
    void (*before_wait)() = nullptr;
    // Runs another program (argv[0] a path, or a name looked up in PATH)
    // with the sysop's terminal and the caller's line handed over, and
    // returns when it has ended: its exit status, or -1 when it could not
    // be started.
    int (*run_program)(const std::vector<std::string>& argv) = nullptr;
    // Starts watching a directory named the DOS way; nullptr where that
    // cannot be done (the user then looks for itself). The watch is the
    // caller's; the clock's waits wake for `watch` while it is set.
    DirectoryWatch* (*watch_directory)(std::string_view dos_dir) = nullptr;
    DirectoryWatch* watch = nullptr;
};


extern Platform Plat;

// Runs Plat.before_wait when one is set.
inline void platform_before_wait() {
    if (Plat.before_wait != nullptr) Plat.before_wait();
}

// What the multitasker probes of the start-up answer. Linux answers as plain
// DOS: no Windows, no DESQview, no TopView.
struct DosVersion {
    std::uint8_t major = 0, minor = 0;
};
DosVersion probe_dos_version();
bool probe_windows(std::uint16_t& version);
std::uint16_t probe_topview_version();
bool probe_desqview();

// Signals: SIGTERM and SIGINT ask the session to end; SIGHUP drops carrier.
bool termination_requested();
bool hangup_signalled();
// Readable once a signal has come since the last take_signal_wake(), so that
// a wait wakes for it however late in the wait's set-up it lands; -1 before
// the handlers are installed.
int signal_wake_fd();
void take_signal_wake();
