#include "picture/PreviewPicture.h"

#include "picture/GraphicTools.h"

namespace vantorel {

PcxStatus MakePreviewPicture(std::span<const uint8_t> pcx, int32_t width, int32_t height, Picture24& out) {
  thread_local Bitmap bitmap;
  thread_local Picture24 full;
  TPCX reader;
  if (!reader.LoadBitmap(pcx, bitmap)) return reader.Status();
  if (!ToPicture24(bitmap, full)) return PcxStatus::kUnsupported;
  ResizeInto(full, out, width, height, kPreviewFilter, kPreviewMethod);
  return PcxStatus::kSuccess;
}

}  // namespace vantorel
