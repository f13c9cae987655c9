// Cockpit files made in the tests, byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "cockpit/CockpitFile.h"

namespace vantorel::test {

struct CockpitSpec {
  uint8_t typeByte = 0;
  uint8_t versionByte = 7;
  uint8_t lcdByte = 153;
  std::string pictureName = "CPIT.PCX";
  Bytes picture = {10, 5, 1, 8, 0, 0, 0, 0};
  // Coordinates of elements 1 to 29, x and y; by default element k has x = 10k + 1, y = 10k + 2.
  std::vector<std::pair<uint16_t, uint16_t>> coords;
};

inline Bytes MakeCockpit(const CockpitSpec& spec) {
  Bytes b(kPictureOffset + spec.picture.size(), 0);
  b[kVersionOffset] = spec.versionByte;
  b[kTypeOffset] = spec.typeByte;
  const std::string size = std::to_string(spec.picture.size());
  b[kSizeCountOffset] = static_cast<uint8_t>(size.size());
  for (size_t i = 0; i < size.size(); ++i) b[kSizeTextOffset + i] = static_cast<uint8_t>(size[i]);
  for (size_t i = 0; i < kElementTable.size(); ++i) {
    const auto& e = kElementTable[i];
    const uint16_t x = i < spec.coords.size() ? spec.coords[i].first : static_cast<uint16_t>(10 * (i + 1) + 1);
    const uint16_t y = i < spec.coords.size() ? spec.coords[i].second : static_cast<uint16_t>(10 * (i + 1) + 2);
    b[e.xOffset] = x & 0xFF;
    b[e.xOffset + 1] = x >> 8;
    b[e.yOffset] = y & 0xFF;
    b[e.yOffset + 1] = y >> 8;
    // The slots' last two bytes are not part of the value.
    b[e.xOffset + 2] = b[e.yOffset + 2] = 0xEE;
  }
  b[kLcdByteOffset] = spec.lcdByte;
  b[kNameCountOffset] = static_cast<uint8_t>(spec.pictureName.size());
  for (size_t i = 0; i < spec.pictureName.size(); ++i) b[kNameOffset + i] = static_cast<uint8_t>(spec.pictureName[i]);
  std::copy(spec.picture.begin(), spec.picture.end(), b.begin() + kPictureOffset);
  return b;
}

}  // namespace vantorel::test
