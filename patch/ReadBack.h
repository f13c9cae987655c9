// Reading a cockpit layout back out of gp2.exe: the bytes a patch writes, turned back by the
// patch map (PatchMap.h) into the cockpit file values that give them.
//
// Each of the 59 values of a layout is written as one or more game bytes: a 16-bit word for each
// coordinate (the `damage` coordinates as eleven words each, at fixed distances), and one byte,
// the LCD byte, for `lcdunit`. Read back, a value is every file value that gives all of its game
// bytes at once. That is one value for a game a patch wrote, but it may be none (words that no
// one value gives together, or a byte no cockpit file gives: the game's own bytes, say) or more
// than one: a word written from v + addend past 65535 keeps only its first four hexadecimal
// digits, and the LCD byte keeps about one value in two of the LCD unit's positions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "patch/Layout.h"
#include "platform/Result.h"

namespace vantorel {

// One 16-bit word of the game as a patch of the value would have written it.
struct GameWord {
  uint8_t entry;  // the row's entry (1 to 11 for `damage`, else 1)
  uint32_t offset;
  uint8_t addend;
  uint16_t word;  // as the game holds it now
  // The values v of 0 to 65535 whose word (v + addend) is this one, lowest first.
  std::vector<int32_t> values;
};

struct ReadBackValue {
  Element element;
  Axis axis;
  std::vector<GameWord> words;  // every word written from this value; none for `lcdunit`
  uint8_t lcdByte = 0;          // `lcdunit`: the game's LCD byte
  // `lcdunit`: every LCD unit position in the range of the LCD rule of the type (LcdRule over
  // the 256 LCD bytes) that is written as this byte, a cockpit file's or not, lowest first.
  std::vector<int32_t> lcdPositions;
  // `lcdunit`: the LCD bytes of a cockpit file of the type whose position is written as this byte.
  std::vector<uint8_t> lcdFileBytes;
  // The file values that give every one of these game bytes, lowest first: for a coordinate the
  // values common to all its words, for `lcdunit` the positions a cockpit file of the type can
  // hold.
  std::vector<int32_t> values;

  bool Unique() const { return values.size() == 1; }
  // The words do not all give the same value (a coordinate with more than one word only).
  bool WordsDisagree() const;
};

struct GameLayout {
  CockpitType type = CockpitType::SVGA;
  std::vector<ReadBackValue> values;  // the 59, in the order of ReadLayout

  // Every value told back as exactly one file value.
  bool Unique() const;
  // The layout those values make (only for a Unique one).
  std::vector<LayoutValue> Layout() const;
  // Whether a patch with these values would leave every one of the game's bytes as it is.
  bool Holds(const std::vector<LayoutValue>& layout) const;
};

// Reads gp2.exe's layout for the cockpit type. Fails, with the reason, for a file that cannot
// be read, one that does not begin with "MZ", or one too short for the type's tables.
Result<GameLayout> ReadGameLayout(const std::filesystem::path& exe, CockpitType type);
// The same from the file's bytes in memory.
Result<GameLayout> ReadGameLayout(const std::vector<uint8_t>& exeBytes, CockpitType type);

}  // namespace vantorel
