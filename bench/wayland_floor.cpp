// The floor for the Wayland figures: the least a Wayland client can do to
// show the demo. One xdg toplevel of the designed 442 x 384 logical pixels,
// no frame, no button, no text; a wl_shm buffer of device pixels shown
// through a viewport at the fractional scale the compositor prefers (where
// it has no fractional scales, at the largest whole scale of the outputs
// the window is on, as wl_surface's buffer scale); every
// 100 ms the buffer is cleared and the figure's next frame written into it,
// then attached and committed. What the program spends beyond this is what
// its component layer costs.
//
// Built with FLOOR_TEXT (wayland_text_floor) it also shows the button's
// caption as a desktop program does: fontconfig's sans-serif, found before
// the window is mapped, rendered by FreeType at the scale's pixels into a
// picture of the button's place, which each clear copies back.
//
//   wayland_floor, wayland_text_floor        (WAYLAND_DISPLAY names the compositor)
#include <poll.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#if FLOOR_TEXT
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

#include "figure/animation.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Logical pixels. Fit turns them into the buffer's device pixels, so at scale 1.5 (scale120 of
// 180) the buffer is 663 x 576.
constexpr int kWidth = 442, kHeight = 384;

// Bound by kRegistry during the roundtrip in main; one still null afterwards was not announced. A
// null gFractional selects the whole-scale path throughout.
wl_compositor* gCompositor = nullptr;
wl_shm* gShm = nullptr;
xdg_wm_base* gShell = nullptr;
wp_viewporter* gViewporter = nullptr;
wp_fractional_scale_manager_v1* gFractional = nullptr;

#if FLOOR_TEXT
// Stays open while the program runs, because RenderCaption uses it again whenever Fit builds a
// buffer of another size.
FT_Face gFace = nullptr;

// fontconfig's sans-serif, opened by FreeType.
FT_Face OpenSans() {
  // Both substitutions have to be applied to the pattern before FcFontMatch, which otherwise
  // matches without the user's configuration and the default values.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  // The path belongs to `match`, so it can be used only while that pattern exists.
  FcChar8* file = nullptr;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Each step runs only if the one before succeeded, so a failure anywhere returns null and main
  // stops with a message.
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FT_Init_FreeType(&library) == 0 && FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) != 0)
    face = nullptr;
  return face;
}

// The button's place at `scale120` with the caption centred on it, in
// black on the form's grey: `width` x `height` pixels from (left, top).
struct Caption {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};
// Rounds the edges to device pixels and takes the size from their differences, so the picture ends
// where the scaled button does. At scale120 of 180 the edges 8 and 83 become 12 and 125, a width
// of 113. The text is laid out in two passes, one to measure and one to draw.
Caption RenderCaption(int scale120) {
  const auto device = [&](int logical) { return (logical * scale120 + 60) / 120; };
  Caption c{device(8), device(352), device(83) - device(8), device(377) - device(352), {}};
  c.pixels.assign(static_cast<std::size_t>(c.width) * c.height, 0xF0F0F0u);
  FT_Set_Pixel_Sizes(gFace, 0, static_cast<FT_UInt>(device(11)));
  const char32_t text[] = U"рисовать";
  // Sum of the glyph advances in FreeType's 1/64 pixels, needed before drawing so that the start
  // can be centred.
  long advance = 0;
  for (const char32_t code : std::u32string_view(text)) {
    if (FT_Load_Char(gFace, code, FT_LOAD_DEFAULT) == 0) advance += gFace->glyph->advance.x;
  }
  // The metrics are in 1/64 pixels too. The descender is normally negative, so subtracting it adds
  // the depth below the baseline.
  const int ascent = static_cast<int>(gFace->size->metrics.ascender >> 6);
  const int lineHeight = static_cast<int>((gFace->size->metrics.ascender - gFace->size->metrics.descender) >> 6);
  // Kept in 1/64 pixels so fractions are not lost between glyphs. With a width of 75 and an
  // advance of 3200 (50 pixels), the pen starts at 800, which is 12.5 pixels, and the first
  // glyph's origin falls in column 12.
  long pen = (static_cast<long>(c.width) * 64 - advance) / 2;
  const int baseline = (c.height - lineHeight) / 2 + ascent;
  for (const char32_t code : std::u32string_view(text)) {
    // Each load overwrites the face's one glyph slot, so a bitmap has to be copied out before the
    // next character is loaded.
    if (FT_Load_Char(gFace, code, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot glyph = gFace->glyph;
    for (unsigned row = 0; row < glyph->bitmap.rows; ++row)
      for (unsigned column = 0; column < glyph->bitmap.width; ++column) {
        const int x = static_cast<int>(pen >> 6) + glyph->bitmap_left + static_cast<int>(column);
        // bitmap_top counts upwards from the baseline to the bitmap's first row, while y grows
        // downwards, hence the subtraction.
        const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
        if (x < 0 || y < 0 || x >= c.width || y >= c.height) continue;
        // Rows are pitch bytes apart, which can be more than the bitmap's width.
        const unsigned coverage = glyph->bitmap.buffer[row * glyph->bitmap.pitch + column];
        // Blends black over the grey by coverage, rounding to nearest: 0 keeps 240, 128 gives 120
        // and 255 gives 0.
        const unsigned grey = (0xF0 * (255 - coverage) + 127) / 255;
        c.pixels[static_cast<std::size_t>(y) * c.width + x] = grey << 16 | grey << 8 | grey;
      }
    pen += glyph->advance.x;
  }
  return c;
}
#endif

// The scale stays 1 until the output's scale event arrives.
struct Output {
  wl_output* output;
  int scale = 1;
};
std::vector<Output> gOutputs;

// The one surface and its shared-memory buffer. Tick draws through Repaint and WritePixel into
// `pixels`; nothing is shown until Show commits.
struct Window final : FigureWindow {
  wl_surface* surface = nullptr;
  wp_viewport* viewport = nullptr;
  xdg_surface* shellSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  // In 120ths, the unit of the fractional-scale protocol: 120 is scale 1, 180 is 1.5.
  int scale120 = 120;
  std::vector<wl_output*> entered;  // without fractional scales: the outputs it is on
  int width = 0, height = 0;  // device pixels
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  std::size_t bytes = 0;
  // xdg-shell forbids attaching a buffer before the first configure is acknowledged, so Show does
  // nothing until this is set.
  bool configured = false;

  // Makes the buffer match scale120. An unchanged size returns early and keeps the picture; a new
  // buffer holds only what Repaint draws until the next tick adds the figure.
  void Fit() {
    const int w = (kWidth * scale120 + 60) / 120, h = (kHeight * scale120 + 60) / 120;
    if (w == width && h == height && buffer != nullptr) return;
    if (buffer != nullptr) {
      wl_buffer_destroy(buffer);
      munmap(pixels, bytes);
    }
    width = w;
    height = h;
    bytes = static_cast<std::size_t>(w) * h * 4;
    const int fd = memfd_create("floor", MFD_CLOEXEC);
    // A new memfd is empty, and touching mapped pages beyond a file's end raises SIGBUS, so it
    // gets its full size first.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
    pixels = static_cast<std::uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    wl_shm_pool* pool = wl_shm_create_pool(gShm, fd, static_cast<int32_t>(bytes));
    buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the mapping outlives the descriptor, so both
    // can be released here.
    wl_shm_pool_destroy(pool);
    close(fd);
#if FLOOR_TEXT
    // Has to precede Repaint, which copies this picture into the new buffer.
    caption = RenderCaption(scale120);
#endif
    Repaint();
  }
#if FLOOR_TEXT
  Caption caption;
  // The loop clips the caption at the bottom edge and the copy length clips it at the right, so
  // rounding cannot push a row outside the buffer.
  void Repaint() override {
    std::fill(pixels, pixels + bytes / 4, 0xF0F0F0u);
    for (int y = 0; y < caption.height && caption.top + y < height; ++y)
      std::memcpy(pixels + static_cast<std::size_t>(caption.top + y) * width + caption.left,
                  caption.pixels.data() + static_cast<std::size_t>(y) * caption.width,
                  static_cast<std::size_t>(std::min(caption.width, width - caption.left)) * 4);
  }
#else
  void Repaint() override { std::fill(pixels, pixels + bytes / 4, 0xF0F0F0u); }
#endif
  // Coordinates are taken as device pixels without scaling. The bounds check matters because the
  // write goes straight into the mapping.
  void WritePixel(std::int32_t x, std::int32_t y, TColor c) override {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[static_cast<std::size_t>(y) * width + x] = std::uint32_t{RedOf(c)} << 16 | std::uint32_t{GreenOf(c)} << 8 |
                                                      BlueOf(c);
  }
  // Attach, damage and scale are pending state that the commit applies together.
  void Show() {
    if (!configured) return;
    wl_surface_attach(surface, buffer, 0, 0);
    // Takes buffer coordinates and needs wl_surface version 4, which is why kRegistry binds the
    // compositor at 4.
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    if (gFractional != nullptr) {
      wp_viewport_set_destination(viewport, kWidth, kHeight);
    } else {
      // Exact, since without fractional scales scale120 is a multiple of 120.
      wl_surface_set_buffer_scale(surface, scale120 / 120);
    }
    wl_surface_commit(surface);
  }
  // Without fractional scales: the largest whole scale of the outputs it is on.
  void TakeOutputScale() {
    if (gFractional != nullptr) return;
    int scale = 1;
    // On outputs of scale 1 and 2 at once this picks 2, giving a buffer of 884 x 768; on no output
    // it stays 1.
    for (const Output& o : gOutputs)
      if (std::find(entered.begin(), entered.end(), o.output) != entered.end()) scale = std::max(scale, o.scale);
    if (scale * 120 == scale120) return;
    scale120 = scale * 120;
    Fit();
    Show();
  }
};

Window gWindow;

const wl_output_listener kOutput = {
    .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                   int32_t) {},
    .mode = [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
    .done = [](void*, wl_output*) {},
    .scale =
        [](void*, wl_output* output, int32_t scale) {
          // Outputs are found by their proxy because the listener carries no pointer to an entry,
          // which would dangle when gOutputs grows.
          for (Output& o : gOutputs)
            if (o.output == output) o.scale = scale;
          gWindow.TakeOutputScale();
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const wl_registry_listener kRegistry = {
    .global =
        [](void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
          const std::string_view is = interface;
          if (is == wl_compositor_interface.name)
            gCompositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
          else if (is == wl_shm_interface.name)
            gShm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
          else if (is == xdg_wm_base_interface.name)
            gShell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
          else if (is == wp_viewporter_interface.name)
            gViewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
          else if (is == wl_output_interface.name) {
            auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
            // Listed before the listener is added, so a scale event finds its entry.
            gOutputs.push_back({output});
            wl_output_add_listener(output, &kOutput, nullptr);
          } else if (is == wp_fractional_scale_manager_v1_interface.name)
            gFractional = static_cast<wp_fractional_scale_manager_v1*>(
                wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

// A client that leaves pings unanswered may be treated as unresponsive.
const xdg_wm_base_listener kShell = {
    .ping = [](void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); },
};

const xdg_surface_listener kShellSurface = {
    .configure =
        [](void*, xdg_surface* surface, uint32_t serial) {
          // The acknowledgement has to come before the commit made in Show.
          xdg_surface_ack_configure(surface, serial);
          gWindow.configured = true;
          gWindow.Fit();
          gWindow.Show();
        },
};

const xdg_toplevel_listener kToplevel = {
    .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    .close = [](void*, xdg_toplevel*) { std::exit(0); },
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wp_fractional_scale_v1_listener kScale = {
    .preferred_scale =
        [](void*, wp_fractional_scale_v1*, uint32_t scale) {
          // May arrive before the first configure; Fit then builds the buffer and Show holds it
          // back.
          gWindow.scale120 = static_cast<int>(scale);
          gWindow.Fit();
          gWindow.Show();
        },
};

const wl_surface_listener kSurface = {
    .enter =
        [](void*, wl_surface*, wl_output* output) {
          // A window can straddle several outputs, so they are collected rather than replaced.
          gWindow.entered.push_back(output);
          gWindow.TakeOutputScale();
        },
    .leave =
        [](void*, wl_surface*, wl_output* output) {
          std::erase(gWindow.entered, output);
          gWindow.TakeOutputScale();
        },
};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wayland_floor: no Wayland compositor\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, nullptr);
  // Blocks until the compositor has announced its globals, so the pointers can be checked next.
  wl_display_roundtrip(display);
  if (!gCompositor || !gShm || !gShell || (gFractional && !gViewporter)) {
    std::fprintf(stderr, "wayland_floor: the compositor lacks xdg-shell, or a viewporter beside fractional scales\n");
    return 1;
  }
  xdg_wm_base_add_listener(gShell, &kShell, nullptr);
#if FLOOR_TEXT
  gFace = OpenSans();  // before the window is mapped, as the program lays its form out
  if (gFace == nullptr) {
    std::fprintf(stderr, "wayland_text_floor: no sans-serif face\n");
    return 1;
  }
#endif
  gWindow.surface = wl_compositor_create_surface(gCompositor);
  wl_surface_add_listener(gWindow.surface, &kSurface, nullptr);
  if (gFractional != nullptr) {
    gWindow.viewport = wp_viewporter_get_viewport(gViewporter, gWindow.surface);
    wp_fractional_scale_v1_add_listener(
        wp_fractional_scale_manager_v1_get_fractional_scale(gFractional, gWindow.surface), &kScale, nullptr);
  }
  gWindow.shellSurface = xdg_wm_base_get_xdg_surface(gShell, gWindow.surface);
  xdg_surface_add_listener(gWindow.shellSurface, &kShellSurface, nullptr);
  gWindow.toplevel = xdg_surface_get_toplevel(gWindow.shellSurface);
  xdg_toplevel_add_listener(gWindow.toplevel, &kToplevel, nullptr);
  xdg_toplevel_set_app_id(gWindow.toplevel, "wayland_floor");
  xdg_toplevel_set_title(gWindow.toplevel, "Form1");
  // A commit without a buffer asks for the first configure, which leads to the first picture.
  wl_surface_commit(gWindow.surface);

  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  // The first value is the period and the second the delay to the first expiry; a zero delay would
  // leave the timer disarmed.
  const itimerspec period{{0, 100000000}, {0, 100000000}};
  timerfd_settime(timer, 0, &period, nullptr);
  AnimationState state;
  for (;;) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    // Queued requests have to be sent before sleeping, or the compositor would not see the last
    // frame.
    wl_display_flush(display);
    pollfd fds[] = {{wl_display_get_fd(display), POLLIN, 0}, {timer, POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(display) < 0) return 1;
    } else {
      // Each successful prepare_read has to be paired with a read or a cancel.
      wl_display_cancel_read(display);
    }
    // Reading only queues events; the listeners run here.
    if (wl_display_dispatch_pending(display) < 0) return 1;
    if (fds[1].revents & POLLIN) {
      std::uint64_t expirations;
      // Reading resets the timer's count, without which poll would return at once. Several missed
      // expirations make one tick, and those before the first configure leave the animation state
      // unchanged.
      if (read(timer, &expirations, sizeof expirations) == sizeof expirations && gWindow.configured) {
        Tick(state, gWindow);
        gWindow.Show();
      }
    }
  }
}
