// The PCX reader on arbitrary bytes: a bitmap of the header's size, or a status and none. Each
// input is read under every kernel set the processor has, and every set must give the plain
// kernels' status, bitmap and pixels. A file that reads is also made into a preview at half its
// size (8-bit pictures then reach the resampler as palette indices), with the same rule.
#include <cstdint>
#include <optional>

#include "picture/Bitmap.h"
#include "picture/Kernels.h"
#include "picture/PCX.h"
#include "picture/PreviewPicture.h"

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

struct Preview {
  PcxStatus status;
  Picture24 picture;

  bool operator==(const Preview&) const = default;
};

Preview PreviewAtHalf(const uint8_t* data, size_t size, int32_t width, int32_t height) {
  PcxPalette palette;
  Preview preview{PcxStatus::kSuccess, {}};
  preview.status = MakePreviewPicture(palette, {data, size}, width / 2, height / 2, preview.picture).status;
  return preview;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const KernelSet previous = ActiveKernelSet();
  UseKernels(KernelSet::kPlain);
  const Read plain = ReadPcx(data, size);
  const int32_t width = plain.picture.Width(), height = plain.picture.Height();
  // Small enough for a fuzzer's pace.
  const bool previews = plain.bitmap && width >= 2 && height >= 2 && int64_t{width} * height <= (int64_t{1} << 20);
  const Preview plainPreview = previews ? PreviewAtHalf(data, size, width, height) : Preview{};
  for (KernelSet set : kKernelSets) {
    if (set == KernelSet::kPlain || !KernelSetAvailable(set)) continue;
    UseKernels(set);
    if (!(ReadPcx(data, size) == plain)) __builtin_trap();
    if (previews && !(PreviewAtHalf(data, size, width, height) == plainPreview)) __builtin_trap();
  }
  UseKernels(previous);
  return 0;
}
