// What a screen reader is told of the program on Linux, where neither
// window system tells it anything itself: its windows (the forms, the
// error boxes), their buttons and texts, with names, states, places and
// the buttons' action. A backend keeps it as its windows change, whether
// anybody listens or not (it costs a few small objects); the adapter
// (adapter.h), loaded once assistive technologies are enabled, puts it on
// the AT-SPI bus and follows it through the Observer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/rect.h"

namespace backend::accessibility {

enum class Role { Frame, Alert, PushButton, Label };

// The states that change; every object is also enabled and sensitive, and
// a push button focusable.
enum class State { Showing, Active, Focused, Pressed };

// Where a window's client area is on the screen, with the decorations
// around it, where the window system tells a client (X11; not Wayland).
struct ScreenPlace {
  int x = 0, y = 0;
  int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
};

class Object;

// Told of each change, once the adapter is there.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Added(Object& object) = 0;      // last of its parent's children, as yet unnamed
  virtual void Removing(Object& object) = 0;   // its children have gone already
  virtual void TextChanged(Object& object) = 0;  // its name or description
  virtual void StateChanged(Object& object, State state) = 0;
  virtual void BoundsChanged(Object& object) = 0;
};

class Object {
 public:
  // A window of the application where `parent` is null, else a part of it,
  // which must go before its parent does.
  Object(Role role, Object* parent);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Role role() const { return role_; }
  Object* parent() const { return parent_; }
  const std::vector<Object*>& children() const { return children_; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  bool Has(State state) const { return (states_ & Bit(state)) != 0; }
  // In device pixels: a part's within its window's client area; a window's
  // is its client area's size.
  const Rect& bounds() const { return bounds_; }

  void SetName(const std::string& name);
  void SetDescription(const std::string& description);
  void Set(State state, bool on);
  void SetBounds(const Rect& bounds);

  // A window's place on the screen, asked for when a screen reader wants it.
  std::function<std::optional<ScreenPlace>()> place;
  // A button's action, run as an event of the loop: what a click does,
  // where the button takes a click now (no modal box is open).
  std::function<void()> action;
  // The adapter's own object for this one.
  void* adapterData = nullptr;

 private:
  static unsigned Bit(State state) { return 1u << static_cast<unsigned>(state); }

  Role role_;
  Object* parent_;
  std::vector<Object*> children_;
  std::string name_, description_;
  unsigned states_ = 0;
  Rect bounds_{};
};

// The program's windows: one tree per process.
struct Tree {
  std::string applicationName;  // the program's name, as the core gives it
  std::string toolkitName;      // the backend's
  std::vector<Object*> windows;
  Observer* observer = nullptr;
  // The buttons whose action the bus has asked for, which the backend's
  // loop runs once it is out of the adapter (an object that goes leaves).
  std::vector<Object*> actionsAsked;
};
Tree& TheTree();

}  // namespace backend::accessibility
