// The component layer's backend for a Wayland session, on libwayland-client
// itself: every pixel the program writes is one device pixel at any output
// scale, fractional ones included.
//
// How it meets the seam (see platform/backend.h):
// - the window: an xdg toplevel through libdecor, which asks the compositor
//   for server-side decorations (xdg-decoration) and draws a frame of its
//   own where none is offered (GNOME's compositor, weston). The title is the
//   form's caption, the app id the window class the core gives.
// - pixels: the client area is a store of device pixels (round(logical size
//   x scale / 120), as wp_fractional_scale_v1 says), shown through a
//   wp_viewport of the logical size; without those protocols, at the
//   output's integer buffer scale. The button is drawn into the store at its
//   device-pixel rectangle (cairo, pango): normal, pressed, and with a focus
//   mark while the form has the keyboard. The core's canvas leaves its
//   rectangle alone.
// - synchronous repaint: Repaint fills the store; what the handlers drew is
//   shown when the core says the event is handled, so the erase before a
//   frame is never seen.
// - exposed areas: the compositor keeps what was shown; growing the window
//   keeps the store's pixels at their device coordinates and fills the new
//   strips with the form colour.
// - a change of scale while the program runs (another output, or the
//   output's scale changed) is a resize of the store (the layout stays as it
//   was made, in device pixels), and the core hears pixelsPerInchChanged.
// - merged ticks: periodic timerfds (platform/posix/interval_timer.h) the
//   loop waits on.
// - keys: xkbcommon; the primary mouse button and the keys of
//   ButtonClicksWith click the button; Escape does not close the form.
// - show commands: -maximized asks for it before the first commit, so the
//   first buffer already has the maximised size; -iconic asks to minimise
//   once the window is shown (xdg-shell has no minimised start; compositors
//   may ignore the request, sway does).
// - the event loop: its own, polling the display, the timers and the
//   session-end pipe (platform/posix/session_end.h).
// - DPI: 96 x the scale of the first output (xdg-output's logical size
//   against its mode, else its integer scale), read at start.
// - fonts: the desktop's sans face (fontconfig, through pango) stands in for
//   "MS Sans Serif", sized to its cell; the layout scales by the designed
//   font's metrics (the seam's default).
// - the icon: the core's images through xdg-toplevel-icon-v1 where the
//   compositor offers it (and the headers know it); the desktop entry's
//   otherwise, paired by the app id.
// - activation: a launcher's XDG_ACTIVATION_TOKEN is handed back through
//   xdg-activation-v1.
// - the cursor: wp_cursor_shape_v1's default where offered, else the cursor
//   theme's left_ptr.
// - error boxes: toplevels of their own, parented to the form, one per
//   error; events go on while they are open, the form's input waits.
// - failures: no compositor is a reason from Open; a compositor without a
//   seat, decorations, viewporter or fractional scale is run with what it
//   has; a lost connection ends the program with a message and code 1.
// Lacks: -geometry's position (Wayland clients do not place windows); key
// repeat (a held key clicks once).
#include <cairo.h>
#include <libdecor.h>
#include <linux/input-event-codes.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/rect.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/backend.h"
#include "platform/embedded_resources.h"
#include "platform/icon_resource.h"
#include "platform/linux/system_choice.h"
#include "platform/posix/interval_timer.h"
#include "platform/posix/session_end.h"
#include "platform/shared/button_keys.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#if WAYLAND_HAS_CURSOR_SHAPE
#include "cursor-shape-v1-client-protocol.h"
#endif
#if WAYLAND_HAS_TOPLEVEL_ICON
#include "xdg-toplevel-icon-v1-client-protocol.h"
#endif

namespace backend {
namespace {

constexpr int kOneToOne = 120;  // a scale of 1, in wp_fractional_scale_v1's 120ths

// round(size x scale / 120), half away from zero, as the protocol asks.
int DevicePixels(int logical, int scale120) { return (logical * scale120 + kOneToOne / 2) / kOneToOne; }
// The logical size that shows at least `device` pixels at `scale120` (not
// every device size is one: at 1.25, 502 falls between 401 and 402).
int LogicalPixels(int device, int scale120) {
  int logical = std::max(1, (device * kOneToOne + scale120 / 2) / scale120);
  if (DevicePixels(logical, scale120) < device) ++logical;
  return logical;
}

// The store holds wl_shm's XRGB8888 (and cairo's RGB24) values: blue in
// the low byte.
std::uint32_t ToDevice(TColor rgb) {
  return std::uint32_t{RedOf(rgb)} << 16 | std::uint32_t{GreenOf(rgb)} << 8 | BlueOf(rgb);
}
TColor FromDevice(std::uint32_t xrgb) {
  return RGBColor(static_cast<std::uint8_t>(xrgb >> 16), static_cast<std::uint8_t>(xrgb >> 8),
                  static_cast<std::uint8_t>(xrgb));
}

struct Options {
  ShowCommand show = ShowCommand::Normal;
  std::optional<std::pair<int, int>> size;  // -geometry's WxH, device pixels
};

// A whole decimal number of `text` from `first`, and where it stops; none
// when there is no digit or it does not fit an int.
std::optional<int> LeadingNumber(std::string_view text, std::size_t& first) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + first, end, value);
  if (error != std::errc{}) return std::nullopt;
  first = static_cast<std::size_t>(stop - text.data());
  return value;
}

// -geometry's WxH (an X place after it, +X+Y, is the compositor's to choose
// on Wayland); none when it does not begin with two positive sizes.
std::optional<std::pair<int, int>> GeometrySize(std::string_view text) {
  std::size_t at = 0;
  const std::optional<int> width = LeadingNumber(text, at);
  if (!width || at >= text.size() || text[at] != 'x') return std::nullopt;
  ++at;
  const std::optional<int> height = LeadingNumber(text, at);
  if (!height || (at < text.size() && text[at] != '+' && text[at] != '-')) return std::nullopt;
  if (*width <= 0 || *height <= 0) return std::nullopt;
  return std::pair{*width, *height};
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-display" && i + 1 < argc) {
      ++i;
    } else if (arg == "-geometry" && i + 1 < argc) {
      if (const auto size = GeometrySize(argv[++i])) options.size = size;
    } else if (arg == "-iconic") {
      options.show = ShowCommand::Minimized;
    } else if (arg == "-maximized") {
      options.show = ShowCommand::Maximized;
    }
  }
  return options;
}

class Surface;

struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  int scale = 1;         // integer buffer scale
  int modeWidth = 0;     // device pixels
  int logicalWidth = 0;  // xdg-output's logical width
  // The output's scale in 120ths: its mode against its logical size where
  // both are known, else its integer scale.
  int Scale120() const {
    if (modeWidth > 0 && logicalWidth > 0) return (modeWidth * kOneToOne + logicalWidth / 2) / logicalWidth;
    return scale * kOneToOne;
  }
};

// The connection and what the compositor offers.
struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale = nullptr;
  xdg_activation_v1* activation = nullptr;
  zxdg_output_manager_v1* outputManager = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
#if WAYLAND_HAS_CURSOR_SHAPE
  wp_cursor_shape_manager_v1* cursorShapes = nullptr;
  wp_cursor_shape_device_v1* cursorShape = nullptr;
#endif
#if WAYLAND_HAS_TOPLEVEL_ICON
  xdg_toplevel_icon_manager_v1* icons = nullptr;
#endif
  libdecor* decor = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;

  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;

  // The cursor theme's arrow, where there is no cursor-shape protocol.
  wl_cursor_theme* cursorTheme = nullptr;
  int cursorThemeScale = 0;
  wl_surface* cursorSurface = nullptr;

  Surface* pointerFocus = nullptr;
  Surface* keyboardFocus = nullptr;
  double pointerX = 0, pointerY = 0;  // logical, on pointerFocus
};

Connection gWl;
Options gOptions;
std::string gTitle;
std::string gWindowClass;
std::vector<Surface*> gSurfaces;
std::vector<Surface*> gChanged;  // with pixels not shown yet
int gOpenBoxes = 0;              // error boxes open: the forms take no input

[[noreturn]] void ConnectionLost() {
  const int error = wl_display_get_error(gWl.display);
  std::fprintf(stderr, "%s: lost the connection to the Wayland compositor (%s)\n", gTitle.c_str(),
               std::strerror(error != 0 ? error : EPIPE));
  std::fflush(stderr);
  _exit(1);
}

// --- Buffers: wl_shm memory, one pool a buffer, kept while the size holds.

struct Buffer {
  wl_buffer* buffer = nullptr;
  void* data = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0;
  bool busy = false;  // the compositor holds it
  ~Buffer() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (data != nullptr) munmap(data, bytes);
  }
};

std::unique_ptr<Buffer> MakeBuffer(int width, int height, std::uint32_t format) {
  auto made = std::make_unique<Buffer>();
  made->width = width;
  made->height = height;
  made->bytes = static_cast<std::size_t>(width) * height * 4;
  const int fd = memfd_create("client-area", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(made->bytes)) != 0) {
    close(fd);
    return nullptr;
  }
  made->data = mmap(nullptr, made->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (made->data == MAP_FAILED) {
    made->data = nullptr;
    close(fd);
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(gWl.shm, fd, static_cast<int32_t>(made->bytes));
  made->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, format);
  wl_shm_pool_destroy(pool);
  close(fd);
  return made;
}

constinit const wl_buffer_listener kBufferListener = {
    .release = [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; },
};

// A client area's device pixels (XRGB8888), kept in the wl_shm buffers the
// compositor shows: drawing goes straight into a buffer the compositor does
// not hold, so showing it copies nothing. A buffer the compositor still
// holds is copied once before it is drawn on again; not where it is about
// to be filled whole, as every tick's erase does.
class PixelStore {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  std::uint32_t At(int x, int y) const { return Pixels(current_)[Index(x, y)]; }
  void Set(int x, int y, std::uint32_t xrgb) {
    if (Contains(x, y)) Writable()[Index(x, y)] = xrgb;
  }
  void Fill(std::uint32_t xrgb) {
    if (current_ == nullptr || current_->busy) current_ = Free();
    if (current_ != nullptr) std::fill_n(Pixels(current_), Count(), xrgb);
  }
  // The pixels to draw on, row by row; null where no memory could be had.
  std::uint32_t* Writable() {
    if (current_ != nullptr && current_->busy) {
      Buffer* copy = Free();
      if (copy != nullptr) {
        std::memcpy(copy->data, current_->data, copy->bytes);
        current_ = copy;
      }  // else draw on the held one: a torn frame at worst
    }
    return Pixels(current_);
  }
  // A new size: what both sizes share stays where it is, the new strips
  // take `fill`.
  void Resize(int width, int height, std::uint32_t fill) {
    if (width == width_ && height == height_ && current_ != nullptr) return;
    Buffer* old = current_;
    const int oldWidth = width_, oldHeight = height_;
    width_ = width;
    height_ = height;
    current_ = Free(old);
    std::uint32_t* to = Pixels(current_);
    if (to == nullptr) return;
    for (int y = 0; y < height; ++y) {
      const int kept = old != nullptr && y < oldHeight ? std::min(width, oldWidth) : 0;
      if (kept > 0) std::memcpy(to + static_cast<std::size_t>(y) * width, Pixels(old) + static_cast<std::size_t>(y) * oldWidth,
                                static_cast<std::size_t>(kept) * 4);
      std::fill_n(to + static_cast<std::size_t>(y) * width + kept, width - kept, fill);
    }
  }
  // The buffer to show; the compositor holds it from then on.
  wl_buffer* TakeForShowing() {
    if (current_ == nullptr) return nullptr;
    current_->busy = true;
    return current_->buffer;
  }

 private:
  static std::uint32_t* Pixels(Buffer* buffer) {
    static std::uint32_t none = 0;
    return buffer != nullptr ? static_cast<std::uint32_t*>(buffer->data) : &none;
  }
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  std::size_t Count() const { return static_cast<std::size_t>(width_) * height_; }

  // A buffer of the current size the compositor does not hold (not `keep`);
  // those of other sizes go once free. At most four: past that, none.
  Buffer* Free(const Buffer* keep = nullptr) {
    std::erase_if(buffers_, [&](const std::unique_ptr<Buffer>& b) {
      return !b->busy && b.get() != keep && (b->width != width_ || b->height != height_);
    });
    for (auto& buffer : buffers_)
      if (!buffer->busy && buffer.get() != current_ && buffer->width == width_ && buffer->height == height_)
        return buffer.get();
    if (buffers_.size() >= 4 || width_ <= 0 || height_ <= 0) return nullptr;
    auto made = MakeBuffer(width_, height_, WL_SHM_FORMAT_XRGB8888);
    if (!made) return nullptr;
    wl_buffer_add_listener(made->buffer, &kBufferListener, made.get());
    buffers_.push_back(std::move(made));
    return buffers_.back().get();
  }

  int width_ = 0, height_ = 0;
  Buffer* current_ = nullptr;  // holds the pixels
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

// --- Text: the desktop's sans face, through pango.

// The largest pixel size of the sans face whose line fits `cell` pixels.
PangoFontDescription* SansFittingCell(int cell) {
  PangoFontMap* fonts = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(fonts);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_layout_set_text(layout, "0", -1);
  for (int size = std::max(cell, 1); size >= 1; --size) {
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    PangoRectangle line;
    pango_layout_get_pixel_extents(layout, nullptr, &line);
    if (line.height <= cell) break;
  }
  g_object_unref(layout);
  g_object_unref(context);
  return font;
}

// `text` in `font`, centred on the rectangle (x, y, width, height).
void DrawCentredText(cairo_t* cr, const std::string& text, const PangoFontDescription* font, double x, double y,
                     double width, double height) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  cairo_move_to(cr, std::floor(x + (width - logical.width) / 2), std::floor(y + (height - logical.height) / 2));
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// A push button as the desktop the program was designed for draws one, in
// device pixels: a raised bevel, sunk while pressed; with the keyboard, a
// dark frame and a dotted mark around the caption. `unit` is the width of
// one line (whole device pixels, for the scale).
void DrawPushButton(cairo_t* cr, const Rect& r, const std::string& caption, const PangoFontDescription* font,
                    TColor face, bool pressed, bool focused, int unit) {
  auto fill = [&](double x, double y, double w, double h, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  };
  const double x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
  const std::uint32_t faceRgb = ToDevice(face), light = 0xFFFFFF, shadow = 0xA0A0A0, dark = 0x404040, frame = 0x000000;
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
  DrawCentredText(cr, caption, font, x + shift, y + shift, w, h);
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

// --- A surface of ours: a toplevel with a store of device pixels.

class Surface {
 public:
  Surface() {
    surface_ = wl_compositor_create_surface(gWl.compositor);
    wl_surface_add_listener(surface_, &kSurfaceListener, this);
    if (gWl.viewporter != nullptr && gWl.fractionalScale != nullptr) {
      viewport_ = wp_viewporter_get_viewport(gWl.viewporter, surface_);
      fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(gWl.fractionalScale, surface_);
      wp_fractional_scale_v1_add_listener(fractional_, &kFractionalListener, this);
    }
    scale120_ = InitialScale120();
    gSurfaces.push_back(this);
  }
  virtual ~Surface() {
    std::erase(gSurfaces, this);
    std::erase(gChanged, this);
    if (gWl.pointerFocus == this) gWl.pointerFocus = nullptr;
    if (gWl.keyboardFocus == this) gWl.keyboardFocus = nullptr;
    if (frame_ != nullptr) libdecor_frame_unref(frame_);
    if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
    if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
    wl_surface_destroy(surface_);
    wl_display_flush(gWl.display);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  static Surface* Of(wl_surface* surface) {
    for (Surface* s : gSurfaces)
      if (s->surface_ == surface) return s;
    return nullptr;
  }

  // The scale the first output has, which a new window most likely gets.
  static int InitialScale120() {
    for (const auto& output : gWl.outputs) {
      const int scale = output->Scale120();
      // Without the fractional protocol only integer scales can be shown.
      if (gWl.fractionalScale == nullptr || gWl.viewporter == nullptr) return std::max(1, scale / kOneToOne) * kOneToOne;
      return std::max(scale, 1);
    }
    return kOneToOne;
  }

  // Input, in logical coordinates on this surface.
  virtual void PointerMoved(double /*x*/, double /*y*/) {}
  virtual void PointerButton(bool /*down*/) {}
  virtual void PointerLeft() {}
  virtual void KeyboardFocus(bool /*has*/) {}
  virtual void KeyPressed(xkb_keysym_t /*key*/, KeyModifiers /*modifiers*/) {}

  // Puts the store on the screen, if anything changed since.
  void Present() {
    if (changed_) std::erase(gChanged, this);
    changed_ = false;
    if (!configured_) return;
    wl_buffer* buffer = store_.TakeForShowing();
    if (buffer == nullptr) return;
    wl_surface_attach(surface_, buffer, 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, store_.width(), store_.height());
    if (viewport_ != nullptr) {
      wp_viewport_set_destination(viewport_, logicalWidth_, logicalHeight_);
    } else {
      wl_surface_set_buffer_scale(surface_, scale120_ / kOneToOne);
    }
    wl_surface_commit(surface_);
  }

  static void PresentAllChanged() {
    std::vector<Surface*> changed;
    changed.swap(gChanged);
    for (Surface* s : changed) s->Present();
  }

 protected:
  // Makes the toplevel (through libdecor) and maps it; the first configure
  // then shows the first buffer.
  void MapToplevel(const std::string& title, Surface* parent, ShowCommand command) {
    frame_ = libdecor_decorate(gWl.decor, surface_, &kFrameInterface, this);
    libdecor_frame_set_app_id(frame_, gWindowClass.c_str());
    libdecor_frame_set_title(frame_, title.c_str());
    if (parent != nullptr && parent->frame_ != nullptr) libdecor_frame_set_parent(frame_, parent->frame_);
    if (command == ShowCommand::Maximized) libdecor_frame_set_maximized(frame_);
    minimizeWhenShown_ = command == ShowCommand::Minimized;
    SetToplevelIcon();
    libdecor_frame_map(frame_);
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token != nullptr && gWl.activation != nullptr) {
      xdg_activation_v1_activate(gWl.activation, token, surface_);
      unsetenv("XDG_ACTIVATION_TOKEN");  // a token is good for one window
    }
    wl_display_flush(gWl.display);
  }
  void SetTitle(const std::string& title) {
    if (frame_ != nullptr) libdecor_frame_set_title(frame_, title.c_str());
  }

  // The logical size asked for (before the compositor says otherwise).
  void SetLogicalSize(int width, int height) {
    logicalWidth_ = std::max(width, 1);
    logicalHeight_ = std::max(height, 1);
    if (frame_ != nullptr && configured_) {
      libdecor_state* state = libdecor_state_new(logicalWidth_, logicalHeight_);
      libdecor_frame_commit(frame_, state, nullptr);
      libdecor_state_free(state);
      FitStore();
      Present();
    }
  }

  // The store follows the window's size in device pixels: what both sizes
  // share stays where it is, the new strips take the background.
  void FitStore() {
    const int width = DevicePixels(logicalWidth_, scale120_), height = DevicePixels(logicalHeight_, scale120_);
    if (width == store_.width() && height == store_.height()) return;
    store_.Resize(width, height, ToDevice(Background()));
    StoreResized();
    MarkChanged();
  }

  // Once per event at most: every pixel written marks it.
  void MarkChanged() {
    if (changed_) return;
    changed_ = true;
    gChanged.push_back(this);
  }

  // cairo over the store, for the backend's own drawing.
  template <typename Draw>
  void DrawOnStore(Draw draw) {
    if (store_.width() == 0 || store_.height() == 0) return;
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(store_.Writable()), CAIRO_FORMAT_RGB24, store_.width(), store_.height(),
        store_.width() * 4);
    cairo_t* cr = cairo_create(target);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    MarkChanged();
  }

  // One line's width in device pixels at the current scale.
  int LineUnit() const { return std::max(1, (scale120_ + kOneToOne / 2) / kOneToOne); }

  virtual TColor Background() const = 0;
  virtual void StoreResized() {}
  virtual void ScaleChanged() {}
  virtual void CloseRequested() = 0;

  PixelStore store_;  // the client area's device pixels
  int scale120_ = kOneToOne;
  int logicalWidth_ = 1, logicalHeight_ = 1;
  bool configured_ = false;
  bool changed_ = false;  // in gChanged

 private:
  void SetToplevelIcon();

  void Configure(libdecor_configuration* configuration) {
    int width = 0, height = 0;
    if (!libdecor_configuration_get_content_size(configuration, frame_, &width, &height) || width <= 0 ||
        height <= 0) {
      width = logicalWidth_;
      height = logicalHeight_;
    }
    logicalWidth_ = width;
    logicalHeight_ = height;
    libdecor_state* state = libdecor_state_new(width, height);
    libdecor_frame_commit(frame_, state, configuration);
    libdecor_state_free(state);
    const bool first = !configured_;
    configured_ = true;
    FitStore();
    if (first) MarkChanged();
    Present();
    if (first && minimizeWhenShown_) libdecor_frame_set_minimized(frame_);
  }

  void NewScale(int scale120) {
    if (scale120 <= 0 || scale120 == scale120_) return;
    scale120_ = scale120;
    FitStore();
    ScaleChanged();
    Present();
  }

 public:
  // An output changed: without the fractional protocol, each surface takes
  // the largest integer scale of the outputs it is on.
  static void OutputsChanged() {
    for (Surface* s : std::vector<Surface*>(gSurfaces)) s->TakeOutputScale();
  }

 private:
  void TakeOutputScale() {
    if (viewport_ != nullptr || entered_.empty()) return;
    int scale = 1;
    for (wl_output* output : entered_)
      for (const auto& known : gWl.outputs)
        if (known->output == output) scale = std::max(scale, known->scale);
    NewScale(scale * kOneToOne);
  }

  static const wl_surface_listener kSurfaceListener;
  static const wp_fractional_scale_v1_listener kFractionalListener;
  static libdecor_frame_interface kFrameInterface;

  wl_surface* surface_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  libdecor_frame* frame_ = nullptr;
  std::vector<wl_output*> entered_;
  bool minimizeWhenShown_ = false;

  friend void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*);
  friend void SetCursor(uint32_t);
};

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_surface_listener Surface::kSurfaceListener = {
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
          auto* self = static_cast<Surface*>(data);
          self->entered_.push_back(output);
          self->TakeOutputScale();
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
          auto* self = static_cast<Surface*>(data);
          std::erase(self->entered_, output);
          self->TakeOutputScale();
        },
};

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wp_fractional_scale_v1_listener Surface::kFractionalListener = {
    .preferred_scale = [](void* data, wp_fractional_scale_v1*,
                          uint32_t scale) { static_cast<Surface*>(data)->NewScale(static_cast<int>(scale)); },
};

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit libdecor_frame_interface Surface::kFrameInterface = {
    .configure = [](libdecor_frame*, libdecor_configuration* configuration,
                    void* data) { static_cast<Surface*>(data)->Configure(configuration); },
    .close = [](libdecor_frame*, void* data) { static_cast<Surface*>(data)->CloseRequested(); },
    .commit = [](libdecor_frame*, void* data) { wl_surface_commit(static_cast<Surface*>(data)->surface_); },
    .dismiss_popup = [](libdecor_frame*, const char*, void*) {},
};

// --- The program's icon, where the compositor takes one.

struct IconImage {
  std::unique_ptr<Buffer> buffer;
  int size = 0;
};
std::vector<IconImage> gIcons;

void Surface::SetToplevelIcon() {
#if WAYLAND_HAS_TOPLEVEL_ICON
  if (gWl.icons == nullptr || gIcons.empty()) return;
  xdg_toplevel* toplevel = libdecor_frame_get_xdg_toplevel(frame_);
  if (toplevel == nullptr) return;
  xdg_toplevel_icon_v1* icon = xdg_toplevel_icon_manager_v1_create_icon(gWl.icons);
  for (const IconImage& image : gIcons) xdg_toplevel_icon_v1_add_buffer(icon, image.buffer->buffer, 1);
  xdg_toplevel_icon_manager_v1_set_icon(gWl.icons, toplevel, icon);
  xdg_toplevel_icon_v1_destroy(icon);
#endif
}

// --- Controls and forms.

class Form;

class Button final : public ButtonPeer {
 public:
  Button(Form& form, std::function<void()> onClick);
  ~Button() override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& utf8) override;
  void SetFont(const FontSpec& font) override;

  Rect bounds() const { return bounds_; }
  void Click() { onClick_(); }

  // Puts the button on the form's store. Each look is drawn once (text is
  // the costly part) and kept until the look or the button changes, so a
  // repaint only copies it.
  void DrawOn(PixelStore& store, TColor face, bool pressed, bool focused, int unit) {
    const int width = bounds_.right - bounds_.left, height = bounds_.bottom - bounds_.top;
    if (width <= 0 || height <= 0) return;
    const Look look{face, pressed, focused, unit};
    if (!picture_ || !(look == look_)) {
      look_ = look;
      picture_.emplace(width, height, ToDevice(face));
      cairo_surface_t* target =
          cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(picture_->data()), CAIRO_FORMAT_RGB24,
                                              width, height, width * 4);
      cairo_t* cr = cairo_create(target);
      DrawPushButton(cr, Rect{0, 0, width, height}, caption_, font_.get(), face, pressed, focused, unit);
      cairo_destroy(cr);
      cairo_surface_flush(target);
      cairo_surface_destroy(target);
    }
    const int left = std::max(bounds_.left, 0), right = std::min(bounds_.right, store.width());
    if (left >= right) return;
    std::uint32_t* pixels = store.Writable();
    for (int y = std::max(bounds_.top, 0); y < std::min(bounds_.bottom, store.height()); ++y)
      std::memcpy(pixels + static_cast<std::size_t>(y) * store.width() + left,
                  picture_->data() + static_cast<std::size_t>(y - bounds_.top) * width + (left - bounds_.left),
                  static_cast<std::size_t>(right - left) * 4);
  }

 private:
  struct FontFree {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
  };
  struct Look {
    TColor face;
    bool pressed, focused;
    int unit;
    bool operator==(const Look&) const = default;
  };
  Form& form_;
  std::function<void()> onClick_;
  Rect bounds_{};
  std::string caption_;
  // The sans face until SetFont, which the core calls at once, sizes it.
  std::unique_ptr<PangoFontDescription, FontFree> font_{pango_font_description_from_string("Sans")};
  std::optional<PixelImage> picture_;  // the button as last drawn, in `look_`
  Look look_{};
};

class Form final : public Surface, public FormPeer {
 public:
  explicit Form(FormEvents events) : events_(std::move(events)) {}

  void SetCaption(const std::string& utf8) override {
    caption_ = utf8;
    SetTitle(utf8);
  }
  void SetClientSize(int width, int height) override {
    SetLogicalSize(LogicalPixels(width, scale120_), LogicalPixels(height, scale120_));
  }
  void SetColor(TColor rgb) override {
    color_ = rgb;
    if (configured_) Repaint();
  }
  void Show(ShowCommand command) override {
    if (gOptions.size) SetClientSize(gOptions.size->first, gOptions.size->second);
    MapToplevel(caption_, nullptr, command);
  }
  void Repaint() override {
    store_.Fill(ToDevice(color_));
    DrawButtons();
  }
  void WritePixel(int x, int y, TColor rgb) override {
    if (!store_.Contains(x, y)) return;
    store_.Set(x, y, ToDevice(rgb));
    MarkChanged();
  }
  std::optional<TColor> ReadPixel(int x, int y) const override {
    if (!store_.Contains(x, y)) return std::nullopt;
    return FromDevice(store_.At(x, y));
  }

  void Add(Button* button) { buttons_.push_back(button); }
  void Remove(Button* button) {
    std::erase(buttons_, button);
    if (pressed_ == button) pressed_ = nullptr;
  }
  void DrawButtons() {
    for (Button* button : buttons_)
      button->DrawOn(store_, kDefaultButtonFace, button == pressed_ && pointerInside_, focused_ && button == Focus(),
                     LineUnit());
    MarkChanged();
  }

 private:
  TColor Background() const override { return color_; }
  void StoreResized() override { DrawButtons(); }
  void ScaleChanged() override {
    if (events_.pixelsPerInchChanged) events_.pixelsPerInchChanged((96 * scale120_ + kOneToOne / 2) / kOneToOne);
  }
  void CloseRequested() override { events_.close(); }

  // The button that has the keyboard: the first, as the form's only one.
  Button* Focus() const { return buttons_.empty() ? nullptr : buttons_.front(); }

  Button* ButtonAt(double x, double y) const {
    const int dx = static_cast<int>(std::floor(x * scale120_ / kOneToOne));
    const int dy = static_cast<int>(std::floor(y * scale120_ / kOneToOne));
    for (Button* button : buttons_) {
      const Rect r = button->bounds();
      if (dx >= r.left && dx < r.right && dy >= r.top && dy < r.bottom) return button;
    }
    return nullptr;
  }

  void PointerMoved(double x, double y) override {
    pointerX_ = x;
    pointerY_ = y;
    if (pressed_ == nullptr) return;
    const bool inside = ButtonAt(x, y) == pressed_;
    if (inside != pointerInside_) {
      pointerInside_ = inside;
      DrawButtons();
      Present();
    }
  }
  void PointerButton(bool down) override {
    if (gOpenBoxes > 0) return;
    if (down) {
      pressed_ = ButtonAt(pointerX_, pointerY_);
      pointerInside_ = pressed_ != nullptr;
      if (pressed_ != nullptr) {
        DrawButtons();
        Present();
      }
      return;
    }
    Button* clicked = pointerInside_ ? pressed_ : nullptr;
    if (pressed_ != nullptr) {
      pressed_ = nullptr;
      DrawButtons();
      Present();
    }
    if (clicked != nullptr) clicked->Click();
  }
  void PointerLeft() override {
    if (pressed_ != nullptr && pointerInside_) {
      pointerInside_ = false;
      DrawButtons();
      Present();
    }
  }
  void KeyboardFocus(bool has) override {
    focused_ = has;
    DrawButtons();
    Present();
  }
  void KeyPressed(xkb_keysym_t key, KeyModifiers modifiers) override {
    if (gOpenBoxes > 0) return;
    const ButtonKey which = key == XKB_KEY_space                                ? ButtonKey::Space
                            : key == XKB_KEY_Return || key == XKB_KEY_KP_Enter ? ButtonKey::Enter
                                                                                : ButtonKey::Other;
    if (Button* button = Focus(); button != nullptr && ButtonClicksWith(which, modifiers)) button->Click();
  }

  FormEvents events_;
  std::string caption_;
  TColor color_ = kDefaultButtonFace;
  std::vector<Button*> buttons_;
  Button* pressed_ = nullptr;  // by the primary button, until released
  bool pointerInside_ = false;
  bool focused_ = false;
  double pointerX_ = 0, pointerY_ = 0;
};

Button::Button(Form& form, std::function<void()> onClick) : form_(form), onClick_(std::move(onClick)) {
  form_.Add(this);
}
Button::~Button() { form_.Remove(this); }
void Button::SetBounds(int left, int top, int width, int height) {
  bounds_ = {left, top, left + std::max(width, 0), top + std::max(height, 0)};
  picture_.reset();
  form_.DrawButtons();
}
void Button::SetCaption(const std::string& utf8) {
  caption_ = utf8;
  picture_.reset();
  form_.DrawButtons();
}
void Button::SetFont(const FontSpec& font) {
  font_.reset(SansFittingCell(CellHeight(font)));
  picture_.reset();
  form_.DrawButtons();
}

// A modal message box: an error sign, the text and OK, in a toplevel of its
// own parented to the main form. Its layout is in logical pixels, drawn at
// the surface's scale.
class ErrorBox final : public Surface {
 public:
  ErrorBox(const std::string& caption, const std::string& text, Surface* parent) : text_(text) {
    font_ = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font_, 12 * PANGO_SCALE);
    // The text's size decides the box's.
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font_);
    pango_layout_set_text(layout, text_.c_str(), -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    g_object_unref(context);
    textWidth_ = logical.width;
    textHeight_ = logical.height;
    SetLogicalSize(std::max(kMargin * 3 + kSign + textWidth_, 240),
                   kMargin * 3 + std::max(kSign, textHeight_) + kButtonHeight);
    ++gOpenBoxes;
    MapToplevel(caption, parent, ShowCommand::Normal);
  }
  ~ErrorBox() override {
    --gOpenBoxes;
    pango_font_description_free(font_);
  }
  bool closed() const { return closed_; }

 private:
  static constexpr int kMargin = 12, kSign = 32, kButtonWidth = 75, kButtonHeight = 25;

  TColor Background() const override { return kDefaultButtonFace; }
  void StoreResized() override { Draw(); }
  void ScaleChanged() override { Draw(); }
  void CloseRequested() override { closed_ = true; }

  Rect OkButton() const {
    const int left = (logicalWidth_ - kButtonWidth) / 2, top = logicalHeight_ - kMargin - kButtonHeight;
    return {left, top, left + kButtonWidth, top + kButtonHeight};
  }

  void Draw() {
    store_.Fill(ToDevice(kDefaultButtonFace));
    DrawOnStore([&](cairo_t* cr) {
      const double scale = static_cast<double>(scale120_) / kOneToOne;
      cairo_scale(cr, scale, scale);
      // The sign: a red disc with a white cross.
      cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
      cairo_arc(cr, kMargin + kSign / 2.0, kMargin + kSign / 2.0, kSign / 2.0, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 3);
      cairo_move_to(cr, kMargin + 10, kMargin + 10);
      cairo_line_to(cr, kMargin + kSign - 10, kMargin + kSign - 10);
      cairo_move_to(cr, kMargin + kSign - 10, kMargin + 10);
      cairo_line_to(cr, kMargin + 10, kMargin + kSign - 10);
      cairo_stroke(cr);
      // The text, left-aligned, centred on the sign where it is shorter.
      cairo_set_source_rgb(cr, 0, 0, 0);
      PangoLayout* layout = pango_cairo_create_layout(cr);
      pango_layout_set_font_description(layout, font_);
      pango_layout_set_text(layout, text_.c_str(), -1);
      cairo_move_to(cr, kMargin * 2 + kSign, kMargin + std::max(0, (kSign - textHeight_) / 2));
      pango_cairo_show_layout(cr, layout);
      g_object_unref(layout);
      cairo_identity_matrix(cr);
      const Rect ok = OkButton();
      const Rect device{DevicePixels(ok.left, scale120_), DevicePixels(ok.top, scale120_),
                        DevicePixels(ok.right, scale120_), DevicePixels(ok.bottom, scale120_)};
      PangoFontDescription* font = SansFittingCell(DevicePixels(13, scale120_));
      DrawPushButton(cr, device, "OK", font, kDefaultButtonFace, pressed_ && inside_, true, LineUnit());
      pango_font_description_free(font);
    });
  }

  void PointerMoved(double x, double y) override {
    const Rect ok = OkButton();
    const bool inside = x >= ok.left && x < ok.right && y >= ok.top && y < ok.bottom;
    if (inside != inside_) {
      inside_ = inside;
      if (pressed_) {
        Draw();
        Present();
      }
    }
  }
  void PointerButton(bool down) override {
    if (down) {
      pressed_ = inside_;
    } else {
      if (pressed_ && inside_) closed_ = true;
      pressed_ = false;
    }
    Draw();
    Present();
  }
  void KeyPressed(xkb_keysym_t key, KeyModifiers) override {
    if (key == XKB_KEY_Return || key == XKB_KEY_KP_Enter || key == XKB_KEY_space || key == XKB_KEY_Escape)
      closed_ = true;
  }

  std::string text_;
  PangoFontDescription* font_ = nullptr;
  int textWidth_ = 0, textHeight_ = 0;
  bool pressed_ = false, inside_ = false, closed_ = false;
};

class Timer final : public TimerPeer {
 public:
  explicit Timer(std::function<void()> onTick) : onTick_(std::move(onTick)) { gTimers.push_back(this); }
  ~Timer() override { std::erase(gTimers, this); }
  bool Start(unsigned milliseconds) override { return timer_.Start(milliseconds); }
  void Stop() override { timer_.Stop(); }
  int fd() const { return timer_.fd(); }
  void Expired() {
    if (timer_.TakeExpirations()) onTick_();
  }
  static inline std::vector<Timer*> gTimers;

 private:
  std::function<void()> onTick_;
  platform_posix::IntervalTimer timer_;
};

// --- The seat: pointer and keyboard.

void SetCursor(uint32_t serial) {
#if WAYLAND_HAS_CURSOR_SHAPE
  if (gWl.cursorShape != nullptr) {
    wp_cursor_shape_device_v1_set_shape(gWl.cursorShape, serial, WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_DEFAULT);
    return;
  }
#endif
  Surface* on = gWl.pointerFocus;
  const int scale = on != nullptr ? std::max(1, (on->scale120_ + kOneToOne - 1) / kOneToOne) : 1;
  if (gWl.cursorTheme == nullptr || gWl.cursorThemeScale != scale) {
    if (gWl.cursorTheme != nullptr) wl_cursor_theme_destroy(gWl.cursorTheme);
    const char* size = std::getenv("XCURSOR_SIZE");
    std::size_t end = 0;
    const std::optional<int> asked = size != nullptr ? LeadingNumber(size, end) : std::nullopt;
    const int base = asked && size[end] == '\0' && *asked > 0 && *asked <= 256 ? *asked : 24;
    gWl.cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), base * scale, gWl.shm);
    gWl.cursorThemeScale = scale;
  }
  if (gWl.cursorTheme == nullptr) return;
  wl_cursor* cursor = wl_cursor_theme_get_cursor(gWl.cursorTheme, "left_ptr");
  if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(gWl.cursorTheme, "default");
  if (cursor == nullptr || cursor->image_count == 0) return;
  wl_cursor_image* image = cursor->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (buffer == nullptr) return;
  if (gWl.cursorSurface == nullptr) gWl.cursorSurface = wl_compositor_create_surface(gWl.compositor);
  wl_surface_set_buffer_scale(gWl.cursorSurface, scale);
  wl_surface_attach(gWl.cursorSurface, buffer, 0, 0);
  wl_surface_damage_buffer(gWl.cursorSurface, 0, 0, static_cast<int32_t>(image->width),
                           static_cast<int32_t>(image->height));
  wl_surface_commit(gWl.cursorSurface);
  wl_pointer_set_cursor(gWl.pointer, serial, gWl.cursorSurface, static_cast<int32_t>(image->hotspot_x) / scale,
                        static_cast<int32_t>(image->hotspot_y) / scale);
}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_pointer_listener kPointerListener = {
    .enter =
        [](void*, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
          gWl.pointerFocus = Surface::Of(surface);
          if (gWl.pointerFocus == nullptr) return;  // a decoration's
          SetCursor(serial);
          gWl.pointerFocus->PointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .leave =
        [](void*, wl_pointer*, uint32_t, wl_surface*) {
          if (gWl.pointerFocus != nullptr) gWl.pointerFocus->PointerLeft();
          gWl.pointerFocus = nullptr;
        },
    .motion =
        [](void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
          if (gWl.pointerFocus != nullptr)
            gWl.pointerFocus->PointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .button =
        [](void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
          if (gWl.pointerFocus != nullptr && button == BTN_LEFT)
            gWl.pointerFocus->PointerButton(state == WL_POINTER_BUTTON_STATE_PRESSED);
        },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  gWl.keyboardFocus = Surface::Of(surface);
  if (gWl.keyboardFocus != nullptr) gWl.keyboardFocus->KeyboardFocus(true);
}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_keyboard_listener kKeyboardListener = {
    .keymap =
        [](void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
          if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            close(fd);
            return;
          }
          void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
          close(fd);
          if (text == MAP_FAILED) return;
          xkb_keymap* keymap = xkb_keymap_new_from_string(gWl.xkb, static_cast<const char*>(text),
                                                          XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
          munmap(text, size);
          if (keymap == nullptr) return;
          if (gWl.keyState != nullptr) xkb_state_unref(gWl.keyState);
          if (gWl.keymap != nullptr) xkb_keymap_unref(gWl.keymap);
          gWl.keymap = keymap;
          gWl.keyState = xkb_state_new(keymap);
        },
    .enter = KeyboardEnter,
    .leave =
        [](void*, wl_keyboard*, uint32_t, wl_surface*) {
          if (gWl.keyboardFocus != nullptr) gWl.keyboardFocus->KeyboardFocus(false);
          gWl.keyboardFocus = nullptr;
        },
    .key =
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
          if (state != WL_KEYBOARD_KEY_STATE_PRESSED || gWl.keyState == nullptr || gWl.keyboardFocus == nullptr) return;
          const xkb_keysym_t sym = xkb_state_key_get_one_sym(gWl.keyState, key + 8);
          auto active = [](const char* name) {
            return xkb_state_mod_name_is_active(gWl.keyState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
          };
          // Meta counts as Alt, as desktops often map Alt to it.
          gWl.keyboardFocus->KeyPressed(sym, {.shift = active(XKB_MOD_NAME_SHIFT),
                                              .control = active(XKB_MOD_NAME_CTRL),
                                              .alt = active(XKB_MOD_NAME_ALT) || active("Meta")});
        },
    .modifiers =
        [](void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
          if (gWl.keyState != nullptr) xkb_state_update_mask(gWl.keyState, depressed, latched, locked, 0, 0, group);
        },
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_seat_listener kSeatListener = {
    .capabilities =
        [](void*, wl_seat* seat, uint32_t capabilities) {
          const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
          const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
          if (pointer && gWl.pointer == nullptr) {
            gWl.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(gWl.pointer, &kPointerListener, nullptr);
#if WAYLAND_HAS_CURSOR_SHAPE
            if (gWl.cursorShapes != nullptr)
              gWl.cursorShape = wp_cursor_shape_manager_v1_get_pointer(gWl.cursorShapes, gWl.pointer);
#endif
          } else if (!pointer && gWl.pointer != nullptr) {
#if WAYLAND_HAS_CURSOR_SHAPE
            if (gWl.cursorShape != nullptr) wp_cursor_shape_device_v1_destroy(gWl.cursorShape);
            gWl.cursorShape = nullptr;
#endif
            wl_pointer_release(gWl.pointer);
            gWl.pointer = nullptr;
            gWl.pointerFocus = nullptr;
          }
          if (keyboard && gWl.keyboard == nullptr) {
            gWl.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(gWl.keyboard, &kKeyboardListener, nullptr);
          } else if (!keyboard && gWl.keyboard != nullptr) {
            wl_keyboard_release(gWl.keyboard);
            gWl.keyboard = nullptr;
            gWl.keyboardFocus = nullptr;
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

// --- Outputs and globals.

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_output_listener kOutputListener = {
    .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                   int32_t) {},
    .mode =
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t, int32_t) {
          if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<Output*>(data)->modeWidth = width;
        },
    .done = [](void*, wl_output*) { Surface::OutputsChanged(); },
    .scale = [](void* data, wl_output*, int32_t scale) { static_cast<Output*>(data)->scale = std::max(1, scale); },
};

constinit const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position = [](void*, zxdg_output_v1*, int32_t, int32_t) {},
    .logical_size = [](void* data, zxdg_output_v1*, int32_t width,
                       int32_t) { static_cast<Output*>(data)->logicalWidth = width; },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

void WatchXdgOutput(Output& output) {
  if (gWl.outputManager == nullptr || output.xdgOutput != nullptr) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(gWl.outputManager, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
}

template <typename T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_registry_listener kRegistryListener = {
    .global =
        [](void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
          const std::string_view is = interface;
          if (is == wl_compositor_interface.name) {
            if (version >= 4) gWl.compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
          } else if (is == wl_shm_interface.name) {
            gWl.shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
          } else if (is == wp_viewporter_interface.name) {
            gWl.viewporter = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
          } else if (is == wp_fractional_scale_manager_v1_interface.name) {
            gWl.fractionalScale = Bind<wp_fractional_scale_manager_v1>(
                registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
          } else if (is == xdg_activation_v1_interface.name) {
            gWl.activation = Bind<xdg_activation_v1>(registry, name, &xdg_activation_v1_interface, version, 1);
          } else if (is == zxdg_output_manager_v1_interface.name) {
            gWl.outputManager =
                Bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 2);
            for (auto& output : gWl.outputs) WatchXdgOutput(*output);
          } else if (is == wl_output_interface.name) {
            auto output = std::make_unique<Output>();
            output->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 2);
            wl_output_add_listener(output->output, &kOutputListener, output.get());
            WatchXdgOutput(*output);
            gWl.outputs.push_back(std::move(output));
          } else if (is == wl_seat_interface.name) {
            if (gWl.seat == nullptr) {
              gWl.seat = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
              wl_seat_add_listener(gWl.seat, &kSeatListener, nullptr);
            }
#if WAYLAND_HAS_CURSOR_SHAPE
          } else if (is == wp_cursor_shape_manager_v1_interface.name) {
            gWl.cursorShapes =
                Bind<wp_cursor_shape_manager_v1>(registry, name, &wp_cursor_shape_manager_v1_interface, version, 1);
#endif
#if WAYLAND_HAS_TOPLEVEL_ICON
          } else if (is == xdg_toplevel_icon_manager_v1_interface.name) {
            gWl.icons = Bind<xdg_toplevel_icon_manager_v1>(registry, name, &xdg_toplevel_icon_manager_v1_interface,
                                                           version, 1);
#endif
          }
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit libdecor_interface kDecorInterface = {
    .error =
        [](libdecor*, libdecor_error, const char* message) {
          std::fprintf(stderr, "%s: %s\n", gTitle.c_str(), message);
        },
};

// --- The event loop.

// Waits for and handles one round of events: the compositor's, the timers',
// the session's end.
void DispatchOnce() {
  wl_display* display = gWl.display;
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) ConnectionLost();
  }
  if (wl_display_flush(display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display);
    ConnectionLost();
  }
  std::vector<pollfd> fds{{wl_display_get_fd(display), POLLIN, 0}, {platform_posix::SessionEndFd(), POLLIN, 0}};
  for (const Timer* timer : Timer::gTimers)
    if (timer->fd() >= 0) fds.push_back({timer->fd(), POLLIN, 0});
  if (poll(fds.data(), fds.size(), -1) < 0) {
    wl_display_cancel_read(display);
    return;  // a signal: the caller looks at the session
  }
  if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
    if (wl_display_read_events(display) < 0) ConnectionLost();
  } else {
    wl_display_cancel_read(display);
  }
  if (wl_display_dispatch_pending(display) < 0) ConnectionLost();
  if (fds[1].revents & POLLIN) platform_posix::DrainSessionEnd();
  // A tick may stop or destroy timers: each due one is looked up anew.
  for (std::size_t i = 2; i < fds.size(); ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    const auto due = std::find_if(Timer::gTimers.begin(), Timer::gTimers.end(),
                                  [&](const Timer* timer) { return timer->fd() == fds[i].fd; });
    if (due != Timer::gTimers.end()) (*due)->Expired();
  }
}

class WaylandBackend final : public Backend {
 public:
  std::optional<std::string> Open(int argc, char** argv, const std::string& windowClass) override {
    gWindowClass = windowClass;
    gOptions = ParseOptions(argc, argv);
    gWl.display = wl_display_connect(nullptr);
    if (gWl.display == nullptr) {
      const char* name = std::getenv("WAYLAND_DISPLAY");
      return std::string("cannot connect to the Wayland compositor '") + (name != nullptr ? name : "wayland-0") + "'";
    }
    gWl.registry = wl_display_get_registry(gWl.display);
    wl_registry_add_listener(gWl.registry, &kRegistryListener, nullptr);
    // The globals, then what they say at once (outputs' modes and scales).
    if (wl_display_roundtrip(gWl.display) < 0 || wl_display_roundtrip(gWl.display) < 0)
      return std::string("the Wayland compositor closed the connection");
    if (gWl.compositor == nullptr || gWl.shm == nullptr)
      return std::string("the Wayland compositor offers no wl_compositor 4 or wl_shm");
    gWl.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    gWl.decor = libdecor_new(gWl.display, &kDecorInterface);
    if (gWl.decor == nullptr) return std::string("cannot make window frames (libdecor)");
    if (auto failure = platform_posix::WatchSessionEnd()) return failure;
    return std::nullopt;
  }

  void SetApplicationTitle(const std::string& title) override { gTitle = title; }

  void SetApplicationIcon(std::string_view, const std::vector<PixelImage>& images) override {
#if WAYLAND_HAS_TOPLEVEL_ICON
    if (gWl.icons == nullptr) return;
    gIcons.clear();
    for (const PixelImage& image : images) {
      if (image.width() != image.height() || image.width() == 0) continue;  // the protocol takes squares
      auto buffer = MakeBuffer(image.width(), image.height(), WL_SHM_FORMAT_ARGB8888);
      if (!buffer) continue;
      auto* out = static_cast<std::uint32_t*>(buffer->data);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const TColor pixel = image.At(x, y);
          const std::uint32_t a = OpacityOf(pixel);
          auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
          *out++ = a << 24 | premultiplied(RedOf(pixel)) << 16 | premultiplied(GreenOf(pixel)) << 8 |
                   premultiplied(BlueOf(pixel));
        }
      gIcons.push_back({std::move(buffer), image.width()});
    }
#else
    (void)images;
#endif
  }

  ShowCommand StartupShowCommand() override { return gOptions.show; }
  int ScreenPixelsPerInch() override { return (96 * Surface::InitialScale120() + kOneToOne / 2) / kOneToOne; }
  void EventHandled() override { Surface::PresentAllChanged(); }
  std::optional<std::string_view> ResourceData(std::string_view name) override { return FindEmbeddedResource(name); }

  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    auto form = std::make_unique<Form>(std::move(events));
    if (mainForm_ == nullptr) mainForm_ = form.get();
    return form;
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    return std::make_unique<Button>(static_cast<Form&>(parent), std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return std::make_unique<Timer>(std::move(onTick));
  }

  bool RunMessageLoop(EventLoop& loop) override {
    while (!loop.Terminated() && !platform_posix::SessionEnded()) DispatchOnce();
    return true;
  }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    Surface* parent = nullptr;
    for (Surface* s : gSurfaces)
      if (s == mainForm_) parent = s;
    ErrorBox box(caption, text, parent);
    while (!box.closed() && !platform_posix::SessionEnded()) DispatchOnce();
  }

 private:
  Form* mainForm_ = nullptr;
};

}  // namespace

Backend& WaylandSystem() {
  static WaylandBackend backend;
  return backend;
}

}  // namespace backend
