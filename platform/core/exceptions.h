// The errors the component layer raises. Each names its class, which error
// reports show beside the message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// The return address of the function it stands in.
#if defined(__wasm__)
#define PLATFORM_CALLER_ADDRESS() nullptr
#else
#define PLATFORM_CALLER_ADDRESS() __builtin_return_address(0)
#endif

class Exception : public std::runtime_error {
 public:
  // Remembers where it was raised: the code that constructs it. WebAssembly
  // code has no addresses a program can read; there it is null.
  [[gnu::noinline]] explicit Exception(const std::string& message)
      : std::runtime_error(message), address_(PLATFORM_CALLER_ADDRESS()) {}
  virtual std::string_view ClassName() const { return "Exception"; }
  const void* Address() const { return address_; }

 private:
  const void* address_;
};

// A form layout that cannot be applied.
class EReadError : public Exception {
 public:
  using Exception::Exception;
  std::string_view ClassName() const override { return "EReadError"; }
};

// The window system refused a resource, such as a timer.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
  std::string_view ClassName() const override { return "EOutOfResources"; }
};

// A named resource that the executable does not contain.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
  std::string_view ClassName() const override { return "EResNotFound"; }
};

// The class name to report for any error escaping a handler or start-up.
inline std::string_view ErrorClassName(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->ClassName();
  return "Exception";
}
