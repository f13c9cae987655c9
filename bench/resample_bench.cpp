// Resampling a cockpit picture to its preview size: 640x480 -> 320x240 (SVGA) and
// 640x400 -> 300x200 (VGA) with the Mitchell filter, into a destination that is reused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "picture/GraphicTools.h"
#include "picture/Kernels.h"

namespace {

using vantorel::KernelSet;
using vantorel::Picture24;

// The fixed seed gives the same bytes on every call, so the digests of different kernels can be
// compared at equal sizes. Each byte is the low 8 bits of one generator value.
Picture24 Noise(int width, int height) {
  Picture24 picture(width, height);
  std::mt19937 random(42);
  for (size_t q = 0; q < picture.ByteSize(); ++q) picture.Data()[q] = static_cast<uint8_t>(random());
  return picture;
}

void BM_Resample(benchmark::State& state) {
  const auto kernels = static_cast<KernelSet>(state.range(0));
  if (!vantorel::KernelSetAvailable(kernels)) {
    state.SkipWithError("this machine does not run these kernels");
    return;
  }
  const KernelSet previous = vantorel::ActiveKernelSet();
  vantorel::UseKernels(kernels);
  const Picture24 source = Noise(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  Picture24 destination;
  for (auto _ : state) {
    vantorel::ResizeInto(source, destination, static_cast<int32_t>(state.range(3)),
                         static_cast<int32_t>(state.range(4)), vantorel::kMitchellFilterIndex,
                         vantorel::kStretchFiltered);
    benchmark::DoNotOptimize(destination.Data());
    benchmark::ClobberMemory();
  }
  // FNV-1a of the output: every kernel, before and after a change that keeps the bytes, shows the same.
  uint64_t hash = 14695981039346656037ULL;
  for (size_t i = 0; i < destination.ByteSize(); ++i) hash = (hash ^ destination.Data()[i]) * 1099511628211ULL;
  state.SetLabel("out " + std::to_string(hash));
  vantorel::UseKernels(previous);
}

constexpr int64_t kScalar = static_cast<int64_t>(KernelSet::kPlain);
constexpr int64_t kAvx2 = static_cast<int64_t>(KernelSet::kAvx2);
constexpr int64_t kAvx512 = static_cast<int64_t>(KernelSet::kAvx512);

// The order of each Args list is what state.range(0) to state.range(4) read: kernels, source width
// and height, then destination width and height.
BENCHMARK(BM_Resample)
    ->ArgNames({"kernels", "sw", "sh", "dw", "dh"})
    ->Args({kScalar, 640, 480, 320, 240})
    ->Args({kAvx2, 640, 480, 320, 240})
    ->Args({kAvx512, 640, 480, 320, 240})
    ->Args({kScalar, 640, 400, 300, 200})
    ->Args({kAvx2, 640, 400, 300, 200})
    ->Args({kAvx512, 640, 400, 300, 200})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
