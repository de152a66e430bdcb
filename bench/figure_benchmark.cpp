// How long one frame takes to compute, and one draw into an in-memory window.
#include <benchmark/benchmark.h>

#include "figure/animation.h"
#include "figure/raster.h"
#include "shell/designed_size.h"

namespace {

// Frames of the running animation: the angle one degree on each time, the
// phase five.
void BM_ComputeFrame(benchmark::State& state) {
  Frame frame;
  std::int32_t angle = 0, phase = 0;
  for (auto _ : state) {
    ComputeFrame(angle, phase, frame);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    angle = WrappingAdd(angle, 1);
    phase = WrappingAdd(phase, 5);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeFrame);

// A whole tick: advance, erase the designed client area, compute and write
// the frame.
void BM_TickIntoRaster(benchmark::State& state) {
  AnimationState animation;
  Raster window(kDesignedClientWidth, kDesignedClientHeight, kDefaultButtonFace);
  for (auto _ : state) {
    Tick(animation, window);
    benchmark::DoNotOptimize(window.At(200, 200));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickIntoRaster);

}  // namespace

BENCHMARK_MAIN();
