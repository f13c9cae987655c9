/*
 * Checks how a cockpit coordinate becomes bytes of the game executable, first as plain arithmetic
 * and then in a file on disk. A coordinate plus the addend of its table entry goes through the
 * word rule and comes out as offset and value pairs, low byte first; the LCD position has a
 * single-byte rule of its own. WritePatchValue must put exactly those bytes into the file and must
 * refuse a file that ends before the highest offset of the cockpit type. The file tests use fake
 * executables in temporary folders, so they share no state.
 */
#include "patch/PatchMap.h"

#include <gtest/gtest.h>

#include "CockpitFixture.h"
#include "TestFiles.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::FakeGp2Exe;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(PatchMap, WordRule) {
  struct Case {
    int64_t w;
    uint16_t word;
  };
  // Up to 65535 the value is the word. Above that, the first four hex digits remain: 65535 + 36 is
  // 0x10023 and gives 0x1002. Negative values act as eight digits, so -65537, 0xFFFEFFFF, gives
  // 0xFFFE.
  const Case cases[] = {
      {0, 0},       {0x1234, 0x1234}, {65535, 0xFFFF},  {65536, 0x1000}, {65535 + 36, 0x1002}, {0xFFFFF, 0xFFFF},
      {-1, 0xFFFF}, {-65536, 0xFFFF}, {-65537, 0xFFFE},
  };
  for (const auto& c : cases) EXPECT_EQ(PatchWord(c.w), c.word) << c.w;
}

TEST(PatchMap, LcdBytes) {
  struct Case {
    CockpitType type;
    int32_t v;
    uint8_t byte;
  };
  // The VGA rows fit position minus 126, kept to eight bits: 381 gives 255, and 125 gives -1,
  // which wraps to 255. SVGA wraps too, from 255 at 537 to 0 at 538.
  const Case cases[] = {
      {CockpitType::SVGA, 322, 153}, {CockpitType::SVGA, 20, 10},   {CockpitType::SVGA, 60, 28},
      {CockpitType::SVGA, 100, 48},  {CockpitType::SVGA, 537, 255}, {CockpitType::SVGA, 538, 0},
      {CockpitType::SVGA, 0, 0},     {CockpitType::VGA, 126, 0},    {CockpitType::VGA, 381, 255},
      {CockpitType::VGA, 125, 255},
  };
  for (const auto& c : cases) EXPECT_EQ(PatchLcdByte(c.type, c.v), c.byte) << c.v;
  // Through the LCD rule of the file: VGA gives back the byte, SVGA too except 0 -> 153.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(PatchLcdByte(CockpitType::VGA, LcdRule(1, static_cast<uint8_t>(b))), b);
    EXPECT_EQ(PatchLcdByte(CockpitType::SVGA, LcdRule(0, static_cast<uint8_t>(b))), b == 0 ? 153 : b) << b;
  }
}

TEST(PatchMap, TableLayout) {
  // VGA words lie 1284 bytes below their SVGA words; entry 1 of every element lies at a fixed
  // distance from its slot in the cockpit file.
  for (const auto& row : kWordTable) {
    EXPECT_EQ(row.svgaOffset - row.vgaOffset, 1284u);
    if (row.entry == 1) {
      // Element values start at 1 while the table starts at 0, so the table has to stay in the
      // order of the enum.
      const auto& info = kElementTable[static_cast<size_t>(row.element) - 1];
      EXPECT_EQ(row.svgaOffset, (row.axis == Axis::kX ? info.xOffset : info.yOffset) + 1285000u);
    }
  }
  // The two ends differ by 1241, not 1284, so neither can be worked out from the other.
  EXPECT_EQ(HighestPatchOffset(CockpitType::SVGA), 1285753u);
  EXPECT_EQ(HighestPatchOffset(CockpitType::VGA), 1284512u);
}

TEST(PatchMap, DamageWords) {
  auto words = [](CockpitType type, Axis axis, int32_t v) {
    std::vector<uint16_t> w;
    const auto bytes = PatchBytes(type, Element::damage, axis, v);
    for (size_t i = 0; i < bytes.size(); i += 2)
      w.push_back(static_cast<uint16_t>(bytes[i].value | bytes[i + 1].value << 8));
    return w;
  };
  // Subtracting 100 leaves the SVGA x addends in entry order: 0, 3, 5, 0, 16, 0, 17, 8, 8, 8, 8.
  // The VGA y row has different ones, so addends depend on both type and axis.
  EXPECT_EQ(words(CockpitType::SVGA, Axis::kX, 100),
            (std::vector<uint16_t>{100, 103, 105, 100, 116, 100, 117, 108, 108, 108, 108}));
  EXPECT_EQ(words(CockpitType::VGA, Axis::kY, 50), (std::vector<uint16_t>{50, 50, 65, 62, 62, 52, 52, 54, 59, 54, 59}));
  const auto top = PatchBytes(CockpitType::SVGA, Element::damage, Axis::kY, 65535);
  // Bytes 4 and 5 are the third word. Its addend of 36 pushes 65535 to 0x10023, which is cut to
  // 0x1002 and stored as 0x02, 0x10.
  EXPECT_EQ(top[4].offset, 1285512u);
  EXPECT_EQ(top[4].value, 0x02);
  EXPECT_EQ(top[5].value, 0x10);
}

TEST(WritePatchValue, WritesExactlyTheMappedBytes) {
  TempDir dir;
  const Bytes original = FakeGp2Exe();
  WriteFile(dir / "gp2.exe", original);
  ASSERT_TRUE(WritePatchValue(dir / "gp2.exe", CockpitType::SVGA, Element::gear, Axis::kX, 0x1234));
  Bytes expected = original;
  expected[1285300] = 0x34;
  expected[1285301] = 0x12;
  // Comparing the whole file also catches a stray write anywhere else.
  EXPECT_EQ(ReadFile(dir / "gp2.exe"), expected);
}

TEST(WritePatchValue, RefusesWhatItMustNotWrite) {
  TempDir dir;
  // Missing file, empty path, a folder: false, nothing created.
  EXPECT_FALSE(WritePatchValue(dir / "gp2.exe", CockpitType::SVGA, Element::gear, Axis::kX, 1));
  EXPECT_FALSE(std::filesystem::exists(dir / "gp2.exe"));
  EXPECT_FALSE(WritePatchValue("", CockpitType::SVGA, Element::gear, Axis::kX, 1));
  EXPECT_FALSE(WritePatchValue(dir.path(), CockpitType::SVGA, Element::gear, Axis::kX, 1));

  // Too short for the table's highest offset: refused before any byte; never grown.
  const Bytes shortExe = FakeGp2Exe(1285753);
  WriteFile(dir / "short.exe", shortExe);
  EXPECT_FALSE(WritePatchValue(dir / "short.exe", CockpitType::SVGA, Element::gear, Axis::kX, 1));
  EXPECT_EQ(ReadFile(dir / "short.exe"), shortExe);
  // Long enough for VGA, whose table ends lower.
  EXPECT_TRUE(WritePatchValue(dir / "short.exe", CockpitType::VGA, Element::lcdunit, Axis::kY, 200));
  EXPECT_EQ(ReadFile(dir / "short.exe").size(), shortExe.size());
  const Bytes exact = FakeGp2Exe(1285754);
  WriteFile(dir / "exact.exe", exact);
  EXPECT_TRUE(WritePatchValue(dir / "exact.exe", CockpitType::SVGA, Element::lcdunit, Axis::kY, 322));
  EXPECT_EQ(ReadFile(dir / "exact.exe").size(), exact.size());

  // lcdunit has no x axis.
  EXPECT_FALSE(WritePatchValue(dir / "exact.exe", CockpitType::SVGA, Element::lcdunit, Axis::kX, 1));

  if (test::ReadOnlyFilesBind(dir.path())) {  // root may write anyway
    std::filesystem::permissions(dir / "exact.exe", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
    EXPECT_FALSE(WritePatchValue(dir / "exact.exe", CockpitType::SVGA, Element::gear, Axis::kX, 1));
  }
}

}  // namespace
}  // namespace vantorel
