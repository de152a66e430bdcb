// A toplevel window of ours: a wl_surface in a frame (frames.h: the
// compositor's decorations where it offers them, libdecor's plugin's
// otherwise), with a store of device pixels shown through a viewport of the
// logical size at fractional scales (or at the outputs' integer buffer
// scale without those protocols), the program's icon and the launcher's
// activation token. A new frame is committed only once the compositor has
// drawn the last one (wl_surface.frame), so a window the compositor does
// not show costs no buffers.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/color.h"
#include "base/pixel_image.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/backend.h"
#include "platform/shared/button_keys.h"
#include "platform/wayland/floating_size.h"
#include "platform/wayland/frames.h"
#include "platform/wayland/pixel_store.h"
#include "platform/wayland/scale.h"
#include "platform/wayland/shm_buffers.h"
#include "viewporter-client-protocol.h"

namespace backend::wayland {

class Toplevel : private FrameOwner {
 public:
  Toplevel();
  virtual ~Toplevel();
  Toplevel(const Toplevel&) = delete;
  Toplevel& operator=(const Toplevel&) = delete;

  static Toplevel* Of(wl_surface* surface);
  static bool Exists(const Toplevel* toplevel);
  int scale120() const { return scale120_; }

  // Input, in logical coordinates on this surface.
  virtual void PointerMoved(double /*x*/, double /*y*/) {}
  virtual void PointerButton(bool /*down*/) {}
  virtual void PointerLeft() {}
  virtual void KeyboardFocus(bool /*has*/) {}
  virtual void KeyPressed(xkb_keysym_t /*key*/, KeyModifiers /*modifiers*/) {}  // a repeat too
  virtual void KeyReleased(xkb_keysym_t /*key*/) {}
  virtual void TouchDown(int32_t /*id*/, double /*x*/, double /*y*/) {}
  virtual void TouchMoved(int32_t /*id*/, double /*x*/, double /*y*/) {}
  virtual void TouchUp(int32_t /*id*/) {}
  virtual void TouchCancelled(int32_t /*id*/) {}

  // Puts the store on the screen, if anything changed since; once the
  // compositor has drawn the last frame, where it has not yet.
  void Present();
  // Presents every toplevel whose pixels changed since.
  static void PresentAllChanged();

  // The outputs changed (their scales), or one of them went.
  static void OutputsChanged();
  static void OutputRemoved(wl_output* output);

  // The program's icon, for every toplevel made from now on.
  static void SetIcons(const std::vector<PixelImage>& images);

 protected:
  // Makes the toplevel (frames.h) and maps it; the first configure then
  // shows the first buffer.
  void MapToplevel(const std::string& title, Toplevel* parent, ShowCommand command);
  void SetTitle(const std::string& title);
  // The logical size asked for (before the compositor says otherwise).
  void SetLogicalSize(int width, int height);
  // The store follows the window's size in device pixels: what both sizes
  // share stays where it is, the new strips take the background.
  void FitStore();
  // Once per event at most: every pixel written marks it.
  void MarkChanged();
  int LineUnit() const { return wayland::LineUnit(scale120_); }

  virtual TColor Background() const = 0;
  virtual void StoreResized() {}
  virtual void ScaleChanged() {}
  virtual void CloseRequested() = 0;

  ShmSource buffers_;
  PixelStore store_{buffers_};  // the client area's device pixels
  int scale120_ = kOneToOne;
  int logicalWidth_ = 1, logicalHeight_ = 1;
  bool configured_ = false;

 private:
  static void Entered(void* data, wl_surface* surface, wl_output* output);
  static void Left(void* data, wl_surface* surface, wl_output* output);
  static void PreferredScale(void* data, wp_fractional_scale_v1* fractional, uint32_t scale);
  static void Drawn(void* data, wl_callback* callback, uint32_t time);

  static const wl_surface_listener kSurfaceListener;
  static const wp_fractional_scale_v1_listener kFractionalListener;
  static const wl_callback_listener kDrawnListener;

  // What the frame tells (frames.h).
  LogicalSize Configure(std::optional<LogicalSize> given, bool floating) override;
  void Configured() override;
  void CloseAsked() override { CloseRequested(); }
  void NewScale(int scale120);
  // Without the fractional protocol, each toplevel takes the largest of the
  // whole scales nearest its outputs' (scale.h).
  void TakeOutputScale();
  void SetToplevelIcon();

  wl_surface* surface_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  std::unique_ptr<Frame> frame_;
  wl_callback* drawing_ = nullptr;  // the last frame, until the compositor has drawn it
  LogicalSize sentDestination_{0, 0};  // the viewport's destination, as last sent
  int sentScale_ = 1;                  // the buffer scale, as last sent (a surface's starts at 1)
  FloatingSize floatingSize_{{1, 1}};  // what a configure that leaves the size to us comes back to
  std::vector<wl_output*> entered_;
  bool minimizeWhenShown_ = false;
  bool changed_ = false;             // in the changed list
  bool presentWhenDrawn_ = false;    // a frame waits for the last one to be drawn
};

}  // namespace backend::wayland
