// Input: what each device says, handed to the toplevel it is on in that
// toplevel's logical coordinates. A key held down repeats at the rate the
// compositor gives (wl_keyboard.repeat_info), as an X server repeats keys;
// a touch point is handed over by its id from down to up.
#include "platform/wayland/seat.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/x_options.h"
#include "platform/posix/interval_timer.h"
#include "platform/shared/button_keys.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/scale.h"
#include "platform/wayland/toplevel.h"

namespace backend::wayland {
namespace {

// What is held for the seat's devices. A device's handle is null while the seat lacks it, which is
// how SeatCapabilities tells what to make and what to release.
struct Seat {
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_touch* touch = nullptr;
#if WAYLAND_HAS_CURSOR_SHAPE
  wp_cursor_shape_device_v1* cursorShape = nullptr;
#endif
  // The cursor theme's arrow, where there is no cursor-shape protocol.
  wl_cursor_theme* cursorTheme = nullptr;
  int cursorThemeScale = 0;
  wl_surface* cursorSurface = nullptr;

  xkb_context* xkb = nullptr;
  // Replaced together with keyState by KeyboardKeymap; null until a keymap has compiled, and until
  // then keys are not handed on.
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
  // Repeat: every `repeatEvery` ms after `repeatAfter` ms held (0: none).
  int repeatEvery = 0, repeatAfter = 0;
  uint32_t repeating = 0;  // the held key's code, while it repeats
  platform_posix::IntervalTimer repeat;

  // The touch points down on a toplevel of ours, by id.
  std::vector<std::pair<int32_t, Toplevel*>> touches;
};

Seat gSeat;

// --- The pointer and its cursor.

// The default arrow: the cursor-shape protocol's where offered, else the
// cursor theme's left_ptr at the toplevel's scale.
void SetCursor(uint32_t serial, const Toplevel& on) {
#if WAYLAND_HAS_CURSOR_SHAPE
  if (gSeat.cursorShape != nullptr) {
    wp_cursor_shape_device_v1_set_shape(gSeat.cursorShape, serial, WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_DEFAULT);
    return;
  }
#endif
  // Rounded up, so that the arrow is shrunk rather than magnified: 150 (1.25) gives 269 / 120 = 2,
  // and 120 gives 1.
  const int scale = std::max(1, (on.scale120() + kOneToOne - 1) / kOneToOne);
  // Loaded again only for another scale. A load that failed leaves cursorTheme null, so the next
  // enter tries again.
  if (gSeat.cursorTheme == nullptr || gSeat.cursorThemeScale != scale) {
    if (gSeat.cursorTheme != nullptr) wl_cursor_theme_destroy(gSeat.cursorTheme);
    const char* size = std::getenv("XCURSOR_SIZE");
    std::size_t end = 0;
    const std::optional<int> asked = size != nullptr ? LeadingNumber(size, end) : std::nullopt;
    // XCURSOR_SIZE counts only if the whole of it is a number from 1 to 256: 32 at scale 2 loads a
    // theme of 64, while 32px or 0 falls back to 24.
    const int base = asked && size[end] == '\0' && *asked > 0 && *asked <= 256 ? *asked : 24;
    gSeat.cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), base * scale, gWl.shm);
    gSeat.cursorThemeScale = scale;
  }
  if (gSeat.cursorTheme == nullptr) return;
  // Themes differ in which of the two names they carry. Only the first image is used, so an
  // animated arrow stands still.
  wl_cursor* cursor = wl_cursor_theme_get_cursor(gSeat.cursorTheme, "left_ptr");
  if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(gSeat.cursorTheme, "default");
  if (cursor == nullptr || cursor->image_count == 0) return;
  wl_cursor_image* image = cursor->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (buffer == nullptr) return;
  if (gSeat.cursorSurface == nullptr) gSeat.cursorSurface = wl_compositor_create_surface(gWl.compositor);
  wl_surface_set_buffer_scale(gSeat.cursorSurface, scale);
  wl_surface_attach(gSeat.cursorSurface, buffer, 0, 0);
  // Damage is in buffer pixels, but the hotspot below is in the surface's: 9 at scale 2 is given
  // as 4.
  wl_surface_damage_buffer(gSeat.cursorSurface, 0, 0, static_cast<int32_t>(image->width),
                           static_cast<int32_t>(image->height));
  wl_surface_commit(gSeat.cursorSurface);
  wl_pointer_set_cursor(gSeat.pointer, serial, gSeat.cursorSurface, static_cast<int32_t>(image->hotspot_x) / scale,
                        static_cast<int32_t>(image->hotspot_y) / scale);
}

// The toplevels that pointer and key events go to, as those events name no surface; null over a
// surface that is not ours. They are not owned, so ForgetToplevel must clear them before a
// toplevel is gone.
Toplevel* gPointerFocus = nullptr;
Toplevel* gKeyboardFocus = nullptr;

void PointerEnter(void*, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  gPointerFocus = Toplevel::Of(surface);
  if (gPointerFocus == nullptr) return;  // a decoration's
  // The protocol leaves the cursor undefined on enter, so it is set each time. The enter's
  // position is handed on as a move because no motion need follow before a press.
  SetCursor(serial, *gPointerFocus);
  gPointerFocus->PointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
  if (gPointerFocus != nullptr) gPointerFocus->PointerLeft();
  gPointerFocus = nullptr;
}
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  if (gPointerFocus != nullptr) gPointerFocus->PointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  if (gPointerFocus != nullptr && button == BTN_LEFT)
    gPointerFocus->PointerButton(state == WL_POINTER_BUTTON_STATE_PRESSED);
}
// Nothing to do, but libwayland aborts on an event whose listener entry is null, so these events
// need handlers too.
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_pointer_listener kPointerListener = {.enter = PointerEnter,
                                                        .leave = PointerLeave,
                                                        .motion = PointerMotion,
                                                        .button = PointerButton,
                                                        .axis = PointerAxis,
                                                        .frame = PointerFrame,
                                                        .axis_source = PointerAxisSource,
                                                        .axis_stop = PointerAxisStop,
                                                        .axis_discrete = PointerAxisDiscrete};

// --- The keyboard.

void StopRepeat() {
  gSeat.repeating = 0;
  gSeat.repeat.Stop();
}

// The held key, to the toplevel with the keyboard, with the modifiers now.
void Press(uint32_t key) {
  if (gSeat.keyState == nullptr || gKeyboardFocus == nullptr) return;
  // XKB key codes are the kernel's plus 8: KEY_ENTER, 28, is looked up as 36.
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(gSeat.keyState, key + 8);
  auto active = [](const char* name) {
    // The call gives -1 for a modifier the keymap does not have, which must not pass for held.
    return xkb_state_mod_name_is_active(gSeat.keyState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  // Meta counts as Alt, as desktops often map Alt to it.
  gKeyboardFocus->KeyPressed(sym, {.shift = active(XKB_MOD_NAME_SHIFT),
                                   .control = active(XKB_MOD_NAME_CTRL),
                                   .alt = active(XKB_MOD_NAME_ALT) || active("Meta")});
}

void KeyboardKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  // Private, since a compositor may hand out a keymap that cannot be mapped shared. The mapping
  // outlives the descriptor, and the compiled keymap does not need the text.
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_string(gSeat.xkb, static_cast<const char*>(text),
                                                  XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (keymap == nullptr) return;
  // The repeating code may mean another key under the new keymap. The new state has no modifiers
  // until KeyboardModifiers comes.
  StopRepeat();
  if (gSeat.keyState != nullptr) xkb_state_unref(gSeat.keyState);
  if (gSeat.keymap != nullptr) xkb_keymap_unref(gSeat.keymap);
  gSeat.keymap = keymap;
  gSeat.keyState = xkb_state_new(keymap);
}
// The array of keys already held is passed over: they were pressed before the focus came, so they
// are neither pressed nor repeated here.
void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  gKeyboardFocus = Toplevel::Of(surface);
  if (gKeyboardFocus != nullptr) gKeyboardFocus->KeyboardFocus(true);
}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
  // No release comes here for a key still held when the focus goes, so the repeat must end now.
  StopRepeat();
  if (gKeyboardFocus != nullptr) gKeyboardFocus->KeyboardFocus(false);
  gKeyboardFocus = nullptr;
}
void KeyboardKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
    // With A held and then B, B is the one repeating; letting go of A leaves it running.
    if (key == gSeat.repeating) StopRepeat();
    if (gSeat.keyState != nullptr && gKeyboardFocus != nullptr)
      gKeyboardFocus->KeyReleased(xkb_state_key_get_one_sym(gSeat.keyState, key + 8));
    return;
  }
  // A new press ends the old repeat even if the new key does not repeat itself.
  StopRepeat();
  if (gSeat.repeatEvery > 0 && gSeat.keymap != nullptr && xkb_keymap_key_repeats(gSeat.keymap, key + 8) &&
      gSeat.repeat.Start(static_cast<unsigned>(gSeat.repeatEvery), static_cast<unsigned>(gSeat.repeatAfter)))
    gSeat.repeating = key;
  // Last, so that if the key makes the toplevel go away, ForgetToplevel finds the repeat already
  // set up and stops it.
  Press(key);
}
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group) {
  // The modifiers come from the compositor's masks, not from following key presses, so those held
  // before the focus came are right too.
  if (gSeat.keyState != nullptr) xkb_state_update_mask(gSeat.keyState, depressed, latched, locked, 0, 0, group);
}
// Keys per second (0: keys do not repeat) and the delay before the first.
void KeyboardRepeatInfo(void*, wl_keyboard*, int32_t rate, int32_t delay) {
  // 25 keys a second is one every 40 ms; above 1000 the division gives 0, which would mean no
  // repeat, so it is held to 1.
  gSeat.repeatEvery = rate > 0 ? std::max(1, 1000 / rate) : 0;
  gSeat.repeatAfter = std::max(1, delay);
  if (gSeat.repeatEvery == 0) StopRepeat();
}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_keyboard_listener kKeyboardListener = {.keymap = KeyboardKeymap,
                                                          .enter = KeyboardEnter,
                                                          .leave = KeyboardLeave,
                                                          .key = KeyboardKey,
                                                          .modifiers = KeyboardModifiers,
                                                          .repeat_info = KeyboardRepeatInfo};

// --- Touch.

Toplevel* TouchedBy(int32_t id) {
  for (const auto& [touch, on] : gSeat.touches)
    if (touch == id) return on;
  return nullptr;
}

void TouchDown(void*, wl_touch*, uint32_t, uint32_t, wl_surface* surface, int32_t id, wl_fixed_t x, wl_fixed_t y) {
  Toplevel* on = Toplevel::Of(surface);
  if (on == nullptr) return;  // a decoration's
  // Motion and up name only the id, so the toplevel is remembered here; the touch stays with it
  // wherever the finger slides.
  gSeat.touches.emplace_back(id, on);
  on->TouchDown(id, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void TouchUp(void*, wl_touch*, uint32_t, uint32_t, int32_t id) {
  Toplevel* on = TouchedBy(id);
  // Looked up first, then erased before the toplevel hears of it, so the list is settled if the
  // handler leads to ForgetToplevel.
  std::erase_if(gSeat.touches, [&](const auto& touch) { return touch.first == id; });
  if (on != nullptr) on->TouchUp(id);
}
void TouchMotion(void*, wl_touch*, uint32_t, int32_t id, wl_fixed_t x, wl_fixed_t y) {
  if (Toplevel* on = TouchedBy(id)) on->TouchMoved(id, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void TouchFrame(void*, wl_touch*) {}
// The compositor took the touches over (a gesture of its own): none clicks.
void TouchCancel(void*, wl_touch*) {
  std::vector<std::pair<int32_t, Toplevel*>> touches;
  // The handlers run over a list of their own: one that leads to ForgetToplevel cannot upset the
  // loop.
  touches.swap(gSeat.touches);
  for (const auto& [id, on] : touches) on->TouchCancelled(id);
}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_touch_listener kTouchListener = {.down = TouchDown,
                                                    .up = TouchUp,
                                                    .motion = TouchMotion,
                                                    .frame = TouchFrame,
                                                    .cancel = TouchCancel};

// --- The seat's devices.

void SeatCapabilities(void*, wl_seat* seat, uint32_t capabilities) {
  // The event gives the full set of devices, not the change, so it is compared with the handles
  // held: a device already there is left alone.
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
  if (pointer && gSeat.pointer == nullptr) {
    gSeat.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(gSeat.pointer, &kPointerListener, nullptr);
#if WAYLAND_HAS_CURSOR_SHAPE
    if (gWl.cursorShapes != nullptr)
      gSeat.cursorShape = wp_cursor_shape_manager_v1_get_pointer(gWl.cursorShapes, gSeat.pointer);
#endif
  } else if (!pointer && gSeat.pointer != nullptr) {
#if WAYLAND_HAS_CURSOR_SHAPE
    if (gSeat.cursorShape != nullptr) wp_cursor_shape_device_v1_destroy(gSeat.cursorShape);
    gSeat.cursorShape = nullptr;
#endif
    wl_pointer_release(gSeat.pointer);
    gSeat.pointer = nullptr;
    // No leave comes from a pointer that is released, so the focus is cleared here. The
    // cursor-shape device went first, as it was made from the pointer.
    gPointerFocus = nullptr;
  }
  if (keyboard && gSeat.keyboard == nullptr) {
    gSeat.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(gSeat.keyboard, &kKeyboardListener, nullptr);
  } else if (!keyboard && gSeat.keyboard != nullptr) {
    // A released keyboard sends neither a key's release nor a leave, so the repeat and the focus
    // end here.
    StopRepeat();
    wl_keyboard_release(gSeat.keyboard);
    gSeat.keyboard = nullptr;
    gKeyboardFocus = nullptr;
  }
  if (touch && gSeat.touch == nullptr) {
    gSeat.touch = wl_seat_get_touch(seat);
    wl_touch_add_listener(gSeat.touch, &kTouchListener, nullptr);
  } else if (!touch && gSeat.touch != nullptr) {
    // Called as if the compositor had cancelled: no up will come for the touches still down. The
    // handler does not use its arguments.
    TouchCancel(nullptr, gSeat.touch);
    wl_touch_release(gSeat.touch);
    gSeat.touch = nullptr;
  }
}
void SeatName(void*, wl_seat*, const char*) {}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_seat_listener kSeatListener = {.capabilities = SeatCapabilities, .name = SeatName};

}  // namespace

void WatchSeat(wl_seat* seat) {
  // Made before the listener is added, as KeyboardKeymap compiles with it; kept for later calls.
  if (gSeat.xkb == nullptr) gSeat.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  wl_seat_add_listener(seat, &kSeatListener, nullptr);
}

int KeyRepeatFd() { return gSeat.repeat.fd(); }

void KeyRepeatDue() {
  // The expirations are taken first, even with no key repeating, so that they do not stay pending
  // on the timer. However many have passed, the key is pressed once.
  if (gSeat.repeat.TakeExpirations() && gSeat.repeating != 0) Press(gSeat.repeating);
}

// To be called before a toplevel is destroyed, as the pointers here do not own it. `gone` is only
// compared, never followed. The repeat stops only if that toplevel had the keyboard.
void ForgetToplevel(const Toplevel* gone) {
  if (gPointerFocus == gone) gPointerFocus = nullptr;
  if (gKeyboardFocus == gone) {
    gKeyboardFocus = nullptr;
    StopRepeat();
  }
  std::erase_if(gSeat.touches, [&](const auto& touch) { return touch.second == gone; });
}

}  // namespace backend::wayland
