// Cockpit files and game files made in the tests, byte by byte.
#pragma once

#include <algorithm>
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

// A stand-in for the game's executable: the DOS signature "MZ", then `fill` up to `size` bytes.
inline Bytes FakeGameExe(size_t size = 1300000, uint8_t fill = 0xAB) {
  Bytes b(size, fill);
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

inline Bytes MakeCockpit(const CockpitSpec& spec) {
  Bytes b(kPictureOffset + spec.picture.size(), 0);
  b[kCockpitVersionOffset] = spec.versionByte;
  b[kCockpitTypeOffset] = spec.typeByte;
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

namespace vantorel::test {

// An 8-bit PCX picture of one colour (run-length coded, with the 256-colour table at its end).
// `width` must be even: every line takes a whole number of 16-bit words.
inline Bytes SolidPcx(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  auto word = [&](size_t at, int v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  word(8, width - 1);
  word(10, height - 1);
  word(12, 72);
  word(14, 72);
  b[65] = 1;
  word(66, width);
  word(68, 1);
  for (int y = 0; y < height; ++y) {
    for (int left = width; left > 0; left -= 63) {
      b.push_back(static_cast<uint8_t>(0xC0 | std::min(left, 63)));
      b.push_back(1);
    }
  }
  b.push_back(12);
  for (int i = 0; i < 256; ++i) {
    b.push_back(i == 1 ? red : 0);
    b.push_back(i == 1 ? green : 0);
    b.push_back(i == 1 ? blue : 0);
  }
  return b;
}

// A fake gp2.exe, long enough for both cockpit tables, whose every byte is distinct enough from
// its neighbours to show a stray write.
inline constexpr size_t kFakeGp2ExeSize = 1300000;
inline Bytes FakeGp2Exe(size_t size = kFakeGp2ExeSize) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  b[0] = 'M';  // the DOS executable signature
  b[1] = 'Z';
  return b;
}

}  // namespace vantorel::test
