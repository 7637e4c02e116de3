// The host's files for a chat test, written into the current directory (each
// unit test runs in a scratch directory of its own), which is also the
// host's directory: a caller with two hours left, a host that never times
// anyone out, the node files here, and, when a log name is given, an empty
// event log of that name for the door to append to (a missing log is never
// created). Then the chat started on them, as the host starts it.
#pragma once

#include <cstdlib>
#include <fstream>

#include "chat/chat_state.h"
#include "console/local_console.h"
#include "door/host_records.h"
#include "door/startup.h"

inline void write_chat_host_files(const char* log_name = nullptr) {
    ExitInfoRecord exitinfo;
    exitinfo.SetTimeLeft(120);
    std::ofstream("EXITINFO.BBS", std::ios::binary)
        .write(reinterpret_cast<const char*>(exitinfo.bytes.data()), exitinfo.bytes.size());
    RaConfig config;
    config.SetInactivityTimeout(0xFFFF);
    config.SetSystemPath(".");
    if (log_name != nullptr) {
        config.SetLogFileName(log_name);
        std::ofstream(log_name, std::ios::binary | std::ios::trunc);
    }
    std::ofstream("CONFIG.RA", std::ios::binary)
        .write(reinterpret_cast<const char*>(config.bytes.data()), config.bytes.size());
    setenv("RA", ".", 1);
}

// The chat started from the host's files in the current directory, for a
// caller at 38400 bps on port 1: "/N1" keeps the line to the caller open,
// "/L" is a local session. The fake platform must be in place.
inline void start_chat(const char* mode = "/N1") {
    console_reset();
    kit_init();
    Chat = ChatState{};
    const char* argv[] = {"vexochat", "/B38400", "/P1", mode, nullptr};
    chat_startup(4, argv);
}
