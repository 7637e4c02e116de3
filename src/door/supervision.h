// Supervision of the session: time limit, inactivity and carrier.
#pragma once

void door_poll();
bool check_carrier();
