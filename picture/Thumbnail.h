// Thumbnails of pictures, as file managers show them: the picture fitted into a square of a
// given size, its aspect ratio kept, shrunk with the preview's Mitchell filter and never enlarged.
#pragma once

#include <cstdint>
#include <span>

#include "picture/Bitmap.h"
#include "picture/PCX.h"

namespace vantorel {

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The size a width x height picture takes in a thumbnail of `size` pixels (size > 0): the longer
// side becomes `size`, the other follows by the aspect ratio, rounded to the nearest pixel and at
// least 1. A picture that already fits keeps its own size.
PictureSize FitThumbnail(int32_t width, int32_t height, int32_t size);

// Decodes a whole PCX file, its colours by way of `palette`, into its thumbnail of `size` pixels
// in `out`: resampled as the preview is when it shrinks, the decoded pixels as they are when the
// picture fits already. Returns the reader's status and reason; `out` is written only on success.
PcxResult MakeThumbnailPicture(PcxPalette& palette, std::span<const uint8_t> pcx, int32_t size, Picture24& out);

}  // namespace vantorel
