/*
 * Turns the bytes of a cockpit file into a small picture. It checks the requested size and the
 * type byte, parses the picture entry, then decodes and fits it, and the first step that fails
 * ends the work with a reason.
 */
#include "commands/CockpitThumbnail.h"

#include <utility>

#include "cockpit/CockpitFile.h"
#include "commands/LoadCommand.h"
#include "picture/PCX.h"
#include "picture/Thumbnail.h"

namespace vantorel {

Result<Picture24> MakeCockpitThumbnail(std::span<const uint8_t> cockpitFile, int32_t size, const std::string& where) {
  if (size < 1) return Result<Picture24>::Failure("a thumbnail of " + std::to_string(size) + " pixels has no pixels");
  // The checks of a load, in its order: the type, then the picture.
  if (cockpitFile.size() <= kCockpitTypeOffset) {
    // The type byte is at offset 7, so at least 8 bytes are needed before it can be indexed.
    return Result<Picture24>::Failure(where + " is " + std::to_string(cockpitFile.size()) +
                                      " bytes long, too short for a cockpit file");
  }
  if (cockpitFile[kCockpitTypeOffset] > 1) {
    return Result<Picture24>::Failure(std::string(kIllegalCockpitText) + " (" + where + ": type byte " +
                                      std::to_string(cockpitFile[kCockpitTypeOffset]) + ")");
  }
  CockpitPicture picture;
  try {
    // The parser reports bad data by throwing CockpitError, which is turned into a failed Result
    // here; other exceptions pass through to the caller.
    picture = ParseCockpitPicture(cockpitFile, where);
  } catch (const CockpitError& e) {
    return Result<Picture24>::Failure(e.what());
  }
  PcxPalette palette;
  Picture24 thumbnail;
  if (const PcxResult decoded = MakeThumbnailPicture(palette, picture.bytes, size, thumbnail); !decoded) {
    return Result<Picture24>::Failure("the cockpit picture of " + where + " gives no bitmap (" + decoded.Text() + ")");
  }
  return thumbnail;
}

}  // namespace vantorel
