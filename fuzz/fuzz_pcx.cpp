// The PCX reader on arbitrary bytes: a bitmap of the header's size, or a status and none. Each
// input is read under every kernel set the processor has, and every set must give the plain
// kernels' status, bitmap and pixels.
#include <cstdint>
#include <optional>

#include "picture/Bitmap.h"
#include "picture/Kernels.h"
#include "picture/PCX.h"

using namespace vantorel;

namespace {

struct Read {
  PcxStatus status;
  std::optional<Bitmap> bitmap;
  Picture24 picture;

  bool operator==(const Read&) const = default;
};

// One read with a palette of its own, so that every kernel set starts from the same colours.
Read ReadPcx(const uint8_t* data, size_t size) {
  PcxPalette palette;
  TPCX reader(palette);
  Bitmap bitmap;
  Read read{PcxStatus::kSuccess, std::nullopt, {}};
  const PcxResult result = reader.LoadBitmap({data, size}, bitmap);
  if (result) {
    if (!result.reason.empty()) __builtin_trap();
    if (!ToPicture24(bitmap, read.picture)) __builtin_trap();
    if (read.picture.Width() != reader.Width() || read.picture.Height() != reader.Height()) __builtin_trap();
    read.bitmap = std::move(bitmap);
  } else if (result.reason.empty()) {
    __builtin_trap();
  }
  read.status = result.status;
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const KernelSet previous = ActiveKernelSet();
  UseKernels(KernelSet::kPlain);
  const Read plain = ReadPcx(data, size);
  for (KernelSet set : kKernelSets) {
    if (set == KernelSet::kPlain || !KernelSetAvailable(set)) continue;
    UseKernels(set);
    if (!(ReadPcx(data, size) == plain)) __builtin_trap();
  }
  UseKernels(previous);
  return 0;
}
