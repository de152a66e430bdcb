// The adapter module (adapter.h) on ATK and atk-bridge, without a toolkit:
// ATK objects of its own mirror the tree (the application, a frame or an
// alert per window, their buttons and texts), its AtkUtil answers the
// bridge (the root, the event listeners the bridge hooks), and GLib's
// default context is stepped by the backend's loop.
//
// What a screen reader is told:
// - the application, named as the program; a frame per form (its caption),
//   an alert per error box (the box's caption, its text as description,
//   the text as a label and its OK button); each window an AtkWindow with
//   activate and deactivate as it takes and loses the keyboard.
// - push buttons with one action, "click", and the focus: FOCUSED and the
//   focus tracker as the keyboard lands on one.
// - extents: on the screen where the window system gives a client its
//   window's place (X11, decorations included), else within the window,
//   as GTK 4 does on Wayland.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/linux/accessibility/adapter.h"

namespace backend::accessibility {
namespace {

Tree* gTree = nullptr;
AtkObject* gApplication = nullptr;

// --- The objects

struct Node {
  AtkObject parent;
  Object* object;  // null once the tree's object has gone
};
struct NodeClass {
  AtkObjectClass parent;
};

GType NodeType();
GType WindowNodeType();
GType ButtonNodeType();

Object* ObjectOf(gpointer node) { return reinterpret_cast<Node*>(node)->object; }
AtkObject* AtkOf(Object* object) { return static_cast<AtkObject*>(object->adapterData); }

std::string_view Text(const gchar* text) { return text != nullptr ? text : ""; }

Object* WindowOf(Object* object) {
  while (object->parent() != nullptr) object = object->parent();
  return object;
}

AtkRole RoleOf(Role role) {
  switch (role) {
    case Role::Frame: return ATK_ROLE_FRAME;
    case Role::Alert: return ATK_ROLE_ALERT;
    case Role::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::Label: return ATK_ROLE_LABEL;
  }
  return ATK_ROLE_UNKNOWN;
}

// Makes the ATK object for `object` (and its children), without telling.
AtkObject* Wrap(Object* object) {
  if (object->adapterData != nullptr) return AtkOf(object);
  const GType type = object->role() == Role::PushButton                                ? ButtonNodeType()
                     : object->role() == Role::Frame || object->role() == Role::Alert ? WindowNodeType()
                                                                                      : NodeType();
  auto* atk = static_cast<AtkObject*>(g_object_new(type, nullptr));
  reinterpret_cast<Node*>(atk)->object = object;
  object->adapterData = atk;
  atk_object_set_role(atk, RoleOf(object->role()));
  atk_object_set_parent(atk, object->parent() != nullptr ? Wrap(object->parent()) : gApplication);
  if (!object->name().empty()) atk_object_set_name(atk, object->name().c_str());
  if (!object->description().empty()) atk_object_set_description(atk, object->description().c_str());
  for (Object* child : object->children()) Wrap(child);
  return atk;
}

gint NodeChildCount(AtkObject* atk) {
  Object* object = ObjectOf(atk);
  return object != nullptr ? static_cast<gint>(object->children().size()) : 0;
}

AtkObject* NodeChild(AtkObject* atk, gint index) {
  Object* object = ObjectOf(atk);
  if (object == nullptr || index < 0 || static_cast<std::size_t>(index) >= object->children().size()) return nullptr;
  return static_cast<AtkObject*>(g_object_ref(Wrap(object->children()[static_cast<std::size_t>(index)])));
}

gint NodeIndex(AtkObject* atk) {
  Object* object = ObjectOf(atk);
  if (object == nullptr) return -1;
  const auto& siblings = object->parent() != nullptr ? object->parent()->children() : gTree->windows;
  const auto at = std::find(siblings.begin(), siblings.end(), object);
  return at == siblings.end() ? -1 : static_cast<gint>(at - siblings.begin());
}

AtkStateSet* NodeStates(AtkObject* atk) {
  AtkStateSet* states = atk_state_set_new();
  Object* object = ObjectOf(atk);
  if (object == nullptr) {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  atk_state_set_add_state(states, ATK_STATE_ENABLED);
  atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
  if (WindowOf(object)->Has(State::Showing)) {
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    atk_state_set_add_state(states, ATK_STATE_SHOWING);
  }
  if (object->Has(State::Active)) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
  if (object->role() == Role::PushButton) {
    atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if (object->Has(State::Focused)) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    if (object->Has(State::Pressed)) atk_state_set_add_state(states, ATK_STATE_PRESSED);
  }
  return states;
}

GObjectClass* gAtkObjectClass = nullptr;  // the nodes' parent class

void NodeFinalize(GObject* gobject) {
  if (Object* object = ObjectOf(gobject)) object->adapterData = nullptr;
  gAtkObjectClass->finalize(gobject);
}

// --- AtkComponent: where an object is

// The window's place on the screen, where the window system tells it.
std::optional<ScreenPlace> PlaceOf(Object* window) {
  return window->place ? window->place() : std::nullopt;
}

// The object's rectangle: within its window's client area (a window's own
// includes its decorations), or on the screen where the place is known.
AtkRectangle RectangleOf(Object* object, AtkCoordType coordinates) {
  Object* window = WindowOf(object);
  const std::optional<ScreenPlace> place = PlaceOf(window);
  const Rect& b = object->bounds();
  AtkRectangle r{b.left, b.top, b.Width(), b.Height()};
  if (object == window) {
    r = {0, 0, b.Width(), b.Height()};
    if (place) {
      r.x -= place->frameLeft;
      r.y -= place->frameTop;
      r.width += place->frameLeft + place->frameRight;
      r.height += place->frameTop + place->frameBottom;
    }
  }
  // Without a place, the window's origin stands for the screen's.
  const int screenX = place ? place->x : 0, screenY = place ? place->y : 0;
  if (coordinates == ATK_XY_WINDOW) return r;
  r.x += screenX;
  r.y += screenY;
  if (coordinates == ATK_XY_PARENT && object != window) {
    const AtkRectangle parent = RectangleOf(object->parent(), ATK_XY_SCREEN);
    r.x -= parent.x;
    r.y -= parent.y;
  }
  return r;
}

void ComponentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordinates) {
  Object* object = ObjectOf(component);
  const AtkRectangle r = object != nullptr ? RectangleOf(object, coordinates) : AtkRectangle{0, 0, 0, 0};
  if (x != nullptr) *x = r.x;
  if (y != nullptr) *y = r.y;
  if (width != nullptr) *width = r.width;
  if (height != nullptr) *height = r.height;
}

AtkLayer ComponentLayer(AtkComponent* component) {
  Object* object = ObjectOf(component);
  return object != nullptr && object->parent() == nullptr ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void InitComponent(AtkComponentIface* iface) {
  iface->get_extents = ComponentExtents;
  iface->get_layer = ComponentLayer;
}

// --- AtkAction: a button's click

gint ActionCount(AtkAction*) { return 1; }
const gchar* ActionName(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }

gboolean DoAction(AtkAction* action, gint index) {
  Object* object = ObjectOf(action);
  if (index != 0 || object == nullptr || !object->action) return FALSE;
  // Run by the backend's loop once this dispatch is over, as an event.
  if (std::find(gTree->actionsAsked.begin(), gTree->actionsAsked.end(), object) == gTree->actionsAsked.end())
    gTree->actionsAsked.push_back(object);
  return TRUE;
}

void InitAction(AtkActionIface* iface) {
  iface->get_n_actions = ActionCount;
  iface->get_name = ActionName;
  iface->do_action = DoAction;
}

// AtkWindow has only signals.
void InitWindow(AtkWindowIface*) {}

void NodeClassInit(gpointer klass, gpointer) {
  auto* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = NodeChildCount;
  atk->ref_child = NodeChild;
  atk->get_index_in_parent = NodeIndex;
  atk->ref_state_set = NodeStates;
  gAtkObjectClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = NodeFinalize;
}

GType Register(GType parent, const char* name, bool withClassInit) {
  const GTypeInfo info{sizeof(NodeClass), nullptr, nullptr, withClassInit ? NodeClassInit : nullptr,
                       nullptr, nullptr, sizeof(Node), 0, nullptr, nullptr};
  return g_type_register_static(parent, name, &info, static_cast<GTypeFlags>(0));
}

// A type of node: `parent`'s, with the interface `iface` set up by `init`.
GType RegisterNode(GType parent, const char* name, bool withClassInit, GType iface, GInterfaceInitFunc init) {
  const GType type = Register(parent, name, withClassInit);
  const GInterfaceInfo info{init, nullptr, nullptr};
  g_type_add_interface_static(type, iface, &info);
  return type;
}

template <class Iface, void (*Init)(Iface*)>
void InitInterface(gpointer iface, gpointer) {
  Init(static_cast<Iface*>(iface));
}

GType NodeType() {
  static const GType type = RegisterNode(ATK_TYPE_OBJECT, "AdapterNode", true, ATK_TYPE_COMPONENT,
                                         InitInterface<AtkComponentIface, InitComponent>);
  return type;
}
GType WindowNodeType() {
  static const GType type =
      RegisterNode(NodeType(), "AdapterWindow", false, ATK_TYPE_WINDOW, InitInterface<AtkWindowIface, InitWindow>);
  return type;
}
GType ButtonNodeType() {
  static const GType type =
      RegisterNode(NodeType(), "AdapterButton", false, ATK_TYPE_ACTION, InitInterface<AtkActionIface, InitAction>);
  return type;
}

// --- The application: the root, whose children are the windows

gint ApplicationChildCount(AtkObject*) { return static_cast<gint>(gTree->windows.size()); }
AtkObject* ApplicationChild(AtkObject*, gint index) {
  if (index < 0 || static_cast<std::size_t>(index) >= gTree->windows.size()) return nullptr;
  return static_cast<AtkObject*>(g_object_ref(Wrap(gTree->windows[static_cast<std::size_t>(index)])));
}

GType ApplicationType() {
  static const GType type = [] {
    const GTypeInfo info{sizeof(AtkObjectClass), nullptr, nullptr,
                         [](gpointer klass, gpointer) {
                           ATK_OBJECT_CLASS(klass)->get_n_children = ApplicationChildCount;
                           ATK_OBJECT_CLASS(klass)->ref_child = ApplicationChild;
                         },
                         nullptr, nullptr, sizeof(AtkObject), 0, nullptr, nullptr};
    return g_type_register_static(ATK_TYPE_OBJECT, "AdapterApplication", &info, static_cast<GTypeFlags>(0));
  }();
  return type;
}

// --- AtkUtil: what the bridge asks the toolkit

// The bridge's listeners, hooked to the signals they name.
struct Listener {
  guint signal;
  gulong hook;
};
std::map<guint, Listener> gListeners;
guint gLastListener = 0;

// "Atk:AtkObject:state-change": the type and the signal the bridge wants.
// Names of two parts ("window:create", asked for first) are refused, so
// that the bridge takes AtkWindow's signals instead.
guint AddListener(GSignalEmissionHook listener, const gchar* eventType) {
  gchar** parts = g_strsplit(eventType, ":", 3);
  guint id = 0;
  if (g_strv_length(parts) == 3) {
    const GType type = g_type_from_name(parts[1]);
    if (type != 0) {
      // A type's signals exist once its class (or interface) has been made.
      if (G_TYPE_IS_INTERFACE(type)) g_type_default_interface_ref(type);
      else g_type_class_ref(type);
      const guint signal = g_signal_lookup(parts[2], type);
      if (signal != 0) {
        const gulong hook = g_signal_add_emission_hook(signal, 0, listener, g_strdup(eventType), g_free);
        id = ++gLastListener;
        gListeners[id] = {signal, hook};
      }
    }
  }
  g_strfreev(parts);
  return id;
}

void RemoveListener(guint id) {
  const auto found = gListeners.find(id);
  if (found == gListeners.end()) return;
  g_signal_remove_emission_hook(found->second.signal, found->second.hook);
  gListeners.erase(found);
}

// Keys go to the windows as they come; nothing is offered to snoop them.
guint AddKeyListener(AtkKeySnoopFunc, gpointer) { return 0; }
void RemoveKeyListener(guint) {}

AtkObject* Root() { return gApplication; }
const gchar* ToolkitName() { return gTree->toolkitName.c_str(); }
const gchar* ToolkitVersion() { return "1"; }

// --- The adapter

class AtkAdapter final : public Adapter {
 public:
  bool Start() {
    auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->add_global_event_listener = AddListener;
    util->remove_global_event_listener = RemoveListener;
    util->add_key_event_listener = AddKeyListener;
    util->remove_key_event_listener = RemoveKeyListener;
    util->get_root = Root;
    util->get_toolkit_name = ToolkitName;
    util->get_toolkit_version = ToolkitVersion;
    gApplication = static_cast<AtkObject*>(g_object_new(ApplicationType(), nullptr));
    atk_object_set_role(gApplication, ATK_ROLE_APPLICATION);
    atk_object_set_name(gApplication, gTree->applicationName.c_str());
    for (Object* window : gTree->windows) Wrap(window);
    // Every ATK call is made on this thread, from the loop.
    context_ = g_main_context_default();
    if (!g_main_context_acquire(context_)) return false;
    // The bus's address is in AT_SPI_BUS_ADDRESS already, so the bridge
    // asks nobody for it (and never waits on the launcher).
    return atk_bridge_adaptor_init(nullptr, nullptr) == 0;
  }

  void Prepare(std::vector<pollfd>& fds, int& timeoutMs) override {
    g_main_context_prepare(context_, &priority_);
    gint timeout = -1;
    gint count = 0;
    while ((count = g_main_context_query(context_, priority_, &timeout, polled_.data(),
                                         static_cast<gint>(polled_.size()))) > static_cast<gint>(polled_.size()))
      polled_.resize(static_cast<std::size_t>(count));
    polled_.resize(static_cast<std::size_t>(count));
    for (const GPollFD& p : polled_) fds.push_back({p.fd, static_cast<short>(p.events), 0});
    if (timeout >= 0 && (timeoutMs < 0 || timeout < timeoutMs)) timeoutMs = timeout;
  }

  void Dispatch(const pollfd* fds, std::size_t count) override {
    for (std::size_t i = 0; i < polled_.size(); ++i)
      polled_[i].revents = i < count ? static_cast<gushort>(fds[i].revents) : 0;
    if (g_main_context_check(context_, priority_, polled_.data(), static_cast<gint>(polled_.size())))
      g_main_context_dispatch(context_);
  }

  void Added(Object& object) override {
    AtkObject* atk = Wrap(&object);
    AtkObject* parent = object.parent() != nullptr ? AtkOf(object.parent()) : gApplication;
    g_signal_emit_by_name(parent, "children-changed::add", NodeIndex(atk), atk);
  }

  void Removing(Object& object) override {
    AtkObject* atk = AtkOf(&object);
    AtkObject* parent = object.parent() != nullptr ? AtkOf(object.parent()) : gApplication;
    g_signal_emit_by_name(parent, "children-changed::remove", NodeIndex(atk), atk);
    reinterpret_cast<Node*>(atk)->object = nullptr;
    object.adapterData = nullptr;
    atk_object_notify_state_change(atk, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(atk);
  }

  void TextChanged(Object& object) override {
    AtkObject* atk = AtkOf(&object);
    if (object.name() != Text(atk_object_get_name(atk))) atk_object_set_name(atk, object.name().c_str());
    if (object.description() != Text(atk_object_get_description(atk)))
      atk_object_set_description(atk, object.description().c_str());
  }

  void StateChanged(Object& object, State state) override {
    AtkObject* atk = AtkOf(&object);
    const gboolean on = object.Has(state) ? TRUE : FALSE;
    switch (state) {
      case State::Showing:
        Showing(&object, on);
        break;
      case State::Active:
        atk_object_notify_state_change(atk, ATK_STATE_ACTIVE, on);
        if (object.parent() == nullptr) g_signal_emit_by_name(atk, on ? "activate" : "deactivate");
        break;
      case State::Focused:
        atk_object_notify_state_change(atk, ATK_STATE_FOCUSED, on);
        // The tracker tells a focus only where it moves: told of none when
        // the focus leaves, it tells the same button again when it comes back.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        atk_focus_tracker_notify(on ? atk : nullptr);
        G_GNUC_END_IGNORE_DEPRECATIONS
        break;
      case State::Pressed:
        atk_object_notify_state_change(atk, ATK_STATE_PRESSED, on);
        break;
    }
  }

  void BoundsChanged(Object& object) override {
    AtkRectangle r = RectangleOf(&object, ATK_XY_SCREEN);
    g_signal_emit_by_name(AtkOf(&object), "bounds-changed", &r);
  }

 private:
  static void Showing(Object* object, gboolean on) {
    if (AtkObject* atk = AtkOf(object)) {
      atk_object_notify_state_change(atk, ATK_STATE_VISIBLE, on);
      atk_object_notify_state_change(atk, ATK_STATE_SHOWING, on);
    }
    for (Object* child : object->children()) Showing(child, on);
  }

  GMainContext* context_ = nullptr;
  gint priority_ = 0;
  std::vector<GPollFD> polled_ = std::vector<GPollFD>(8);
};

}  // namespace

Adapter* accessibility_adapter_entry(int version, Tree& tree) {
  if (version != kAdapterVersion) return nullptr;
  // One for the rest of the process: the bridge keeps what it was given.
  static AtkAdapter adapter;
  static const bool started = [&] {
    gTree = &tree;
    return adapter.Start();
  }();
  return started ? &adapter : nullptr;
}

}  // namespace backend::accessibility
