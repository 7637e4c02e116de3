// The page reaches the sysop beyond the local screen: through the caller
// record's page reason, the console and the page command the platform runs.
#include "sysop/sysop_page.h"

#include "door/door_state.h"
#include "platform/platform.h"

void tell_sysop_of_page(const Text& reason) {
    // The caller record keeps it, where the status bar's page 9 (F9) and
    // the host after the door find it.
    Door.ExitInfo.SetPageReason(reason);
    PageDetails page;
    page.node = Door.NodeNumber;
    page.name = std::string(Door.ExitInfo.UserName().view());
    page.reason = std::string(reason.view());
    if (Plat.screen != nullptr) Plat.screen->page(page.node, page.name, page.reason);
    if (Plat.page_command != nullptr) Plat.page_command(page);
}
