// parabola-frames: prints or renders frames of the figure.
//
//   parabola-frames A P              the frame's pixel writes, one "X Y COLOR"
//                                    line each, in drawing order
//   parabola-frames --png FILE A P   a PNG of the designed client area with
//                                    the frame drawn on the background
//   parabola-frames --gif FILE [--from K] [--ticks N]
//                                    the animation as the client area shows
//                                    it after ticks K+1 ... K+N (0 and 360:
//                                    one full turn), 100 ms a frame, looping
//   parabola-frames --version
//
// A is the rotation angle and P the bend phase, in whole degrees. COLOR is the
// decimal colour value (255 red, 32768 green). The listing format is stable.
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "figure/animation.h"
#include "figure/raster.h"
#include "shell/designed_size.h"
#include "tools/parabola-frames/arguments.h"
#include "tools/parabola-frames/gif_file.h"
#include "tools/parabola-frames/png_file.h"
#include "version.h"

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

int Printed() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return OutputFailure("cannot write to standard output");
  return 0;
}

int Run(const FrameRequest& request) {
  if (!request.pngPath) {
    for (const PixelWrite& w : MakeFrame(request.rotationAngle, request.bendPhase)) {
      std::printf("%d %d %u\n", w.x, w.y, w.color);
    }
    return Printed();
  }
  Raster clientArea(kDesignedClientWidth, kDesignedClientHeight, kDefaultButtonFace);
  Draw(AnimationState{request.rotationAngle, request.bendPhase}, clientArea);
  if (const auto error = SavePng(clientArea, *request.pngPath)) return OutputFailure(*error);
  return 0;
}

int Run(const AnimationRequest& request) {
  if (const auto error = SaveAnimationGif(request.from, request.ticks, request.gifPath)) return OutputFailure(*error);
  return 0;
}

int Run(const VersionRequest&) {
  std::printf("parabola-frames %s\n", kParabolaVersion);
  return Printed();
}

int Run(const HelpRequest&) {
  std::printf("%s\n", kUsage);
  return Printed();
}

int Run(const UsageError& error) { return UsageFailure(error.message); }

}  // namespace

int main(int argc, char** argv) {
  // Whatever goes wrong ends the tool with a message and the output's exit
  // code; the file being written is gone by then.
  try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return std::visit([](const auto& request) { return Run(request); }, ParseArguments(args));
  } catch (const std::bad_alloc&) {
    return OutputFailure("out of memory");
  } catch (const std::exception& error) {
    return OutputFailure(error.what());
  }
}
