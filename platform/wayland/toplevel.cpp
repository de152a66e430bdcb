/*
 * Keeps a Wayland surface for each window and shows the window's pixel store on it, one frame at a
 * time. MarkChanged queues a window, PresentAllChanged hands the queued ones to Present, and Drawn
 * lets a held-back frame go. Logical sizes and scales meet in FitStore, which keeps the store at
 * the matching size in device pixels. Nothing is attached to the surface before the first
 * Configured.
 */
#include "platform/wayland/toplevel.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/core/icon_resource.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/seat.h"
#include "xdg-activation-v1-client-protocol.h"
#if WAYLAND_HAS_TOPLEVEL_ICON
#include "xdg-shell-client-protocol.h"
#include "xdg-toplevel-icon-v1-client-protocol.h"
#endif

namespace backend::wayland {
namespace {

std::vector<Toplevel*> gToplevels;
std::vector<Toplevel*> gChanged;  // with pixels not shown yet

// The program's icon: a buffer for each square size.
struct IconImage {
  std::unique_ptr<Buffer> buffer;
  int size = 0;
};
// Kept after SetIcons returns, as each window mapped later attaches these same buffers.
std::vector<IconImage> gIcons;

}  // namespace

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_surface_listener Toplevel::kSurfaceListener = {.enter = Entered, .leave = Left};
// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wp_fractional_scale_v1_listener Toplevel::kFractionalListener = {.preferred_scale = PreferredScale};
// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_callback_listener Toplevel::kDrawnListener = {.done = Drawn};

Toplevel::Toplevel() {
  surface_ = wl_compositor_create_surface(gWl.compositor);
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  // Both or neither: a fractional scale needs the viewport to map the buffer to the logical size.
  // From here on a non-null viewport_ means that PreferredScale, not the outputs entered, sets the
  // scale.
  if (gWl.viewporter != nullptr && gWl.fractionalScale != nullptr) {
    viewport_ = wp_viewporter_get_viewport(gWl.viewporter, surface_);
    fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(gWl.fractionalScale, surface_);
    wp_fractional_scale_v1_add_listener(fractional_, &kFractionalListener, this);
  }
  scale120_ = InitialScale120();
  gToplevels.push_back(this);
}

// The lists and devices let go of the window first, then the pending callback, so that Drawn
// cannot run on a dead object. The frame and the surface's extensions go before the surface they
// were made for.
Toplevel::~Toplevel() {
  std::erase(gToplevels, this);
  std::erase(gChanged, this);
  ForgetToplevel(this);
  if (drawing_ != nullptr) wl_callback_destroy(drawing_);
  frame_.reset();
  if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
  if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
  wl_surface_destroy(surface_);
  wl_display_flush(gWl.display);
}

Toplevel* Toplevel::Of(wl_surface* surface) {
  for (Toplevel* t : gToplevels)
    if (t->surface_ == surface) return t;
  return nullptr;
}

// Compares addresses only, so a pointer to a destroyed window may be asked about.
bool Toplevel::Exists(const Toplevel* toplevel) {
  return std::find(gToplevels.begin(), gToplevels.end(), toplevel) != gToplevels.end();
}

void Toplevel::Present() {
  if (changed_) std::erase(gChanged, this);
  changed_ = false;
  store_.EndWrites();  // what is written from now on marks the window changed again
  if (!configured_) return;
  // However many calls come while a frame is pending, they become one Present, made by Drawn with
  // the store as it is then.
  if (drawing_ != nullptr) {  // the compositor has not drawn the last frame yet
    presentWhenDrawn_ = true;
    return;
  }
  Buffer* buffer = store_.TakeForShowing();
  if (buffer == nullptr) return;  // a dropped frame: the window keeps what it shows
  wl_surface_attach(surface_, buffer->buffer, 0, 0);
  wl_surface_damage_buffer(surface_, 0, 0, store_.width(), store_.height());
  // Both are the surface's state until changed: sent when they change.
  if (viewport_ != nullptr) {
    if (sentDestination_ != LogicalSize{logicalWidth_, logicalHeight_}) {
      sentDestination_ = {logicalWidth_, logicalHeight_};
      wp_viewport_set_destination(viewport_, logicalWidth_, logicalHeight_);
    }
  } else if (sentScale_ != scale120_ / kOneToOne) {
    sentScale_ = scale120_ / kOneToOne;
    wl_surface_set_buffer_scale(surface_, sentScale_);
  }
  // Asked for before the commit, since the callback belongs to the frame that the commit applies.
  drawing_ = wl_surface_frame(surface_);
  wl_callback_add_listener(drawing_, &kDrawnListener, this);
  wl_surface_commit(surface_);
}

void Toplevel::Drawn(void* data, wl_callback*, uint32_t) {
  auto* self = static_cast<Toplevel*>(data);
  wl_callback_destroy(self->drawing_);
  // Must be null before Present runs, or Present would take the frame as still pending and wait
  // for a callback that never comes.
  self->drawing_ = nullptr;
  if (self->presentWhenDrawn_) {
    self->presentWhenDrawn_ = false;
    self->Present();
  }
}

void Toplevel::PresentAllChanged() {
  std::vector<Toplevel*> changed;
  // Present erases from gChanged, which would upset a loop over it. A window marked during the
  // loop waits for the next call.
  changed.swap(gChanged);
  for (Toplevel* t : changed) t->Present();
}

void Toplevel::MarkChanged() {
  if (changed_) return;
  changed_ = true;
  gChanged.push_back(this);
}

void Toplevel::MapToplevel(const std::string& title, Toplevel* parent, ShowCommand command) {
  frame_ = Frame::Make(surface_, *this,
                       {.appId = gWindowClass,
                        .title = title,
                        .size = {logicalWidth_, logicalHeight_},
                        .parent = parent != nullptr ? parent->frame_.get() : nullptr,
                        .maximized = command == ShowCommand::Maximized});
  // Held until Configured has presented the first frame.
  minimizeWhenShown_ = command == ShowCommand::Minimized;
  SetToplevelIcon();
  frame_->Map();
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token != nullptr && gWl.activation != nullptr) {
    xdg_activation_v1_activate(gWl.activation, token, surface_);
    unsetenv("XDG_ACTIVATION_TOKEN");  // a token is good for one window
  }
  wl_display_flush(gWl.display);
}

void Toplevel::SetTitle(const std::string& title) {
  if (frame_ != nullptr) frame_->SetTitle(title);
}

void Toplevel::SetLogicalSize(int width, int height) {
  // At least 1 x 1, so that neither the store nor the viewport gets an empty size. Before the
  // first configure the size is only recorded, and MapToplevel passes it to the frame.
  logicalWidth_ = std::max(width, 1);
  logicalHeight_ = std::max(height, 1);
  floatingSize_.Asked({logicalWidth_, logicalHeight_});
  if (frame_ != nullptr && configured_) {
    frame_->Resized(logicalWidth_, logicalHeight_);
    FitStore();
    Present();
  }
}

void Toplevel::FitStore() {
  // Logical 354 at scale 150 is 443 device pixels. Two logical sizes can give the same device
  // size, so callers present even when the store stays as it was: the viewport's destination may
  // have changed.
  const int width = DevicePixels(logicalWidth_, scale120_), height = DevicePixels(logicalHeight_, scale120_);
  if (width == store_.width() && height == store_.height()) return;
  store_.Resize(width, height, ToDevice(Background()));
  StoreResized();
  MarkChanged();
}

// Only records the size; Configured fits the store to it. With none given, a window of 442 x 384
// that was maximised to 1280 x 744 gets 442 x 384 back.
LogicalSize Toplevel::Configure(std::optional<LogicalSize> given, bool floating) {
  const LogicalSize size = floatingSize_.Configured(given, floating);
  logicalWidth_ = size.width;
  logicalHeight_ = size.height;
  return size;
}

void Toplevel::Configured() {
  const bool first = !configured_;
  configured_ = true;
  FitStore();
  if (first) MarkChanged();
  Present();
  if (first && minimizeWhenShown_) frame_->Minimize();
}

void Toplevel::NewScale(int scale120) {
  // A scale too large for an int arrives from PreferredScale as a negative one and is ignored here
  // too.
  if (scale120 <= 0 || scale120 == scale120_) return;
  scale120_ = scale120;
  FitStore();
  // Called after FitStore, so the store already has its new size.
  ScaleChanged();
  Present();
}

void Toplevel::Entered(void* data, wl_surface*, wl_output* output) {
  auto* self = static_cast<Toplevel*>(data);
  self->entered_.push_back(output);
  self->TakeOutputScale();
}
void Toplevel::Left(void* data, wl_surface*, wl_output* output) {
  auto* self = static_cast<Toplevel*>(data);
  std::erase(self->entered_, output);
  self->TakeOutputScale();
}
void Toplevel::PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  static_cast<Toplevel*>(data)->NewScale(static_cast<int>(scale));
}

void Toplevel::OutputsChanged() {
  // Walks a copy, so the loop stays valid should a rescale add a window to gToplevels.
  for (Toplevel* t : std::vector<Toplevel*>(gToplevels)) t->TakeOutputScale();
}

// The compositor sends no leave for an output that is gone.
void Toplevel::OutputRemoved(wl_output* output) {
  for (Toplevel* t : std::vector<Toplevel*>(gToplevels)) {
    if (std::erase(t->entered_, output) > 0) t->TakeOutputScale();
  }
}

void Toplevel::TakeOutputScale() {
  // On no output, the window keeps its last scale instead of dropping to 1.
  if (viewport_ != nullptr || entered_.empty()) return;
  int scale = 1;
  // The largest whole scale wins: on outputs at 150 and 180, which round to 1 and 2, the window
  // draws at 2.
  for (wl_output* output : entered_)
    for (const auto& known : gWl.outputs)
      if (known->output == output) scale = std::max(scale, NearestWholeScale(known->Scale120()));
  NewScale(scale * kOneToOne);
}

void Toplevel::SetIcons(const std::vector<PixelImage>& images) {
#if WAYLAND_HAS_TOPLEVEL_ICON
  if (gWl.icons == nullptr) return;
  gIcons.clear();
  for (const PixelImage& image : images) {
    if (image.width() != image.height() || image.width() == 0) continue;  // the protocol takes squares
    auto buffer = MakeShmBuffer(image.width(), image.height(), WL_SHM_FORMAT_ARGB8888);
    if (!buffer) continue;
    // One running pointer will do, as MakeShmBuffer lays out rows of width * 4 bytes with no gap.
    std::uint32_t* out = buffer->pixels;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const TColor pixel = image.At(x, y);
        const std::uint32_t a = OpacityOf(pixel);
        // Wayland's ARGB8888 wants colours already multiplied by their opacity. Adding 127 rounds
        // to nearest: 3 at opacity 128 is 511 / 255, so 2.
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

void Toplevel::SetToplevelIcon() {
#if WAYLAND_HAS_TOPLEVEL_ICON
  if (gWl.icons == nullptr || gIcons.empty()) return;
  xdg_toplevel* toplevel = frame_->Toplevel();
  if (toplevel == nullptr) return;
  xdg_toplevel_icon_v1* icon = xdg_toplevel_icon_manager_v1_create_icon(gWl.icons);
  for (const IconImage& image : gIcons) xdg_toplevel_icon_v1_add_buffer(icon, image.buffer->buffer, 1);
  xdg_toplevel_icon_manager_v1_set_icon(gWl.icons, toplevel, icon);
  // The toplevel keeps its icon after this object is destroyed.
  xdg_toplevel_icon_v1_destroy(icon);
#endif
}

}  // namespace backend::wayland
