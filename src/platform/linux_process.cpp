#include "platform/linux_process.h"

#include <cstdio>
#include <cstdlib>

#include "console/local_console.h"
#include "platform/linux_link.h"

namespace {

class LinuxProcessEnd : public ProcessEnd {
public:
    [[noreturn]] void end(int code) override {
        // A failure inside the closing must not close twice.
        if (!ending_) {
            ending_ = true;
            if (Plat.screen != nullptr) Plat.screen->close(Console.cells.data());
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
