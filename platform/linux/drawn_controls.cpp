#include "platform/linux/drawn_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace backend {
namespace {

template <typename T>
struct GObjectFree {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPointer = std::unique_ptr<T, GObjectFree<T>>;

// A layout of `text` in `font` for measuring, with no surface to draw on.
GObjectPointer<PangoLayout> MeasuringLayout(const std::string& text, const PangoFontDescription* font) {
  const GObjectPointer<PangoContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  GObjectPointer<PangoLayout> layout(pango_layout_new(context.get()));  // holds the context
  pango_layout_set_font_description(layout.get(), font);
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  return layout;
}

void SetColour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

GObjectPointer<PangoLayout> DrawingLayout(cairo_t* cr, const std::string& text, const PangoFontDescription* font) {
  GObjectPointer<PangoLayout> layout(pango_cairo_create_layout(cr));
  pango_layout_set_font_description(layout.get(), font);
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  return layout;
}

// `text` in `font` with its top left at (x, y).
void ShowText(cairo_t* cr, const std::string& text, const PangoFontDescription* font, double x, double y) {
  const GObjectPointer<PangoLayout> layout = DrawingLayout(cr, text, font);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout.get());
}

// `text` in `font`, centred on the rectangle (x, y, width, height).
void ShowCentredText(cairo_t* cr, const std::string& text, const PangoFontDescription* font, double x, double y,
                     double width, double height) {
  const GObjectPointer<PangoLayout> layout = DrawingLayout(cr, text, font);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
  cairo_move_to(cr, std::floor(x + (width - logical.width) / 2), std::floor(y + (height - logical.height) / 2));
  pango_cairo_show_layout(cr, layout.get());
}

}  // namespace

FontPointer Sans(int pixels) {
  FontPointer font(pango_font_description_from_string("Sans"));
  pango_font_description_set_absolute_size(font.get(), std::max(pixels, 1) * PANGO_SCALE);
  return font;
}

FontPointer SansFittingCell(int cell) {
  FontPointer font(pango_font_description_from_string("Sans"));
  const GObjectPointer<PangoLayout> layout = MeasuringLayout("0", font.get());
  for (int size = std::max(cell, 1); size >= 1; --size) {
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    PangoRectangle line;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &line);
    if (line.height <= cell) break;
  }
  return font;
}

std::pair<int, int> TextSize(const std::string& text, const PangoFontDescription* font) {
  const GObjectPointer<PangoLayout> layout = MeasuringLayout(text, font);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
  return {logical.width, logical.height};
}

void DrawPushButton(cairo_t* cr, const Rect& r, const std::string& caption, const PangoFontDescription* font,
                    TColor face, bool pressed, bool focused, int unit) {
  auto fill = [&](double x, double y, double w, double h, std::uint32_t rgb) {
    SetColour(cr, rgb);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  };
  const double x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
  const std::uint32_t faceRgb = std::uint32_t{RedOf(face)} << 16 | std::uint32_t{GreenOf(face)} << 8 | BlueOf(face);
  constexpr std::uint32_t light = 0xFFFFFF, shadow = 0xA0A0A0, dark = 0x404040, frame = 0x000000;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  fill(x, y, w, h, faceRgb);
  double inset = 0;
  if (focused || pressed) {  // the default button's frame
    fill(x, y, w, unit, frame);
    fill(x, y + h - unit, w, unit, frame);
    fill(x, y, unit, h, frame);
    fill(x + w - unit, y, unit, h, frame);
    inset = unit;
  }
  const double bx = x + inset, by = y + inset, bw = w - 2 * inset, bh = h - 2 * inset;
  if (pressed) {  // sunk: one flat shadow line
    fill(bx, by, bw, unit, shadow);
    fill(bx, by + bh - unit, bw, unit, shadow);
    fill(bx, by, unit, bh, shadow);
    fill(bx + bw - unit, by, unit, bh, shadow);
  } else {  // raised: light top-left, dark and shadow bottom-right
    fill(bx, by, bw, unit, light);
    fill(bx, by, unit, bh, light);
    fill(bx, by + bh - unit, bw, unit, dark);
    fill(bx + bw - unit, by, unit, bh, dark);
    fill(bx + unit, by + bh - 2 * unit, bw - 2 * unit, unit, shadow);
    fill(bx + bw - 2 * unit, by + unit, unit, bh - 2 * unit, shadow);
  }
  const double shift = pressed ? unit : 0;
  cairo_set_source_rgb(cr, 0, 0, 0);
  ShowCentredText(cr, caption, font, x + shift, y + shift, w, h);
  if (focused) {  // the focus mark: a dotted rectangle inside the bevel, every other dot on
    const double left = x + 4 * unit + shift, top = y + 4 * unit + shift;
    const double right = x + w - 5 * unit + shift, bottom = y + h - 5 * unit + shift;  // the last dots' places
    const auto dots = [&](double from, double to) {  // from, from + 2 units, ... up to `to`
      return static_cast<int>(std::floor((to - from) / (2 * unit) + 1e-9)) + 1;
    };
    for (int dot = 0, count = dots(left, right); dot < count; ++dot) {
      fill(left + 2 * unit * dot, top, unit, unit, frame);
      fill(left + 2 * unit * dot, bottom, unit, unit, frame);
    }
    for (int dot = 0, count = dots(top, bottom); dot < count; ++dot) {
      fill(left, top + 2 * unit * dot, unit, unit, frame);
      fill(right, top + 2 * unit * dot, unit, unit, frame);
    }
  }
  cairo_restore(cr);
}

void DrawErrorBox(cairo_t* cr, const ErrorBoxLayout& layout, double scale, const std::string& text,
                  const PangoFontDescription* font, const Rect& okDevice, int okCell, bool okPressed, int unit) {
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  // The sign: a red disc with a white cross.
  const Rect& sign = layout.sign;
  cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
  cairo_arc(cr, (sign.left + sign.right) / 2.0, (sign.top + sign.bottom) / 2.0, sign.Width() / 2.0, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 3);
  cairo_move_to(cr, sign.left + 10, sign.top + 10);
  cairo_line_to(cr, sign.right - 10, sign.bottom - 10);
  cairo_move_to(cr, sign.right - 10, sign.top + 10);
  cairo_line_to(cr, sign.left + 10, sign.bottom - 10);
  cairo_stroke(cr);
  // The text, left-aligned.
  cairo_set_source_rgb(cr, 0, 0, 0);
  ShowText(cr, text, font, layout.text.left, layout.text.top);
  cairo_restore(cr);
  const FontPointer okFont = SansFittingCell(okCell);
  DrawPushButton(cr, okDevice, "OK", okFont.get(), kDefaultButtonFace, okPressed, true, unit);
}

}  // namespace backend
