// The resampler on arbitrary small pictures, sizes, filters and methods: every read stays inside
// the source picture (the sanitizers watch) and the result has the size asked for. Each input runs
// under every kernel set the processor has, and every set must give the plain kernels' bytes.
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "picture/Bitmap.h"
#include "picture/GraphicTools.h"
#include "picture/Kernels.h"

using namespace vantorel;

namespace {

// The resized picture, or nothing when the resampler refuses the source.
std::optional<Picture24> Resize(const Picture24& source, int32_t dw, int32_t dh, int32_t filter, int32_t method) {
  Picture24 picture = source;
  try {
    Picture24* result = ResizeBitmap(picture, dw, dh, filter, method);
    if (result != nullptr && dw >= 0 && dh >= 0 && (result->Width() != dw || result->Height() != dh)) {
      __builtin_trap();
    }
  } catch (const std::domain_error&) {
    return std::nullopt;
  }
  return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // The first six bytes choose the shape of the work; the rest are pixels.
  const int32_t sw = data[0] % 48;  // 0 is allowed: it must be refused, not crash
  const int32_t sh = data[1] % 48;
  const int32_t dw = static_cast<int8_t>(data[2]) % 64;  // negative: follow the aspect ratio
  const int32_t dh = static_cast<int8_t>(data[3]) % 64;
  const int32_t filter = 1 + data[4] % 6;
  const int32_t method = data[5] % 3;  // 2: no resampling
  data += 6;
  size -= 6;

  Picture24 picture(sw, sh);
  for (size_t i = 0; i < picture.ByteSize(); ++i) picture.Data()[i] = size ? data[i % size] : 0;
  const KernelSet previous = ActiveKernelSet();
  UseKernels(KernelSet::kPlain);
  const std::optional<Picture24> plain = Resize(picture, dw, dh, filter, method);
  for (KernelSet set : kKernelSets) {
    if (set == KernelSet::kPlain || !KernelSetAvailable(set)) continue;
    UseKernels(set);
    if (Resize(picture, dw, dh, filter, method) != plain) __builtin_trap();
  }
  UseKernels(previous);
  return 0;
}
