// Writing a cockpit file (.VTL): the bytes that the reads of CockpitFile.h give back as the
// values they were made from.
//
// Only the bytes the reads look at are written (the version and type bytes, the size text and
// its count, the 58 coordinate slots, the LCD byte, the picture name and its count, the picture);
// every other byte up to the picture is zero. Each coordinate goes into its slot's first two
// bytes, little-endian; the slot's last two bytes are zero.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "platform/Result.h"

namespace vantorel {

struct CockpitContents {
  uint8_t typeByte = 0;  // 0 SVGA, 1 VGA; written as given
  uint8_t versionByte = 0;
  // x and y of elements 1 to 29, in the order of kElementTable.
  std::array<std::array<uint16_t, 2>, kElementTable.size()> coordinates{};
  uint8_t lcdByte = 0;
  std::string pictureName;       // Windows-1252 bytes, at most kMaxPictureNameSize
  std::vector<uint8_t> picture;  // a whole PCX file, at most kMaxPictureSize bytes
};

// The picture ends at the last used byte of the file at the latest.
inline constexpr size_t kMaxPictureSize = kUsedFileBytes - kPictureOffset;
// The name and the zero byte after it end before the picture.
inline constexpr size_t kMaxPictureNameSize = kPictureOffset - kNameOffset - 1;

// The file's bytes, or why these contents cannot be written (a picture or a name too long for
// the file, a name with a zero byte in it).
Result<std::vector<uint8_t>> CockpitFileBytes(const CockpitContents& contents);

// The LCD byte of a cockpit file of type `typeByte` whose LCD unit lies at `y` by the LCD rule
// (LcdRule), the lowest when more than one gives it; none when no LCD byte does.
std::optional<uint8_t> LcdByteFor(uint8_t typeByte, int32_t y);

}  // namespace vantorel
