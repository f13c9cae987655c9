// Reading a layout back out of gp2.exe, against the patch map's own writes.
#include "patch/ReadBack.h"

#include <gtest/gtest.h>

#include <random>

#include "CockpitFixture.h"
#include "ResultAssert.h"
#include "patch/PatchMap.h"

namespace vantorel {
namespace {

using test::Bytes;

// A layout as a cockpit file of the type gives it: coordinates of 0 to 65535, the LCD position
// from an LCD byte.
std::vector<LayoutValue> RandomLayout(CockpitType type, std::mt19937& rng) {
  std::vector<LayoutValue> layout;
  for (const ElementInfo& info : kElementTable) {
    for (Axis axis : {Axis::kX, Axis::kY}) {
      // The ends of the range half the time: past 65535 only a word's first four digits are written.
      const int32_t v = rng() % 2 ? static_cast<int32_t>(rng() % 65536) : static_cast<int32_t>(65500 + rng() % 36);
      layout.push_back({info.element, axis, v});
    }
  }
  layout.push_back({Element::lcdunit, Axis::kY, LcdRule(static_cast<uint8_t>(type), static_cast<uint8_t>(rng()))});
  return layout;
}

void Patch(Bytes& exe, CockpitType type, const std::vector<LayoutValue>& layout) {
  for (const LayoutValue& v : layout) {
    for (const PatchByte& b : PatchBytes(type, v.element, v.axis, v.value)) exe[b.offset] = b.value;
  }
}

TEST(ReadBack, APatchedLayoutReadsBackAsItsValues) {
  std::mt19937 rng(23);
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    for (int round = 0; round < 50; ++round) {
      SCOPED_TRACE(std::string(CockpitTypeName(type)) + " round " + std::to_string(round));
      Bytes exe = test::FakeGp2Exe();
      const std::vector<LayoutValue> layout = RandomLayout(type, rng);
      Patch(exe, type, layout);
      const Result<GameLayout> read = ReadGameLayout(exe, type);
      ASSERT_TRUE(test::Succeeded(read));
      ASSERT_TRUE(read->Unique());
      const std::vector<LayoutValue> back = read->Layout();
      ASSERT_EQ(back.size(), layout.size());
      for (size_t i = 0; i < layout.size(); ++i) {
        EXPECT_EQ(back[i].element, layout[i].element);
        EXPECT_EQ(back[i].axis, layout[i].axis);
        EXPECT_EQ(back[i].value, layout[i].value) << ElementName(layout[i].element);
      }
      EXPECT_TRUE(read->Holds(layout));
    }
  }
}

TEST(ReadBack, HoldsWhenAPatchWouldChangeNoByte) {
  std::mt19937 rng(5);
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    Bytes exe = test::FakeGp2Exe();
    const std::vector<LayoutValue> layout = RandomLayout(type, rng);
    Patch(exe, type, layout);
    const GameLayout read = ReadGameLayout(exe, type).value();
    // One value changed at a time: held exactly when its bytes come out the same.
    for (size_t i = 0; i < layout.size(); ++i) {
      for (int32_t delta : {-1, 1, 2}) {
        std::vector<LayoutValue> other = layout;
        other[i].value += delta;
        Bytes patched = exe;
        Patch(patched, type, other);
        EXPECT_EQ(read.Holds(other), patched == exe) << ElementName(other[i].element) << " " << other[i].value;
      }
    }
  }
}

TEST(ReadBack, EachWordGivesEveryValueThatWritesIt) {
  // The damage y word of entry 3 has the largest addend (36 in SVGA).
  const auto row = std::find_if(kWordTable.begin(), kWordTable.end(), [](const WordEntry& r) {
    return r.element == Element::damage && r.axis == Axis::kY && r.entry == 3;
  });
  ASSERT_EQ(row->svgaAddend, 36);
  for (uint16_t word : {0, 5, 35, 36, 37, 0x0FFF, 0x1000, 0x1001, 0x1002, 0x1003, 0xFFDB, 0xFFFF}) {
    Bytes exe = test::FakeGp2Exe();
    exe[row->svgaOffset] = word & 0xFF;
    exe[row->svgaOffset + 1] = word >> 8;
    const GameLayout read = ReadGameLayout(exe, CockpitType::SVGA).value();
    const auto value = std::find_if(read.values.begin(), read.values.end(), [](const ReadBackValue& v) {
      return v.element == Element::damage && v.axis == Axis::kY;
    });
    const GameWord& w = value->words[2];
    ASSERT_EQ(w.offset, row->svgaOffset);
    std::vector<int32_t> expected;
    for (int32_t v = 0; v <= 65535; ++v) {
      if (PatchWord(v + 36) == word) expected.push_back(v);
    }
    EXPECT_EQ(w.values, expected) << word;
    // The other words of the fake game give other values: the damage y is none of them.
    EXPECT_TRUE(value->WordsDisagree());
    EXPECT_TRUE(value->values.empty());
  }
}

TEST(ReadBack, TheLcdByteSaysWhatItCannotTellApart) {
  struct Case {
    CockpitType type;
    uint8_t byte;
    std::vector<int32_t> values;     // a cockpit file's positions that give it
    std::vector<uint8_t> fileBytes;  // their LCD bytes
    std::vector<int32_t> positions;  // every position in the rule's range that gives it
  };
  const Case cases[] = {
      {CockpitType::SVGA, 153, {322}, {0, 153}, {322, 323}},
      {CockpitType::SVGA, 168, {354}, {168}, {353, 354}},
      {CockpitType::SVGA, 1, {2}, {1}, {2, 3}},
      {CockpitType::SVGA, 0, {}, {}, {}},  // no position of 2 to 537 gives 0
      {CockpitType::VGA, 0, {126}, {0}, {126}},
      {CockpitType::VGA, 255, {381}, {255}, {381}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CockpitTypeName(c.type)) + " " + std::to_string(c.byte));
    Bytes exe = test::FakeGp2Exe();
    exe[c.type == CockpitType::SVGA ? kSvgaLcdOffset : kVgaLcdOffset] = c.byte;
    const ReadBackValue lcd = ReadGameLayout(exe, c.type).value().values.back();
    EXPECT_EQ(lcd.element, Element::lcdunit);
    EXPECT_EQ(lcd.lcdByte, c.byte);
    EXPECT_EQ(lcd.values, c.values);
    EXPECT_EQ(lcd.lcdFileBytes, c.fileBytes);
    EXPECT_EQ(lcd.lcdPositions, c.positions);
  }
}

TEST(ReadBack, RefusesWhatIsNotTheGame) {
  EXPECT_FALSE(ReadGameLayout(Bytes(1300000, 0), CockpitType::SVGA).ok());          // no "MZ"
  EXPECT_FALSE(ReadGameLayout(test::FakeGp2Exe(1285753), CockpitType::SVGA).ok());  // one byte short
  EXPECT_TRUE(ReadGameLayout(test::FakeGp2Exe(1285754), CockpitType::SVGA).ok());
  EXPECT_TRUE(ReadGameLayout(test::FakeGp2Exe(1285754), CockpitType::VGA).ok());
}

}  // namespace
}  // namespace vantorel
