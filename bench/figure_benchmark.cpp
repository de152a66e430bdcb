// How long one frame takes to compute, and one draw into an in-memory window.
#include <benchmark/benchmark.h>

#include "figure/animation.h"
#include "figure/raster.h"

namespace {

// Frames of the running animation, states (k, 5k).
void BM_ComputeFrame(benchmark::State& state) {
  Frame frame;
  std::int32_t k = 0;
  for (auto _ : state) {
    ComputeFrame(k, WrappingAdd(k, WrappingAdd(k, WrappingAdd(k, WrappingAdd(k, k)))), frame);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    k = WrappingAdd(k, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeFrame);

// A whole tick: advance, erase the 442 x 384 area, compute and write the frame.
void BM_TickIntoRaster(benchmark::State& state) {
  AnimationState animation;
  Raster window(442, 384, kDefaultButtonFace);
  for (auto _ : state) {
    Tick(animation, window);
    benchmark::DoNotOptimize(window.At(200, 200));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickIntoRaster);

}  // namespace

BENCHMARK_MAIN();
