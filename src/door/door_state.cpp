// The kit's one process-wide record.
#include "door/door_state.h"

DoorState Door;
