#include "platform/linux/accessibility/service.h"

#include <errno.h>  // program_invocation_short_name

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/accessibility/adapter.h"
#include "platform/linux/accessibility/session_bus.h"
#include "platform/linux/accessibility/tree.h"
#include "platform/posix/long_call.h"

namespace backend::accessibility {
namespace {

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// How long the accessibility bus is given to answer.
constexpr int kProbeMs = 5000;

// The steady clock, in milliseconds.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
    withBus_ = bus_.fd() >= 0;
    if (withBus_) fds.push_back({bus_.fd(), bus_.Events(), 0});
    withProbe_ = probe_.fd() >= 0;
    if (withProbe_) {
      fds.push_back({probe_.fd(), probe_.Events(), 0});
      const int leftMs = static_cast<int>(std::clamp<std::int64_t>(probeDeadlineMs_ - NowMs(), 0, kProbeMs));
      if (timeoutMs < 0 || leftMs < timeoutMs) timeoutMs = leftMs;
    }
    adapterPrepared_ = adapter_ != nullptr;
    if (adapterPrepared_) adapter_->Prepare(fds, timeoutMs);
    return fds.size() - before;
  }

  void Dispatch(const pollfd* fds, std::size_t count) {
    std::size_t at = 0;
    if (withBus_ && count > at) bus_.Handle(fds[at++].revents);
    if (withProbe_ && count > at) {
      probe_.Handle(fds[at++].revents);
      if (probeAnswered_) Load();
      else if (probe_.fd() >= 0 && NowMs() >= probeDeadlineMs_) ProbeFailed("does not answer");
    }
    // An adapter loaded by what the bus said just now has added nothing yet.
    if (adapterPrepared_) adapter_->Dispatch(fds + at, count - at);
    adapterPrepared_ = false;
    RunActions();
  }

 private:
  void Received(const dbus::Message& message) {
    if (message.type == dbus::MessageType::MethodReturn && message.replySerial) {
      const std::uint32_t serial = *message.replySerial;
      // Only a call that was made and is still awaited is answered: 0 is
      // no call's serial.
      if (serial == 0) return;
      if (serial == isEnabledCall_) isEnabled_ = dbus::VariantBoolean(message).value_or(false);
      else if (serial == readerCall_) readerEnabled_ = dbus::VariantBoolean(message).value_or(false);
      else if (serial == addressCall_) Probe(dbus::StringBody(message));
    } else if (message.type == dbus::MessageType::Error && message.replySerial && addressCall_ != 0 &&
               *message.replySerial == addressCall_) {
      addressCall_ = 0;  // asked again when the status next changes
      failedOnce_ = true;
    } else if (message.type == dbus::MessageType::Signal && message.path == kLauncherPath &&
               message.interface == kProperties && message.member == "PropertiesChanged") {
      for (const auto& [name, value] : dbus::ChangedBooleans(message, kStatus)) {
        if (name == "IsEnabled") isEnabled_ = value;
        else if (name == "ScreenReaderEnabled") readerEnabled_ = value;
      }
      failedOnce_ = false;
    }
    // Enabled: where the accessibility bus is, then the adapter.
    if ((isEnabled_ || readerEnabled_) && adapter_ == nullptr && addressCall_ == 0 && !givenUp_ && !failedOnce_ &&
        probe_.fd() < 0)
      addressCall_ = bus_.Call(kLauncher, kLauncherPath, kLauncher, "GetAddress");
  }

  // Before the bridge is loaded, which waits on the accessibility bus
  // without bound, the bus is asked here, through the loop, whether it
  // answers at all: connected, authenticated and its Hello answered within
  // kProbeMs. One that does not is said once, and asked again only when the
  // status next changes.
  void Probe(const std::optional<std::string>& address) {
    addressCall_ = 0;
    if (!address || address->empty()) {
      failedOnce_ = true;
      return;
    }
    address_ = *address;
    probe_.received = [this](const dbus::Message& message) {
      if (message.type == dbus::MessageType::MethodReturn && message.replySerial && *message.replySerial == helloCall_)
        probeAnswered_ = true;
    };
    probe_.closed = [this] { ProbeFailed("it cannot be reached"); };
    if (!probe_.Connect(address_)) return ProbeFailed("it cannot be reached");
    helloCall_ = 1;  // Connect's Hello is the connection's first call
    probeAnswered_ = false;
    probeDeadlineMs_ = NowMs() + kProbeMs;
  }

  void ProbeFailed(const char* why) {
    probe_.Close();
    failedOnce_ = true;
    if (saidProbe_) return;
    saidProbe_ = true;
    std::fprintf(stderr, "%s: no screen reader support for now: the accessibility bus %s %s\n",
                 program_invocation_short_name, address_.c_str(), why);
  }

  void Load() {
    probe_.Close();
    // The bridge takes the address from here instead of asking the
    // launcher, which it would wait for. Once it has started, the
    // environment is as it was: the bridge connects again by itself when
    // the session's launcher comes back after the bus went, and it must
    // then ask for the new bus, not call the old one (libatk-bridge 2.62,
    // failing to, sends its events on no connection, and libdbus ends the
    // process).
    const char* given = std::getenv("AT_SPI_BUS_ADDRESS");
    const std::optional<std::string> before = given != nullptr ? std::optional<std::string>(given) : std::nullopt;
    setenv("AT_SPI_BUS_ADDRESS", address_.c_str(), 1);
    // Screen readers reach the program through the accessibility bus only,
    // not also through a socket of the bridge's own: once the bus has gone,
    // libatk-bridge 2.62 answers a call on that socket with a reference to
    // no bus, and libdbus ends the process. Left set: the bridge reads it
    // whenever a screen reader asks for the socket. A user's own setting
    // stands.
    setenv("ATSPI_DISABLE_P2P", "1", 0);
    std::string failure;
    const auto entry = reinterpret_cast<AdapterEntry>(findModule_("accessibility", kAdapterEntry, failure));
    Tree& tree = TheTree();
    // The bridge's start still waits on the bus: the session's end is kept
    // meanwhile.
    if (entry != nullptr)
      platform_posix::LongCall("the accessibility bus", [&] { adapter_ = entry(kAdapterVersion, tree); });
    if (before) setenv("AT_SPI_BUS_ADDRESS", before->c_str(), 1);
    else unsetenv("AT_SPI_BUS_ADDRESS");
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
  bool withBus_ = false, withProbe_ = false, adapterPrepared_ = false;
  // The accessibility bus, asked before the adapter is loaded.
  dbus::SessionBus probe_;
  std::string address_;
  std::uint32_t helloCall_ = 0;
  bool probeAnswered_ = false, saidProbe_ = false;
  std::int64_t probeDeadlineMs_ = 0;  // on NowMs's clock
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
