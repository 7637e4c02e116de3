// The end of the process: screen closed, terminal restored, exit code given.
#include "platform/linux_process.h"

#include <cstdio>
#include <cstdlib>

#include "base/kit_hooks.h"
#include "platform/linux_link.h"

namespace {

class LinuxProcessEnd : public ProcessEnd {
public:
    [[noreturn]] void end(int code) override {
        // A failure inside the closing must not close twice.
        if (!ending_) {
            ending_ = true;
            if (Plat.screen != nullptr)
                Plat.screen->close(Hooks.local_screen_cells != nullptr ? Hooks.local_screen_cells() : nullptr);
            link_restore_terminal();
        }
        std::fflush(nullptr);
        std::exit(code);
    }

private:
    bool ending_ = false;
};

LinuxProcessEnd process_end;

}  // namespace

ProcessEnd* linux_process_end() { return &process_end; }
