/*
 * Loads the accessibility adapter once the session bus reports that assistive technologies are on,
 * and serves both from the backend's loop. Start connects and queues the first questions; from
 * then on Prepare collects what to wait on, and the Dispatch after it feeds the answers to
 * Received, which asks for the accessibility bus's address and ends in Load. Load hands the shared
 * Tree to the adapter and closes the session bus, so that Prepare and Dispatch afterwards serve
 * the adapter alone. One Service holds this state for the process without any locking, so the
 * calls belong on one thread.
 */
#include "platform/linux/accessibility/service.h"

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/linux/accessibility/adapter.h"
#include "platform/linux/accessibility/session_bus.h"
#include "platform/linux/accessibility/tree.h"

namespace backend::accessibility {
namespace {

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

class Service {
 public:
  void Start(FindModule findModule) {
    findModule_ = findModule;
    // Just the exact value 1 turns it off; NO_AT_BRIDGE=0 or an empty value lets it go on.
    // Returning before Connect leaves no socket, so Prepare then adds nothing.
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off != nullptr && std::strcmp(off, "1") == 0) return;
    const auto address = dbus::SessionBusAddress();
    if (!address) return;
    bus_.received = [this](const dbus::Message& message) { Received(message); };
    if (!bus_.Connect(*address)) return;
    // Told when the status changes, and asked how it is now.
    bus_.Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
              {"type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
               "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"});
    // Replies are told apart by the serial they name, so both are kept. They cannot be 0, the
    // fields' value for no call: Connect restarts the count, Hello takes 1 and the match rule 2,
    // which leaves 3 and 4 for these.
    isEnabledCall_ = bus_.Call(kLauncher, kLauncherPath, kProperties, "Get", {kStatus, "IsEnabled"});
    readerCall_ = bus_.Call(kLauncher, kLauncherPath, kProperties, "Get", {kStatus, "ScreenReaderEnabled"});
  }

  std::size_t Prepare(std::vector<pollfd>& fds, int& timeoutMs) {
    const std::size_t before = fds.size();
    // Kept for Dispatch, because handling the bus may close its socket or load the adapter. The
    // two flags say whose entries are in the array; the bus's single one comes first.
    withBus_ = bus_.fd() >= 0;
    if (withBus_) fds.push_back({bus_.fd(), bus_.Events(), 0});
    adapterPrepared_ = adapter_ != nullptr;
    if (adapterPrepared_) adapter_->Prepare(fds, timeoutMs);
    return fds.size() - before;
  }

  void Dispatch(const pollfd* fds, std::size_t count) {
    std::size_t at = 0;
    if (withBus_ && count > 0) {
      bus_.Handle(fds[0].revents);
      at = 1;
    }
    // An adapter loaded by what the bus said just now has added nothing yet.
    if (adapterPrepared_) adapter_->Dispatch(fds + at, count - at);
    adapterPrepared_ = false;
    RunActions();
  }

 private:
  // Takes in one message, then decides afresh whether to ask for the address. An error reply to
  // either Get call matches no branch and leaves its flag false; a later signal can still set it.
  void Received(const dbus::Message& message) {
    if (message.type == dbus::MessageType::MethodReturn && message.replySerial) {
      const std::uint32_t serial = *message.replySerial;
      if (serial == isEnabledCall_) isEnabled_ = dbus::VariantBoolean(message).value_or(false);
      else if (serial == readerCall_) readerEnabled_ = dbus::VariantBoolean(message).value_or(false);
      else if (serial == addressCall_) Load(dbus::StringBody(message));
    } else if (message.type == dbus::MessageType::Error && message.replySerial && *message.replySerial == addressCall_) {
      addressCall_ = 0;  // asked again when the status next changes
      failedOnce_ = true;
    } else if (message.type == dbus::MessageType::Signal && message.path == kLauncherPath &&
               message.interface == kProperties && message.member == "PropertiesChanged") {
      for (const auto& [name, value] : dbus::ChangedBooleans(message, kStatus)) {
        if (name == "IsEnabled") isEnabled_ = value;
        else if (name == "ScreenReaderEnabled") readerEnabled_ = value;
      }
      // Cleared by such a signal whatever it changed, so the test below may ask for the address
      // again in this same call.
      failedOnce_ = false;
    }
    // Enabled: where the accessibility bus is, then the adapter.
    if ((isEnabled_ || readerEnabled_) && adapter_ == nullptr && addressCall_ == 0 && !givenUp_ && !failedOnce_)
      addressCall_ = bus_.Call(kLauncher, kLauncherPath, kLauncher, "GetAddress");
  }

  void Load(const std::optional<std::string>& address) {
    // Treated as an error reply is: nothing is asked again until the next status signal.
    if (!address || address->empty()) {
      addressCall_ = 0;
      failedOnce_ = true;
      return;
    }
    // The bridge takes the address from here instead of asking the
    // launcher, which it would wait for.
    setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
    std::string failure;
    const auto entry = reinterpret_cast<AdapterEntry>(findModule_("accessibility", kAdapterEntry, failure));
    Tree& tree = TheTree();
    // The adapter is given the tree as it stands. Added is called just for objects made after the
    // observer is set below.
    if (entry != nullptr) adapter_ = entry(kAdapterVersion, tree);
    if (adapter_ == nullptr) {
      if (entry != nullptr) failure = "the accessibility bus cannot be reached, or the module is of another build";
      // Said as the program's other messages are, under the command's name.
      std::fprintf(stderr, "%s: no screen reader support: %s\n", program_invocation_short_name, failure.c_str());
      givenUp_ = true;
      bus_.Close();
      return;
    }
    tree.observer = adapter_;
    // Loaded for the rest of the process: the status need not be followed.
    bus_.Close();
  }

  static void RunActions() {
    Tree& tree = TheTree();
    while (!tree.actionsAsked.empty()) {
      Object* object = tree.actionsAsked.front();
      // Taken off before its action runs: an action may destroy other queued objects, whose
      // destructors erase them from this list, or queue more, so the loop looks at the front anew
      // each time.
      tree.actionsAsked.erase(tree.actionsAsked.begin());
      if (object->action) object->action();
    }
  }

  FindModule findModule_ = nullptr;
  dbus::SessionBus bus_;
  std::uint32_t isEnabledCall_ = 0, readerCall_ = 0, addressCall_ = 0;
  bool isEnabled_ = false, readerEnabled_ = false;
  bool withBus_ = false, adapterPrepared_ = false;
  bool failedOnce_ = false;  // the launcher gave no address: wait for the status to change
  bool givenUp_ = false;    // the adapter cannot be had
  // Set by Load and not deleted here; tree.observer points to the same object.
  Adapter* adapter_ = nullptr;
};

Service gService;

}  // namespace

void Start(const std::string& programName, const std::string& toolkitName, FindModule findModule) {
  Tree& tree = TheTree();
  // The names are in the tree before anything can load the adapter, which is handed that tree.
  tree.applicationName = programName;
  tree.toolkitName = toolkitName;
  gService.Start(findModule);
}

std::size_t Prepare(std::vector<pollfd>& fds, int& timeoutMs) { return gService.Prepare(fds, timeoutMs); }

void Dispatch(const pollfd* fds, std::size_t count) { gService.Dispatch(fds, count); }

}  // namespace backend::accessibility
