/*
 * Builds the bytes of a cockpit file in memory and finds the LCD byte for a given position. The
 * limits are checked first and a breach returns a reason, so the buffer is made only for contents
 * that fit. The values are then stored at the fixed offsets the reads use, and writing to disk is
 * left to the caller.
 */
#include "cockpit/CockpitWriter.h"

#include <algorithm>

namespace vantorel {

Result<std::vector<uint8_t>> CockpitFileBytes(const CockpitContents& contents) {
  using Failed = Result<std::vector<uint8_t>>;
  if (contents.picture.size() > kMaxPictureSize) {
    return Failed::Failure("the picture is " + std::to_string(contents.picture.size()) +
                           " bytes long; a cockpit file holds at most " + std::to_string(kMaxPictureSize));
  }
  if (contents.pictureName.size() > kMaxPictureNameSize) {
    return Failed::Failure("the picture name is " + std::to_string(contents.pictureName.size()) +
                           " bytes long; a cockpit file holds at most " + std::to_string(kMaxPictureNameSize));
  }
  if (contents.pictureName.find('\0') != std::string::npos) {
    return Failed::Failure("the picture name holds a zero byte");
  }
  // The zero fill supplies the terminators after both texts and the upper two bytes of each slot,
  // so nothing below writes them.
  std::vector<uint8_t> b(kPictureOffset + contents.picture.size(), 0);
  b[kCockpitVersionOffset] = contents.versionByte;
  b[kCockpitTypeOffset] = contents.typeByte;
  // The reads take the count's N digits and the byte after them, here the zero that ends the text.
  const std::string size = std::to_string(contents.picture.size());
  // A picture of 12345 bytes stores the count 5 and the text "12345"; the largest allowed, 149001,
  // takes six digits.
  b[kSizeCountOffset] = static_cast<uint8_t>(size.size());
  std::copy(size.begin(), size.end(), b.begin() + kSizeTextOffset);
  for (size_t i = 0; i < kElementTable.size(); ++i) {
    const ElementInfo& slot = kElementTable[i];
    for (const auto& [offset, value] :
         {std::pair{slot.xOffset, contents.coordinates[i][0]}, std::pair{slot.yOffset, contents.coordinates[i][1]}}) {
      // Low byte first: 300 is stored as 44, then 1.
      b[offset] = static_cast<uint8_t>(value & 0xFF);
      b[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
  }
  b[kLcdByteOffset] = contents.lcdByte;
  // The same holds for the name: its L bytes, then the zero byte that ends it.
  b[kNameCountOffset] = static_cast<uint8_t>(contents.pictureName.size());
  std::copy(contents.pictureName.begin(), contents.pictureName.end(), b.begin() + kNameOffset);
  std::copy(contents.picture.begin(), contents.picture.end(), b.begin() + kPictureOffset);
  return b;
}

std::optional<uint8_t> LcdByteFor(uint8_t typeByte, int32_t y) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end
  // when no byte matches.
  for (int lcdByte = 0; lcdByte <= 255; ++lcdByte) {
    if (LcdRule(typeByte, static_cast<uint8_t>(lcdByte)) == y) return static_cast<uint8_t>(lcdByte);
  }
  return std::nullopt;
}

}  // namespace vantorel
