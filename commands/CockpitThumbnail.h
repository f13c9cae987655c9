// The thumbnail of a cockpit file: its picture fitted into a square, for file managers (the
// command-line thumbnailer on Linux, the thumbnail handler of Explorer on Windows).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/Bitmap.h"
#include "platform/Result.h"

namespace vantorel {

// The thumbnail of `size` pixels (at least 1) of a cockpit file whose
// bytes are all in `cockpitFile`: the cockpit picture, decoded with a fresh palette, fitted as
// FitThumbnail says. Fails, naming `where`, for a file that does not load: an illegal type byte,
// a picture entry that cannot be read, a picture that gives no bitmap.
Result<Picture24> MakeCockpitThumbnail(std::span<const uint8_t> cockpitFile, int32_t size, const std::string& where);

}  // namespace vantorel
