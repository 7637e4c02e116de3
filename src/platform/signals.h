// The signals a session answers: SIGHUP is carrier loss, SIGTERM and SIGINT
// ask the session to end, SIGPIPE is ignored (a failed send is a lost
// carrier). The flags are read through termination_requested() and
// hangup_signalled() of platform.h.
#pragma once

void install_signal_handlers();
