// The picture steps of a cockpit load: PCX bytes -> bitmap -> 24-bit picture -> the preview
// size with the Mitchell filter.
#pragma once

#include <cstdint>
#include <span>

#include "picture/Bitmap.h"
#include "picture/PCX.h"

namespace vantorel {

inline constexpr int32_t kPreviewFilter = 6;  // MitchellFilter
inline constexpr int32_t kPreviewMethod = 1;  // StretchFiltered

// Decodes a whole PCX file and resamples it to width x height into `out` (whose storage is
// reused). Returns the reader's status; `out` is written only on success. The decoder's and the
// converter's working pictures are kept per thread, so repeated calls touch no fresh memory.
PcxStatus MakePreviewPicture(std::span<const uint8_t> pcx, int32_t width, int32_t height, Picture24& out);

}  // namespace vantorel
