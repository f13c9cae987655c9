/*
 * Recovers cockpit values from the game's bytes by inverting the patch encoding. ReadGameLayout
 * checks signature and length, then gathers the words of each element and axis, narrows their
 * candidate values to the common ones, and appends the LCD value last. ValuesOfWord and ReadLcd
 * find candidates by running the forward functions PatchWord and PatchLcdByte, so reading and
 * writing cannot drift apart. GameLayout then answers questions about the result.
 */
#include "patch/ReadBack.h"

#include <algorithm>
#include <iterator>

#include "patch/PatchMap.h"
#include "platform/FileText.h"

namespace vantorel {

namespace {

// A coordinate is 0 to 65535.
constexpr int32_t kHighestCoordinate = 0xFFFF;

// Word 4096 with addend 36 gives 4060 directly, and also 65500 to 65515, whose sums 0x10000 to
// 0x1000F shorten to 0x1000. A word below the addend has no direct value. The direct value is
// smaller than those from the loop, so the list comes out sorted.
std::vector<int32_t> ValuesOfWord(uint16_t word, uint8_t addend) {
  std::vector<int32_t> values;
  if (word >= addend) values.push_back(word - addend);
  // Past 65535 only the first four hexadecimal digits of v + addend are written.
  for (int64_t w = 0x10000; w <= kHighestCoordinate + addend; ++w) {
    if (PatchWord(w) == word) values.push_back(static_cast<int32_t>(w - addend));
  }
  return values;
}

std::vector<int32_t> Common(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> both;
  // set_intersection needs both inputs sorted, which ValuesOfWord ensures, and its output is
  // sorted for the next round.
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

ReadBackValue ReadLcd(const std::vector<uint8_t>& exe, CockpitType type) {
  ReadBackValue value{Element::lcdunit, Axis::kY, {}, 0, {}, {}, {}};
  // Unchecked indexing: ReadGameLayout has already compared the length with HighestPatchOffset.
  value.lcdByte = exe[type == CockpitType::SVGA ? kSvgaLcdOffset : kVgaLcdOffset];
  const auto typeByte = static_cast<uint8_t>(type);
  int32_t lowest = LcdRule(typeByte, 0), highest = lowest;
  for (int b = 0; b <= 255; ++b) {
    const int32_t y = LcdRule(typeByte, static_cast<uint8_t>(b));
    lowest = std::min(lowest, y);
    highest = std::max(highest, y);
    if (PatchLcdByte(type, y) != value.lcdByte) continue;
    value.values.push_back(y);
    value.lcdFileBytes.push_back(static_cast<uint8_t>(b));
  }
  // Different file bytes may give the same position, so duplicates go from values, while
  // lcdFileBytes keeps each byte.
  std::sort(value.values.begin(), value.values.end());
  value.values.erase(std::unique(value.values.begin(), value.values.end()), value.values.end());
  // On SVGA, positions 100, 101 and 102 are all written as 48, so neighbours of a file position
  // can match too.
  for (int32_t y = lowest; y <= highest; ++y) {
    if (PatchLcdByte(type, y) == value.lcdByte) value.lcdPositions.push_back(y);
  }
  return value;
}

}  // namespace

bool ReadBackValue::WordsDisagree() const {
  // With no words, as for lcdunit, the loop does not run and front() is not reached.
  for (const GameWord& w : words) {
    if (w.values != words.front().values) return true;
  }
  return false;
}

bool GameLayout::Unique() const {
  return std::all_of(values.begin(), values.end(), [](const ReadBackValue& v) { return v.Unique(); });
}

std::vector<LayoutValue> GameLayout::Layout() const {
  std::vector<LayoutValue> layout;
  for (const ReadBackValue& v : values) {
    // Ambiguous or unmatched values are left out, which makes the list shorter than values; Holds
    // rejects such a list by its size.
    if (v.Unique()) layout.push_back({v.element, v.axis, v.values.front()});
  }
  return layout;
}

bool GameLayout::Holds(const std::vector<LayoutValue>& layout) const {
  if (layout.size() != values.size()) return false;
  for (size_t i = 0; i < layout.size(); ++i) {
    const ReadBackValue& v = values[i];
    if (layout[i].element != v.element || layout[i].axis != v.axis) return false;
    const int32_t value = layout[i].value;
    // Encoded results are compared, not the candidate lists, so a position that merely shares the
    // LCD byte also holds.
    if (v.element == Element::lcdunit) {
      if (PatchLcdByte(type, value) != v.lcdByte) return false;
      continue;
    }
    for (const GameWord& w : v.words) {
      if (PatchWord(static_cast<int64_t>(value) + w.addend) != w.word) return false;
    }
  }
  return true;
}

Result<GameLayout> ReadGameLayout(const std::vector<uint8_t>& exe, CockpitType type) {
  if (!HasDosSignature(exe.data(), exe.size())) {
    return Result<GameLayout>::Failure("it does not begin with the DOS executable signature \"MZ\"");
  }
  if (exe.size() <= HighestPatchOffset(type)) {
    return Result<GameLayout>::Failure("it is " + std::to_string(exe.size()) + " bytes long, too short for the " +
                                       CockpitTypeName(type) + " cockpit tables");
  }
  GameLayout layout;
  layout.type = type;
  const bool svga = type == CockpitType::SVGA;
  for (const ElementInfo& info : kElementTable) {
    for (Axis axis : {Axis::kX, Axis::kY}) {
      ReadBackValue value{info.element, axis, {}, 0, {}, {}, {}};
      for (const WordEntry& row : kWordTable) {
        if (row.element != info.element || row.axis != axis) continue;
        GameWord w;
        w.entry = row.entry;
        w.offset = svga ? row.svgaOffset : row.vgaOffset;
        w.addend = svga ? row.svgaAddend : row.vgaAddend;
        w.word = static_cast<uint16_t>(exe[w.offset] | exe[w.offset + 1] << 8);
        w.values = ValuesOfWord(w.word, w.addend);
        // The first word sets the candidates; intersecting with the initially empty list would
        // leave nothing. This must come before push_back, which makes words non-empty and moves w
        // away.
        value.values = value.words.empty() ? w.values : Common(value.values, w.values);
        value.words.push_back(std::move(w));
      }
      layout.values.push_back(std::move(value));
    }
  }
  layout.values.push_back(ReadLcd(exe, type));
  return layout;
}

Result<GameLayout> ReadGameLayout(const std::filesystem::path& exe, CockpitType type) {
  Result<std::vector<uint8_t>> bytes = ReadFileBytes(exe);
  if (!bytes.ok()) return Result<GameLayout>::Failure(bytes.reason());
  return ReadGameLayout(bytes.value(), type);
}

}  // namespace vantorel
