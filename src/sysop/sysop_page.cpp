// The page reaches the sysop beyond the local screen: through the status
// bar's page reason, the console and the page command the platform runs.
#include "sysop/sysop_page.h"

#include "door/door_state.h"
#include "platform/platform.h"

void tell_sysop_of_page(const Text& reason) {
    // Kept for the status bar's page 9 (F9); the host's record goes back
    // as it came.
    Door.PagedReason = reason;
    PageDetails page;
    page.node = Door.NodeNumber;
    page.name = std::string(Door.ExitInfo.UserName().view());
    page.reason = std::string(reason.view());
    if (Plat.screen != nullptr) Plat.screen->page(page.node, page.name, page.reason);
    if (Plat.page_command != nullptr) Plat.page_command(page);
}
