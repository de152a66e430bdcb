// The form layout, as the program reads it: the whole program started on the
// headless system with the input as its layout. A layout it cannot take must
// end as an error box and exit code 1, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/headless/headless.h"
#include "shell/headless_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  headless::Reset();
  headless::Settings().resources["TFORM1"] = std::string(reinterpret_cast<const char*>(data), size);
  const int code = headless::RunParabola();
  // Taken, the program runs until the loop is empty and ends with 0;
  // refused, with 1 and one error box.
  if (code != 0 && (code != 1 || headless::ErrorBoxes().size() != 1)) std::abort();
  headless::Reset();
  return 0;
}
