// parabola-frames: prints or renders one frame of the figure.
//
//   parabola-frames A P              the frame's pixel writes, one "X Y COLOR"
//                                    line each, in drawing order
//   parabola-frames --png FILE A P   a PNG of the 442 x 384 client area with
//                                    the frame drawn on the background
//
// A is the rotation angle and P the bend phase, in whole degrees. COLOR is the
// decimal colour value (255 red, 32768 green). The listing format is stable.
#include <cstdio>
#include <string_view>
#include <vector>

#include "figure/animation.h"
#include "figure/raster.h"
#include "tools/parabola-frames/arguments.h"
#include "tools/parabola-frames/png_file.h"

namespace {

constexpr int kUsageExit = 2;
constexpr int kOutputExit = 1;

int UsageFailure(const std::string& message) {
  std::fprintf(stderr, "parabola-frames: %s\n%s\n", message.c_str(), kUsage);
  return kUsageExit;
}

int OutputFailure(const std::string& message) {
  std::fprintf(stderr, "parabola-frames: %s\n", message.c_str());
  return kOutputExit;
}

int PrintWrites(const Frame& frame) {
  for (const PixelWrite& w : frame) std::printf("%d %d %u\n", w.x, w.y, w.color);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return OutputFailure("cannot write to standard output");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = ParseArguments(args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) return UsageFailure(error->message);
  const auto& request = std::get<FrameRequest>(parsed);

  AnimationState state{request.rotationAngle, request.bendPhase};
  if (!request.pngPath) return PrintWrites(MakeFrame(state.RotationAngle, state.BendPhase));

  Raster clientArea(kDesignedClientWidth, kDesignedClientHeight, kDefaultButtonFace);
  Draw(state, clientArea);
  if (const auto error = SavePng(clientArea, *request.pngPath)) {
    return OutputFailure(*error);
  }
  return 0;
}
