// The resampler on arbitrary small pictures, sizes, filters and methods: every read stays inside
// the source picture (the sanitizers watch) and the result has the size asked for.
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "picture/Bitmap.h"
#include "picture/GraphicTools.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // The first six bytes choose the shape of the work; the rest are pixels.
  const int32_t sw = data[0] % 48;  // 0 is allowed: it must be refused, not crash
  const int32_t sh = data[1] % 48;
  const int32_t dw = static_cast<int8_t>(data[2]) % 64;  // negative: follow the aspect ratio
  const int32_t dh = static_cast<int8_t>(data[3]) % 64;
  const int32_t filter = 1 + data[4] % 6;
  const int32_t method = data[5] % 3;  // 2: no resampling
  const bool scalar = (data[5] / 3) % 2 == 1;
  data += 6;
  size -= 6;

  Picture24 picture(sw, sh);
  for (size_t i = 0; i < picture.ByteSize(); ++i) picture.Data()[i] = size ? data[i % size] : 0;
  UseResampleKernels(scalar ? ResampleKernels::kScalar : ResampleKernels::kAuto);
  try {
    Picture24* result = ResizeBitmap(picture, dw, dh, filter, method);
    if (result != nullptr && dw >= 0 && dh >= 0 && (result->Width() != dw || result->Height() != dh)) {
      __builtin_trap();
    }
  } catch (const std::domain_error&) {
  }
  return 0;
}
