#include "platform/core/color.h"

#include "platform/backend.h"

TColor SystemColorToRGB(TColor color) {
  switch (color) {
    case clBtnFace:
      return backend::System().ButtonFace();
    default:
      // The text colour, and system colours this layer does not know: no
      // control here draws text in a colour of the program's, so the
      // classic black.
      return 0x000000;
  }
}
