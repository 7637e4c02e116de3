// DoorState: the kit's one process-wide record.
#pragma once

#include <array>
#include <cstdint>

#include "base/text.h"
#include "door/drop_files.h"
#include "door/host_records.h"
#include "platform/platform.h"

using Hook = void (*)();

// What the serial driver has read from the line and not handed out yet.
// Telnet sends a bare CR as CR NUL, and hosts that take telnet out of the
// caller's bytes pass the NUL on: on any line a NUL right after a CR is no
// key (it would start an extended one and take the byte after it). To see
// what follows a CR, the byte after it is read ahead and held here.
struct LineInput {
    bool after_cr = false;  // the last byte read was a CR
    int held = -1;          // a byte read ahead, not yet handed out
    bool held_character = false;
    bool last_character = false;  // of the byte handed out last
};

struct DoorState {
    // Command line
    std::int32_t BaudRate = 0;
    std::int16_t ComPort = 0;
    std::int16_t NodeNumber = 0;
    bool LocalMode = false;
    bool WinSlice = false;
    // The host's drop file, found by door_start (/D names it or its
    // directory).
    DropInfo Drop;

    // Host records
    RaConfig Config;
    ExitInfoRecord ExitInfo;
    bool RecordsLoaded = false;
    // The configuration is read but the caller's record is not yet taken:
    // a start-up failure then still reaches the event log.
    bool LogKnown = false;
    LimitsRecord Limits;
    Text FileAreaName, FileAreaText2, FileGroupName, MsgAreaName, MsgGroupName;
    Text UserFirstName, UserLastName;
    bool ReloadPending = false;
    Text StampCopy;
    // The program runner's 20 command lines from QORRUN.CFG, entry k at k - 1.
    std::array<Text, 20> RunnerTable;

    // Output
    std::int16_t RemoteFg = -1;
    std::int16_t RemoteBg = -1;
    // Where the remote terminal's cursor certainly stands (whole-screen
    // column and row from 1), or 0 and 0 when that is not known.
    std::int16_t RemoteCol = 0;
    std::int16_t RemoteRow = 0;
    bool CodesEnabled = true;
    bool FullColourMode = false;
    std::int32_t WidthOffset = 0;
    Text DoorName;
    Text DoorVersion;
    // Set around a text that is itself a caller's (typed, or taken from a
    // record): the codes that act (hang-up, who's online) stay inert in it.
    bool CallerText = false;

    // Keys and time
    std::uint8_t LocalKeysFirst = 1;
    bool LastKeyLocal = false;
    std::int32_t LastActivity = 0;
    std::int32_t SessionStart = 0;
    std::int32_t IdleSeconds = 0;

    // Supervision
    std::int32_t PollCount = 0;
    // The clock's second (since midnight) of the last supervision checks,
    // and the monotonic milliseconds at which the next second begins.
    std::int32_t SupervisedAt = -1;
    std::int64_t NextSupervisionMs = 0;
    // Set by an application that sleeps between events: the checks run once
    // in each second of the clock instead of on every 50th poll.
    bool SuperviseByClock = false;
    bool SupervisionOn = true;
    bool CarrierLost = false;
    bool HaltOnCarrierLoss = true;
    bool TimeUpHangup = false;

    // The status bar's credit marquee: draws of its page, counted up to the
    // next step, and the banner's scroll position, from 1.
    std::int32_t MarqueeDraws = 0;
    std::int32_t MarqueeScroll = 0;

    // Guards of the ways out: a request to end that has been acted on, a
    // carrier loss being handled (its hook may write, and that write's own
    // carrier check must not start the handling again), and door_exit
    // running (a second call goes straight to the process end).
    bool TerminationHandled = false;
    bool InCarrierLoss = false;
    bool Exiting = false;
    // The door dropped the line itself: the carrier that goes with it is
    // no loss of the caller's to log.
    bool HungUp = false;

    // Environment and driver
    std::uint16_t MultitaskerKind = 0;
    std::uint16_t MultitaskerVersion = 0;
    std::int16_t FossilPort = 0;
    std::uint16_t FossilPortIndex = 0;
    std::uint16_t FossilStatus = 0;
    // Bytes the driver knows to wait on the line: what its last look found
    // there, less what has been read since (0 after a purge, and wherever
    // the driver cannot say). A key is looked for several times before it
    // is read, and a paste's keys wait in the line's buffer: the looks
    // answer from this while it lasts.
    std::uint32_t LineBytesWaiting = 0;
    LineInput LineIn;
    // The caller's character set, once the line has settled it (never in a
    // local session); logged once the log is known.
    CharsetFound CallerCharset;
    bool CharsetSettled = false;
    bool CharsetLogged = false;
    // Bytes the remote key reader read ahead and gave back, read again
    // before the line's own; each marked whether it stands for a character
    // the caller's terminal sent in its own character set.
    std::array<std::uint8_t, 24> ReadAhead{};
    std::array<bool, 24> ReadAheadCharacter{};
    std::uint8_t ReadAheadCount = 0;

    // Files, node activity and hooks
    std::uint8_t ShareFileMode = 66;
    std::uint8_t FileMode = 66;
    Text ActivityText;
    // The reason the caller gave when paging in this door: the status bar's
    // page 9 shows it before the record's own, which goes back unchanged.
    Text PagedReason;
    Hook ExitHook = nullptr;
    Hook UsageHook = nullptr;
    Hook CarrierLostHook = nullptr;
    Hook BeforeRunHook = nullptr;

    // The who's-on table of the @USERON codes: slot n at UserOnTable[n - 1],
    // loaded from USERON.BBS at most once per clock second.
    std::array<UserOnRecord, 10> UserOnTable{};
    std::uint8_t UserOnCount = 0;
    std::int32_t UserOnLoadTime = 0;
    bool UserOnPrimed = false;

    // Re-entry guards of the pop-ups that other nodes' traffic can open.
    bool InWhosOnline = false;
    bool InSendMessage = false;
    bool InReceiveMessage = false;
    // When set, this node looks for no online messages; nothing sets it.
    bool NodeMessagesOff = false;
    bool InChatter = false;
    bool InCheezyChatter = false;
};

extern DoorState Door;
