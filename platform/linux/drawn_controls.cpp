/*
 * Paints a push button and an error box on a cairo context and measures text with pango. Measuring
 * needs no surface, since it takes its layout from the default font map, while drawing takes one
 * from the cairo context it is given. The button's rectangles and colours come from PushButtonLook
 * and are filled in the order it lists them. The error box paints its sign and text in logical
 * units, then hands OK to the button code in device pixels.
 */
#include "platform/linux/drawn_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/shared/button_look.h"

namespace backend {
namespace {

// Gives up one reference only, so a context that a layout still holds outlives its own pointer.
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
  // -1 means the text runs to its terminating nul.
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  return layout;
}

void SetColour(cairo_t* cr, std::uint32_t rgb) {
  // Cairo wants each channel from 0 to 1: 0xA0A0A0 gives 160 / 255, about 0.63, three times.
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
  // Rounded down to a whole unit so that the glyphs stay sharp: at x 10, a text 30 wide in a width
  // of 75 starts at 32, not 32.5. A text wider than the rectangle gets a negative offset and
  // overhangs both sides.
  cairo_move_to(cr, std::floor(x + (width - logical.width) / 2), std::floor(y + (height - logical.height) / 2));
  pango_cairo_show_layout(cr, layout.get());
}

}  // namespace

FontPointer Sans(int pixels) {
  FontPointer font(pango_font_description_from_string("Sans"));
  // An absolute size is in pixels times PANGO_SCALE, not in points, so the screen's resolution
  // does not change it. Sizes below 1 become 1.
  pango_font_description_set_absolute_size(font.get(), std::max(pixels, 1) * PANGO_SCALE);
  return font;
}

FontPointer SansFittingCell(int cell) {
  FontPointer font(pango_font_description_from_string("Sans"));
  const GObjectPointer<PangoLayout> layout = MeasuringLayout("0", font.get());
  // Counts down from the cell's height, so the first size that fits is the largest. Size 1 is kept
  // even if its line is still too tall, as for a cell of 0.
  for (int size = std::max(cell, 1); size >= 1; --size) {
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    // The layout keeps its own copy of the description, so each new size must be set on it again.
    pango_layout_set_font_description(layout.get(), font.get());
    PangoRectangle line;
    // The logical height belongs to the font's whole line, not to the ink of the "0".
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
  // A TColor has red in its low byte, but the look takes 0xRRGGBB: 0x00112233 becomes 0x332211.
  const std::uint32_t faceRgb = std::uint32_t{RedOf(face)} << 16 | std::uint32_t{GreenOf(face)} << 8 | BlueOf(face);
  const ButtonLook look = PushButtonLook(r, faceRgb, pressed, focused, unit);
  const auto fill = [&](const ButtonFill& f) {
    SetColour(cr, f.rgb);
    cairo_rectangle(cr, f.area.left, f.area.top, f.area.Width(), f.area.Height());
    cairo_fill(cr);
  };
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  // Cuts off a caption too long for the button; the restore at the end lifts the clip.
  cairo_clip(cr);
  for (const ButtonFill& f : look.under) fill(f);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const Rect& c = look.caption;
  ShowCentredText(cr, caption, font, c.left, c.top, c.Width(), c.Height());
  for (const ButtonFill& f : look.over) fill(f);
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
  // The arms stop 10 logical units short of the sign's edges: in a sign from 0 to 32 they run from
  // 10 to 22. The second move starts a separate line, so one stroke paints both.
  cairo_move_to(cr, sign.left + 10, sign.top + 10);
  cairo_line_to(cr, sign.right - 10, sign.bottom - 10);
  cairo_move_to(cr, sign.right - 10, sign.top + 10);
  cairo_line_to(cr, sign.left + 10, sign.bottom - 10);
  cairo_stroke(cr);
  // The text, left-aligned.
  cairo_set_source_rgb(cr, 0, 0, 0);
  ShowText(cr, text, font, layout.text.left, layout.text.top);
  // Drops the scale before OK is drawn, because its rectangle is already in device pixels: at
  // scale 2, a left edge of 100 would land at 200.
  cairo_restore(cr);
  const FontPointer okFont = SansFittingCell(okCell);
  DrawPushButton(cr, okDevice, "OK", okFont.get(), kDefaultButtonFace, okPressed, true, unit);
}

}  // namespace backend
