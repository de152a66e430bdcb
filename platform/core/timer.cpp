/*
 * Runs a handler periodically through a backend timer. The three setters store their value and go
 * through UpdateTimer, which stops the peer and starts it again only when all conditions hold.
 */
#include "platform/core/timer.h"

#include "platform/backend.h"
#include "platform/core/exceptions.h"

TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner), peer_(backend::System().CreateTimerPeer([this] { Dispatch([this] { Tick(); }); })) {
  if (!peer_) throw EOutOfResources("Not enough timers available");
}

TTimer::~TTimer() { peer_->Stop(); }

void TTimer::SetInterval(unsigned milliseconds) {
  interval_ = milliseconds;
  UpdateTimer();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  peer_->Stop();
  // A new timer is enabled at 1000 ms but has no handler, so nothing starts until SetOnTimer.
  if (enabled_ && interval_ != 0 && onTimer_ && !peer_->Start(interval_)) {
    throw EOutOfResources("Not enough timers available");
  }
}

void TTimer::Tick() {
  if (onTimer_) onTimer_(this);
}

bool TTimer::SetProperty(const std::string& name, const PropertyValue& value) {
  if (name == "Interval") {
    const std::int32_t interval = value.AsInteger();
    // Checked before the cast, which would turn -1 into 4294967295.
    if (interval < 0) throw Exception("the interval cannot be negative");
    SetInterval(static_cast<unsigned>(interval));
  } else if (name == "Enabled") {
    SetEnabled(value.AsBoolean());
  } else if (name == "OnTimer") {
    SetOnTimer(HandlerNamedBy(value));
  } else {
    return false;
  }
  return true;
}
