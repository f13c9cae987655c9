#include "picture/Thumbnail.h"

#include <algorithm>
#include <utility>

#include "picture/PreviewPicture.h"

namespace vantorel {

PictureSize FitThumbnail(int32_t width, int32_t height, int32_t size) {
  if (width <= size && height <= size) return {width, height};
  // The other side: side * size / longer, rounded half up.
  auto other = [size](int64_t side, int64_t longer) {
    return static_cast<int32_t>(std::max<int64_t>(1, (2 * side * size + longer) / (2 * longer)));
  };
  if (width >= height) return {size, other(height, width)};
  return {other(width, height), size};
}

PcxResult MakeThumbnailPicture(PcxPalette& palette, std::span<const uint8_t> pcx, int32_t size, Picture24& out) {
  TPCX reader(palette);
  if (PcxResult opened = reader.OpenRows(pcx); !opened) return opened;
  const PictureSize fitted = FitThumbnail(reader.Width(), reader.Height(), size);
  if (fitted.width != reader.Width() || fitted.height != reader.Height()) {
    return MakePreviewPicture(palette, pcx, fitted.width, fitted.height, out);
  }
  // A picture that fits is shown as it is: a filter at the same size would only blur it.
  Picture24 picture(fitted.width, fitted.height);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    if (PcxResult read = reader.ReadRow(picture.Row(y)); !read) return read;
  }
  if (PcxResult finished = reader.FinishRows(); !finished) return finished;
  out = std::move(picture);
  return {};
}

}  // namespace vantorel
