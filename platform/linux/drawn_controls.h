// Controls drawn into pixels by the Wayland backend: the push button's look
// (platform/shared/button_look.h, which the X11 backend draws too), and the
// error box's sign, text and OK, on cairo with pango's text in the
// desktop's sans face. Every pango and cairo
// object made here is owned by a unique pointer of the kinds below and is
// let go by it.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "base/color.h"
#include "base/rect.h"
#include "platform/shared/error_box_layout.h"

namespace backend {

struct PangoFontFree {
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
using FontPointer = std::unique_ptr<PangoFontDescription, PangoFontFree>;

// The largest pixel size of the sans face whose line fits `cell` pixels.
FontPointer SansFittingCell(int cell);
// The sans face at `pixels`.
FontPointer Sans(int pixels);
// The size of `text` in `font`, in pixels.
std::pair<int, int> TextSize(const std::string& text, const PangoFontDescription* font);

// Draws on `pixels` (XRGB8888, `width` x `height`, row by row) through
// cairo; `draw` gets the cairo context.
template <typename Draw>
void DrawOnPixels(std::uint32_t* pixels, int width, int height, Draw draw);

// A push button in device pixels, as PushButtonLook has it, its caption in
// `font`. `unit` is the width of one line (whole device pixels, for the
// scale).
void DrawPushButton(cairo_t* cr, const Rect& r, const std::string& caption, const PangoFontDescription* font,
                    TColor face, bool pressed, bool focused, int unit);

// An error box's client area at `scale` device pixels a logical one: the
// sign, the text in `font` where `layout` puts them, and OK (pressed or
// not) at its device-pixel rectangle with the caption's font for `okCell`.
void DrawErrorBox(cairo_t* cr, const ErrorBoxLayout& layout, double scale, const std::string& text,
                  const PangoFontDescription* font, const Rect& okDevice, int okCell, bool okPressed, int unit);

// --- Templates.

struct CairoFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

template <typename Draw>
void DrawOnPixels(std::uint32_t* pixels, int width, int height, Draw draw) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  const std::unique_ptr<cairo_surface_t, CairoFree> target(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, width, height, width * 4));
  {
    const std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(target.get()));
    draw(cr.get());
  }
  cairo_surface_flush(target.get());
}

}  // namespace backend
