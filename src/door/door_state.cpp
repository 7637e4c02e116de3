#include "door/door_state.h"

DoorState Door;
