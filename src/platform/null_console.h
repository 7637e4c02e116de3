// The console of a door that shows no local screen: the cells are kept but
// never shown, and the keyboard has only the keys stuffed into its buffer.
#pragma once

#include "platform/key_buffer.h"
#include "platform/platform.h"

class NullConsole : public ScreenOutput, public TypeAheadKeyboard {
public:
    void present(const std::uint8_t*, int, int) override {}
    void beep() override {}
    bool shown() override { return false; }
    // The final screen's rows that hold anything go to standard error as
    // text, so that fatal messages are not lost, unless standard error is
    // the caller's line.
    void close(const std::uint8_t* cells) override;


private:
    bool closed_ = false;
};

// The final screen's rows that hold anything, as text on standard error,
// unless standard error is the caller's line.
void final_screen_to_stderr(const std::uint8_t* cells);

// Standard error may lead to the caller: the link is standard input and
// output and standard error is no file (a host may copy it to the caller),
// or the link's descriptor or device is the one standard error writes to.
bool stderr_is_callers_line();
