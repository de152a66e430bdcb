// The base of every component: ownership and properties set from a layout.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/form_layout.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler; the sender is the component the event came from.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner) : owner_(AOwner) {}
  ~TComponent() override { DestroyComponents(); }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string Name;
  TComponent* Owner() const { return owner_; }

  // Creates a component owned by this one. If its construction throws,
  // nothing is kept.
  template <class T, class... Args>
  T* CreateComponent(Args&&... args) {
    auto component = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* raw = component.get();
    components_.push_back(std::move(component));
    return raw;
  }

  // Sets a property read from a form layout. Returns false if the component
  // has no property of that name; throws Exception for a value it cannot take.
  virtual bool SetProperty(const std::string& /*name*/, const PropertyValue& /*value*/) { return false; }

  // Called once the whole layout has been applied.
  virtual void Loaded() {}

  // Runs an event's handler as the application this component belongs to
  // (its owners' owner) has events handled: there, an error the handler
  // raises is reported and the program goes on. With no application above,
  // the handler just runs.
  virtual void Dispatch(const std::function<void()>& handler) {
    if (owner_ != nullptr) {
      owner_->Dispatch(handler);
    } else {
      handler();
    }
  }

  // The handler a form layout names, such as "Button1Click"; empty if there
  // is none. Forms publish their handlers; components ask their owner.
  virtual TNotifyEvent FindMethod(std::string_view name) const {
    return owner_ != nullptr ? owner_->FindMethod(name) : TNotifyEvent{};
  }

 protected:
  // Destroys the owned components, the latest created first. A component
  // whose own parts the owned ones depend on calls this before releasing them.
  void DestroyComponents() {
    while (!components_.empty()) components_.pop_back();
  }

  // The handler an event property's value names; throws if there is none.
  TNotifyEvent HandlerNamedBy(const PropertyValue& value) const {
    const std::string& name = value.AsIdentifier();
    TNotifyEvent handler = FindMethod(name);
    if (!handler) throw Exception("the form publishes no handler '" + name + "'");
    return handler;
  }

 private:
  TComponent* owner_;
  std::vector<std::unique_ptr<TComponent>> components_;
};
