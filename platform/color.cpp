#include "platform/color.h"

#include "platform/backend.h"

TColor ColorToRGB(TColor color) {
  if ((color & 0xFF000000) != clSystemColor) return color & 0x00FFFFFF;
  switch (color) {
    case clBtnFace:
      return backend::SystemColorValue(backend::SystemColor::ButtonFace);
    case clWindowText:
      return backend::SystemColorValue(backend::SystemColor::WindowText);
    default:
      return 0x000000;  // a system colour this layer does not know
  }
}
