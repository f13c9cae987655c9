// The picture steps of a cockpit load: PCX bytes -> bitmap -> 24-bit picture -> the preview
// size with the Mitchell filter.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/PCX.h"

namespace vantorel {

inline constexpr int32_t kPreviewFilter = 6;  // MitchellFilter
inline constexpr int32_t kPreviewMethod = 1;  // StretchFiltered

// Decodes a whole PCX file, with its colours by way of `palette`, and resamples it to width x
// height into `out` (whose storage is reused). Returns the reader's status and reason; `out` is
// written only on success. The picture
// is never held whole: decoded lines go through the palette straight into the resampler, so
// cost and memory grow with the width and the filter's reach, not with width x height; the
// bytes are those of LoadBitmap, ToPicture24 and ResizeInto one after the other.
PcxResult MakePreviewPicture(PcxPalette& palette, std::span<const uint8_t> pcx, int32_t width, int32_t height,
                             Picture24& out);

// A cockpit picture's PCX file with the colours it was decoded with, kept so that its preview can
// be recomputed at another size, with the same steps and filter as MakePreviewPicture. Copies
// share the file's bytes.
class PreviewSource {
 public:
  PreviewSource() = default;
  // `palette` as the decode of `pcx` left it.
  PreviewSource(std::vector<uint8_t> pcx, const PcxPalette& palette);
  bool Empty() const { return pcx_ == nullptr || pcx_->empty(); }
  // MakePreviewPicture of the file at width x height, with a copy of the colours; the same bytes
  // each time.
  PcxResult Make(int32_t width, int32_t height, Picture24& out) const;

 private:
  std::shared_ptr<const std::vector<uint8_t>> pcx_;
  PcxPalette palette_;
};

}  // namespace vantorel

namespace vantorel {

// The plain stretch of a picture box: every target pixel takes the source pixel it falls on,
// column x from source column x * sourceWidth / width (rounded down), rows alike.
void StretchPlain(const Picture24& source, int32_t width, int32_t height, Picture24& out);

// A one-pixel outline around the rectangle at (left, top) of the given size, as a rectangle
// shape draws it: the columns left and left + width - 1, the rows top and top + height - 1.
// Whatever lies outside the picture is cut off. Colour in red, green, blue.
struct Rgb {
  uint8_t red, green, blue;
};
inline constexpr Rgb kMarkerColour{255, 255, 0};
void DrawOutline(Picture24& picture, int left, int top, int width, int height, Rgb colour);

}  // namespace vantorel
