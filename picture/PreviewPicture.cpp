#include "picture/PreviewPicture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "picture/GraphicTools.h"

namespace vantorel {

PcxOutcome MakePreviewPicture(std::span<const uint8_t> pcx, int32_t width, int32_t height, Picture24& out) {
  thread_local Bitmap bitmap;
  thread_local Picture24 full;
  TPCX reader;
  if (!reader.LoadBitmap(pcx, bitmap)) return reader.Outcome();
  if (!ToPicture24(bitmap, full)) {
    return {PcxStatus::kUnsupported, "a bitmap of " + std::to_string(bitmap.BitCount()) + " bits per pixel"};
  }
  ResizeInto(full, out, width, height, kPreviewFilter, kPreviewMethod);
  return {};
}

}  // namespace vantorel

namespace vantorel {

void StretchPlain(const Picture24& source, int32_t width, int32_t height, Picture24& out) {
  out.Resize(width, height);
  if (out.Empty()) return;
  if (source.Empty()) {
    std::fill(out.Data(), out.Data() + out.ByteSize(), uint8_t{0});
    return;
  }
  std::vector<int32_t> columns(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    columns[static_cast<size_t>(x)] = static_cast<int32_t>(int64_t{x} * source.Width() / width) * 3;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = source.Row(static_cast<int32_t>(int64_t{y} * source.Height() / height));
    uint8_t* to = out.Row(y);
    for (int32_t x = 0; x < width; ++x, to += 3) {
      const uint8_t* p = from + columns[static_cast<size_t>(x)];
      to[0] = p[0];
      to[1] = p[1];
      to[2] = p[2];
    }
  }
}

void DrawOutline(Picture24& picture, int left, int top, int width, int height, Rgb colour) {
  if (width <= 0 || height <= 0) return;
  const int64_t right = int64_t{left} + width - 1, bottom = int64_t{top} + height - 1;
  auto plot = [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height()) return;
    uint8_t* p = picture.Row(static_cast<int32_t>(y)) + x * 3;
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
  };
  const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, picture.Width() - 1);
  for (int64_t x = x0; x <= x1; ++x) {
    plot(x, top);
    plot(x, bottom);
  }
  const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom, picture.Height() - 1);
  for (int64_t y = y0; y <= y1; ++y) {
    plot(left, y);
    plot(right, y);
  }
}

}  // namespace vantorel
