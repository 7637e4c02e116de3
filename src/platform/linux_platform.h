// Installs the Linux pieces of the platform into Plat: the link opener
// (VEXOCHAT_LINK), the local console (VEXOCHAT_CONSOLE), the clock, the
// signal handlers and the process end.
#pragma once

void platform_install_linux();
