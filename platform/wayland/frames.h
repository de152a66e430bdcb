// A toplevel's role and its frame: a plain xdg toplevel that the compositor
// frames itself (xdg-decoration's server-side mode: sway, KWin, labwc), or
// libdecor's frame around it where the compositor draws none (GNOME's,
// weston; decor_library.h). Which one is decided once, at the connection:
// the compositor offers the decoration manager or it does not. Either way
// the toplevel hears the compositor's configures and close requests
// through FrameOwner.
#pragma once

#include <wayland-client.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/floating_size.h"
#include "xdg-shell-client-protocol.h"

namespace backend::wayland {

class FrameOwner {
 public:
  // A configure: the size the compositor gives (none: the client's choice)
  // and whether the window floats. Returns the logical size the window
  // takes, which the frame then commits to.
  virtual LogicalSize Configure(std::optional<LogicalSize> given, bool floating) = 0;
  // The frame has taken the configure: a buffer of that size may be shown.
  virtual void Configured() = 0;
  virtual void CloseAsked() = 0;

 protected:
  ~FrameOwner() = default;
};

struct FrameStart {
  std::string appId, title;
  LogicalSize size;               // asked for before the compositor's first configure
  class Frame* parent = nullptr;  // the frame of the window this one belongs to
  bool maximized = false;
};

class Frame {
 public:
  // The frame for `surface`: libdecor's where it was loaded, else a plain
  // xdg toplevel. Not mapped yet.
  static std::unique_ptr<Frame> Make(wl_surface* surface, FrameOwner& owner, const FrameStart& start);

  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  virtual ~Frame() = default;

  // Maps the window: the compositor's first configure follows.
  virtual void Map() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // The window took a logical size of its own once configured.
  virtual void Resized(int width, int height) = 0;
  virtual void Minimize() = 0;
  // The role's xdg_toplevel (for its icon); none before it is made.
  virtual xdg_toplevel* Toplevel() const = 0;
};

}  // namespace backend::wayland
