// Where gp2.exe keeps the screen positions of its cockpit instruments, and how a position
// becomes the bytes written there. One table per cockpit type; a write for one type never
// touches the offsets of the other.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cockpit/CockpitFile.h"

namespace vantorel {

// One 16-bit word: the value v + addend is written little-endian at offset and offset + 1.
struct WordEntry {
  Element element;
  Axis axis;
  uint8_t entry;  // 1 for every element; 1 to 11 for `damage`
  uint32_t svgaOffset;
  uint8_t svgaAddend;
  uint32_t vgaOffset;
  uint8_t vgaAddend;
};

// Rows in element order, x before y; the eleven `damage` words of each axis in entry order.
// clang-format off
inline constexpr std::array<WordEntry, 78> kWordTable{{
  {Element::gear,        Axis::kX, 1, 1285300, 0, 1284016, 0},
  {Element::gear,        Axis::kY, 1, 1285304, 0, 1284020, 0},
  {Element::rev1,        Axis::kX, 1, 1285316, 0, 1284032, 0},
  {Element::rev1,        Axis::kY, 1, 1285320, 0, 1284036, 0},
  {Element::rev2,        Axis::kX, 1, 1285324, 0, 1284040, 0},
  {Element::rev2,        Axis::kY, 1, 1285328, 0, 1284044, 0},
  {Element::rev3,        Axis::kX, 1, 1285332, 0, 1284048, 0},
  {Element::rev3,        Axis::kY, 1, 1285336, 0, 1284052, 0},
  {Element::rev4,        Axis::kX, 1, 1285340, 0, 1284056, 0},
  {Element::rev4,        Axis::kY, 1, 1285344, 0, 1284060, 0},
  {Element::warn1,       Axis::kX, 1, 1285348, 0, 1284064, 0},
  {Element::warn1,       Axis::kY, 1, 1285352, 0, 1284068, 0},
  {Element::warn2,       Axis::kX, 1, 1285356, 0, 1284072, 0},
  {Element::warn2,       Axis::kY, 1, 1285360, 0, 1284076, 0},
  {Element::warn3,       Axis::kX, 1, 1285364, 0, 1284080, 0},
  {Element::warn3,       Axis::kY, 1, 1285368, 0, 1284084, 0},
  {Element::warn4,       Axis::kX, 1, 1285372, 0, 1284088, 0},
  {Element::warn4,       Axis::kY, 1, 1285376, 0, 1284092, 0},
  {Element::status,      Axis::kX, 1, 1285420, 0, 1284136, 0},
  {Element::status,      Axis::kY, 1, 1285424, 0, 1284140, 0},
  {Element::opp1,        Axis::kX, 1, 1285380, 0, 1284096, 0},
  {Element::opp1,        Axis::kY, 1, 1285384, 0, 1284100, 0},
  {Element::opp2,        Axis::kX, 1, 1285388, 0, 1284104, 0},
  {Element::opp2,        Axis::kY, 1, 1285392, 0, 1284108, 0},
  {Element::opp3,        Axis::kX, 1, 1285396, 0, 1284112, 0},
  {Element::opp3,        Axis::kY, 1, 1285400, 0, 1284116, 0},
  {Element::opp4,        Axis::kX, 1, 1285404, 0, 1284120, 0},
  {Element::opp4,        Axis::kY, 1, 1285408, 0, 1284124, 0},
  {Element::opp5,        Axis::kX, 1, 1285412, 0, 1284128, 0},
  {Element::opp5,        Axis::kY, 1, 1285416, 0, 1284132, 0},
  {Element::auto1,       Axis::kX, 1, 1285244, 0, 1283960, 0},
  {Element::auto1,       Axis::kY, 1, 1285248, 0, 1283964, 0},
  {Element::auto2,       Axis::kX, 1, 1285252, 0, 1283968, 0},
  {Element::auto2,       Axis::kY, 1, 1285256, 0, 1283972, 0},
  {Element::auto3,       Axis::kX, 1, 1285260, 0, 1283976, 0},
  {Element::auto3,       Axis::kY, 1, 1285264, 0, 1283980, 0},
  {Element::auto4,       Axis::kX, 1, 1285268, 0, 1283984, 0},
  {Element::auto4,       Axis::kY, 1, 1285272, 0, 1283988, 0},
  {Element::auto5,       Axis::kX, 1, 1285276, 0, 1283992, 0},
  {Element::auto5,       Axis::kY, 1, 1285280, 0, 1283996, 0},
  {Element::auto6,       Axis::kX, 1, 1285284, 0, 1284000, 0},
  {Element::auto6,       Axis::kY, 1, 1285288, 0, 1284004, 0},
  {Element::auto7,       Axis::kX, 1, 1285292, 0, 1284008, 0},
  {Element::auto7,       Axis::kY, 1, 1285296, 0, 1284012, 0},
  {Element::suggear,     Axis::kX, 1, 1285308, 0, 1284024, 0},
  {Element::suggear,     Axis::kY, 1, 1285312, 0, 1284028, 0},
  {Element::pitstop,     Axis::kX, 1, 1285436, 0, 1284152, 0},
  {Element::pitstop,     Axis::kY, 1, 1285440, 0, 1284156, 0},
  {Element::oppstrength, Axis::kX, 1, 1285428, 0, 1284144, 0},
  {Element::oppstrength, Axis::kY, 1, 1285432, 0, 1284148, 0},
  {Element::detail1,     Axis::kX, 1, 1285444, 0, 1284160, 0},
  {Element::detail1,     Axis::kY, 1, 1285448, 0, 1284164, 0},
  {Element::detail2,     Axis::kX, 1, 1285452, 0, 1284168, 0},
  {Element::detail2,     Axis::kY, 1, 1285456, 0, 1284172, 0},
  {Element::detail3,     Axis::kX, 1, 1285460, 0, 1284176, 0},
  {Element::detail3,     Axis::kY, 1, 1285464, 0, 1284180, 0},
  // The damage indicator: its own position (entry 1) and ten more at fixed distances.
  {Element::damage,      Axis::kX,  1, 1285468,  0, 1284184,  0},
  {Element::damage,      Axis::kY,  1, 1285472,  0, 1284188,  0},
  {Element::damage,      Axis::kX,  2, 1285500,  3, 1284216,  2},
  {Element::damage,      Axis::kY,  2, 1285504,  0, 1284220,  0},
  {Element::damage,      Axis::kX,  3, 1285508,  5, 1284224,  2},
  {Element::damage,      Axis::kY,  3, 1285512, 36, 1284228, 15},
  {Element::damage,      Axis::kX,  4, 1285516,  0, 1284232,  0},
  {Element::damage,      Axis::kY,  4, 1285520, 30, 1284236, 12},
  {Element::damage,      Axis::kX,  5, 1285524, 16, 1284240,  8},
  {Element::damage,      Axis::kY,  5, 1285528, 30, 1284244, 12},
  {Element::damage,      Axis::kX,  6, 1285532,  0, 1284248,  0},
  {Element::damage,      Axis::kY,  6, 1285536,  5, 1284252,  2},
  {Element::damage,      Axis::kX,  7, 1285540, 17, 1284256,  8},
  {Element::damage,      Axis::kY,  7, 1285544,  5, 1284260,  2},
  {Element::damage,      Axis::kX,  8, 1285548,  8, 1284264,  4},
  {Element::damage,      Axis::kY,  8, 1285552,  8, 1284268,  4},
  {Element::damage,      Axis::kX,  9, 1285556,  8, 1284272,  4},
  {Element::damage,      Axis::kY,  9, 1285560, 21, 1284276,  9},
  {Element::damage,      Axis::kX, 10, 1285564,  8, 1284280,  4},
  {Element::damage,      Axis::kY, 10, 1285568,  8, 1284284,  4},
  {Element::damage,      Axis::kX, 11, 1285572,  8, 1284288,  4},
  {Element::damage,      Axis::kY, 11, 1285576, 21, 1284292,  9},
}};
// clang-format on
static_assert(kWordTable.size() == 2 * 28 + 2 * 11);

// The LCD unit's single byte.
inline constexpr uint32_t kSvgaLcdOffset = 1285753;
inline constexpr uint32_t kVgaLcdOffset = 1284512;

// The highest offset a patch of this type writes: gp2.exe must be longer than it.
uint32_t HighestPatchOffset(CockpitType type);

// The 16-bit word written for w = v + addend: the first four digits of w's hexadecimal form
// (at least four digits; a negative w in its eight-digit 32-bit two's complement form).
uint16_t PatchWord(int64_t w);
// The LCD byte: SVGA the nearest integer to 19v/40, halves to even, modulo 256;
// VGA (v - 126) modulo 256.
uint8_t PatchLcdByte(CockpitType type, int32_t v);

struct PatchByte {
  uint32_t offset;
  uint8_t value;
};
// The bytes one write puts into gp2.exe, in the order they are written (low byte, then high
// byte of each word; `damage` words in entry order). Empty for a selection the map does not
// have (`lcdunit` on axis x).
std::vector<PatchByte> PatchBytes(CockpitType type, Element element, Axis axis, int32_t v);

// Whether bytes begin with the DOS executable signature "MZ", as every DOS and Windows program
// does.
bool HasDosSignature(const void* bytes, size_t size);

// An existing gp2.exe opened for writing in place. It is never created, truncated or grown:
// a file too short to hold the highest offset of the type's table, or one that does not begin
// with "MZ", is refused before any byte is written.
class Gp2ExeWriter {
 public:
  Gp2ExeWriter() = default;
  ~Gp2ExeWriter();
  Gp2ExeWriter(const Gp2ExeWriter&) = delete;
  Gp2ExeWriter& operator=(const Gp2ExeWriter&) = delete;

  bool Open(const std::filesystem::path& exePath, CockpitType type);
  // Writes one selection; false at the first byte that cannot be written (earlier bytes stay).
  bool Write(Element element, Axis axis, int32_t v);
  // Flushes and closes; false when that fails. Called by the destructor too.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  CockpitType type_ = CockpitType::SVGA;
};

// Writes one position value into gp2.exe by the map: opens the file, writes the selection,
// closes it. Never throws; false as soon as one step fails.
bool WritePatchValue(const std::filesystem::path& exePath, CockpitType cockpitType, Element element, Axis axis,
                     int32_t v) noexcept;

}  // namespace vantorel
