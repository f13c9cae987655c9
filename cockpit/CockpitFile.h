// The cockpit file (.VTL) as this program reads it: the element table and the four reads.
//
// A cockpit file is read once, whole up to its last used byte (CockpitBytes); its values are
// taken from those bytes. Each Read* function below is one such read for one value, for callers
// that need a single value. Failures are raised as CockpitError, whose message names the file and
// the offset.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/Result.h"

namespace vantorel {

enum class CockpitType : uint8_t { SVGA = 0, VGA = 1 };

// The 30 instruments, numbered in their fixed order, which is also the patch order.
enum class Element : uint8_t {
  gear = 1,
  rev1,
  rev2,
  rev3,
  rev4,
  warn1,
  warn2,
  warn3,
  warn4,
  status,
  opp1,
  opp2,
  opp3,
  opp4,
  opp5,
  auto1,
  auto2,
  auto3,
  auto4,
  auto5,
  auto6,
  auto7,
  suggear,
  pitstop,
  oppstrength,
  detail1,
  detail2,
  detail3,
  damage,
  lcdunit,
};
enum class Axis : uint8_t { kX, kY };

struct ElementInfo {
  Element element;
  const char* name;
  uint16_t xOffset;  // file offset of the x slot
  uint16_t yOffset;  // file offset of the y slot
};

// Elements 1 to 29 in element order with their coordinate slots. `lcdunit` has no slot: its
// position comes from the LCD byte (ReadLcdUnitY).
// clang-format off
inline constexpr std::array<ElementInfo, 29> kElementTable{{
  {Element::gear,        "gear",        300, 304},
  {Element::rev1,        "rev1",        316, 320},
  {Element::rev2,        "rev2",        324, 328},
  {Element::rev3,        "rev3",        332, 336},
  {Element::rev4,        "rev4",        340, 344},
  {Element::warn1,       "warn1",       348, 352},
  {Element::warn2,       "warn2",       356, 360},
  {Element::warn3,       "warn3",       364, 368},
  {Element::warn4,       "warn4",       372, 376},
  {Element::status,      "status",      420, 424},
  {Element::opp1,        "opp1",        380, 384},
  {Element::opp2,        "opp2",        388, 392},
  {Element::opp3,        "opp3",        396, 400},
  {Element::opp4,        "opp4",        404, 408},
  {Element::opp5,        "opp5",        412, 416},
  {Element::auto1,       "auto1",       244, 248},
  {Element::auto2,       "auto2",       252, 256},
  {Element::auto3,       "auto3",       260, 264},
  {Element::auto4,       "auto4",       268, 272},
  {Element::auto5,       "auto5",       276, 280},
  {Element::auto6,       "auto6",       284, 288},
  {Element::auto7,       "auto7",       292, 296},
  {Element::suggear,     "suggear",     308, 312},
  {Element::pitstop,     "pitstop",     436, 440},
  {Element::oppstrength, "oppstrength", 428, 432},
  {Element::detail1,     "detail1",     444, 448},
  {Element::detail2,     "detail2",     452, 456},
  {Element::detail3,     "detail3",     460, 464},
  {Element::damage,      "damage",      468, 472},
}};
// clang-format on
static_assert(kElementTable.size() == 29);

inline constexpr int kElementCount = 30;
inline constexpr const char* kLcdUnitName = "lcdunit";

// Name of any of the 30 elements ("gear" ... "lcdunit").
const char* ElementName(Element element);
// Display text of a cockpit type: "SVGA" or "VGA".
const char* CockpitTypeName(CockpitType type);

// File layout.
inline constexpr size_t kCockpitVersionOffset = 6;
inline constexpr size_t kCockpitTypeOffset = 7;
inline constexpr size_t kSizeCountOffset = 10;
inline constexpr size_t kSizeTextOffset = 32;
inline constexpr size_t kLcdByteOffset = 480;
inline constexpr size_t kNameCountOffset = 762;
inline constexpr size_t kNameOffset = 763;
inline constexpr size_t kPictureOffset = 1000;
// Only offsets 0 to 150,000 are ever used.
inline constexpr size_t kUsedFileBytes = 150001;

class CockpitError : public Error {
 public:
  enum class Kind { kIo, kConversion, kFormat };
  CockpitError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct CockpitHeader {
  uint8_t typeByte = 0;
  uint8_t versionByte = 0;
};

struct CockpitPicture {
  int32_t size = 0;
  std::string name;            // the name's bytes as stored (Windows-1252), cut at a zero byte
  std::vector<uint8_t> bytes;  // the picture, a whole PCX file
};

CockpitHeader ReadCockpitHeader(const std::filesystem::path& file);
// Coordinate of element 1 to 29 on the given axis: 0 to 65535.
int32_t ReadElementCoordinate(const std::filesystem::path& file, Element element, Axis axis);
// The LCD unit's vertical position by the LCD rule of the file's own type byte.
int32_t ReadLcdUnitY(const std::filesystem::path& file);
CockpitPicture ReadCockpitPicture(const std::filesystem::path& file);

// The used bytes of a cockpit file (at most kUsedFileBytes), read in one open. Its four reads give
// exactly what ReadCockpitHeader, ReadElementCoordinate, ReadLcdUnitY and ReadCockpitPicture give
// for the file as it was when it was read, results and errors alike (an error a read would raise
// is raised by the same call here). A command that needs more than one value of a file takes them
// from one CockpitBytes instead of opening the file for each.
class CockpitBytes {
 public:
  // Throws CockpitError (Io) when the file cannot be opened or read, as the reads do. A smaller
  // `usedBytes` reads only the file's first bytes: the reads that need no more give the same.
  explicit CockpitBytes(const std::filesystem::path& file, size_t usedBytes = kUsedFileBytes);

  CockpitHeader Header() const;
  int32_t ElementCoordinate(Element element, Axis axis) const;
  int32_t LcdUnitY() const;
  CockpitPicture Picture() const;

 private:
  // A reader at `offset` with at least `count` bytes after it, or the read-beyond-end error of a
  // read of the file.
  ByteReader ReaderAt(size_t offset, size_t count) const;

  std::string where_;  // the file as messages name it
  std::vector<uint8_t> bytes_;
};

// The pieces of the reads that work on bytes in memory; `where` names the source in messages.
int32_t LcdRule(uint8_t typeByte, uint8_t lcdByte);
CockpitPicture ParseCockpitPicture(std::span<const uint8_t> bytes, const std::string& where);
// Converts a size text to a 32-bit integer: leading blanks, an optional sign and decimal
// digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X"; the text ends at a zero
// byte. Raises CockpitError (Conversion) naming `where` for anything else.
int32_t ConvertSizeText(std::string_view text, const std::string& where);

}  // namespace vantorel
