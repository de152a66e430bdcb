// Which keys click a push button that has the focus, as on the system the
// program was designed for: Space without Alt, and Enter (the main one or
// the keypad's) without Shift, Ctrl or Alt. Every backend whose toolkit
// decides otherwise asks this.
#pragma once

enum class ButtonKey { Space, Enter, Other };

struct KeyModifiers {
  bool shift = false, control = false, alt = false;
};

constexpr bool ButtonClicksWith(ButtonKey key, KeyModifiers modifiers) {
  switch (key) {
    case ButtonKey::Space:
      return !modifiers.alt;
    case ButtonKey::Enter:
      return !modifiers.shift && !modifiers.control && !modifiers.alt;
    case ButtonKey::Other:
      break;
  }
  return false;
}
