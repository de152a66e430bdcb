// The seat: the pointer (and its cursor), the keyboard (its keymap, focus
// and repeat) and touch, each handed to the toplevel it is on.
#pragma once

#include <wayland-client.h>

namespace backend::wayland {

class Toplevel;

// Listens to the seat bound as `seat`: its devices as they come and go.
void WatchSeat(wl_seat* seat);

// The held key's repeat timer, for the loop to wait on (-1 while no key
// repeats), and what it does when due.
int KeyRepeatFd();
void KeyRepeatDue();

// A toplevel going away: the devices forget it.
void ForgetToplevel(const Toplevel* gone);

}  // namespace backend::wayland
