// TTimer: calls OnTimer every Interval milliseconds while enabled.
#pragma once

#include <memory>

#include "platform/core/components.h"

namespace backend {
class TimerPeer;
}  // namespace backend

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  unsigned Interval() const { return interval_; }
  bool Enabled() const { return enabled_; }
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  // Each change ends the running system timer and starts it anew if the timer
  // is enabled with a non-zero interval and a handler. Throws EOutOfResources
  // if the system has no timer to give.
  void SetInterval(unsigned milliseconds);
  void SetEnabled(bool enabled);
  void SetOnTimer(TNotifyEvent handler);

  bool SetProperty(const std::string& name, const PropertyValue& value) override;

 private:
  void UpdateTimer();
  void Tick();

  unsigned interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent onTimer_;
  std::unique_ptr<backend::TimerPeer> peer_;
};
