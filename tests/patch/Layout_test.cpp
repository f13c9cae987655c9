/*
 * Checks the two steps of a layout patch: ReadLayout turns a cockpit file into 59 values, and
 * WriteLayout puts them into an executable at offsets chosen by cockpit type. One test rebuilds
 * the expected executable from the patch map and compares it byte for byte. The other spoils the
 * executable's first bytes and expects it to be refused and left as it was. WriteLayout returns 0
 * when the whole layout went in and kLayoutValueCount when it refused the file.
 */
#include "patch/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "CockpitFixture.h"
#include "ResultAssert.h"
#include "TestFiles.h"
#include "patch/PatchMap.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::FakeGp2Exe;
using test::ReadFile;
using test::Succeeded;
using test::TempDir;
using test::WriteFile;

// The whole layout of a cockpit file, into a fake executable compared whole with what the map
// says; for each type, with the other type's offsets untouched.
TEST(PatchLayout, FiftyNineValuesIntoAFakeExe) {
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    SCOPED_TRACE(CockpitTypeName(type));
    TempDir dir;
    test::CockpitSpec spec;
    spec.typeByte = static_cast<uint8_t>(type);
    spec.lcdByte = 200;
    WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
    const Bytes original = FakeGp2Exe();
    WriteFile(dir / "GP2.EXE", original);

    const auto values = ReadLayout(dir / "c.vtl");
    ASSERT_EQ(values.size(), 59u);
    // Each element gives two values, x and y, so the tenth starts at 9 * 2 = 18. The single
    // lcdunit value follows the 58 others.
    EXPECT_EQ(values[18].element, Element::status);  // tenth element, after warn4
    EXPECT_EQ(values[58].element, Element::lcdunit);
    EXPECT_EQ(WriteLayout(dir / "GP2.EXE", type, values), 0);

    Bytes expected = original;
    const bool svga = type == CockpitType::SVGA;
    for (size_t i = 0; i < kElementTable.size(); ++i) {
      // The spec sets no coordinates, so these must match MakeCockpit's defaults: element 0 has
      // 11, 12 and element 9 has 101, 102.
      const int32_t x = static_cast<int32_t>(10 * (i + 1) + 1), y = x + 1;
      for (const auto& row : kWordTable) {
        if (row.element != kElementTable[i].element) continue;
        const uint32_t at = svga ? row.svgaOffset : row.vgaOffset;
        const int32_t w = (row.axis == Axis::kX ? x : y) + (svga ? row.svgaAddend : row.vgaAddend);
        // Words are stored low byte first: 300 would become 44, then 1.
        expected[at] = static_cast<uint8_t>(w & 0xFF);
        expected[at + 1] = static_cast<uint8_t>(w >> 8);
      }
    }
    // The lcd value is a single byte, written as the cockpit file holds it, with no addend.
    expected[svga ? kSvgaLcdOffset : kVgaLcdOffset] = 200;
    const Bytes after = ReadFile(dir / "GP2.EXE");
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(after == expected);
    // The other table's region is untouched.
    const uint32_t otherLo = svga ? 1283960 : 1285244, otherHi = svga ? 1284513 : 1285754;
    // The expected bytes come from kWordTable, so a wrong offset there would move them too. These
    // literal bounds do not depend on the table; otherHi itself is not compared.
    EXPECT_TRUE(std::equal(after.begin() + otherLo, after.begin() + otherHi, original.begin() + otherLo));
  }
}

std::vector<LayoutValue> ReadLayoutOf(const TempDir& dir, const Bytes& cockpit) {
  WriteFile(dir / "c.vtl", cockpit);
  return ReadLayout(dir / "c.vtl");
}

// A file long enough for the tables but not a DOS or Windows program is refused before any byte
// is written.
TEST(PatchMap, RefusesAFileWithoutTheDosSignature) {
  struct Case {
    const char* what;
    Bytes start;
  };
  const Case cases[] = {
      {"zeros", {0, 0}},
      {"a Linux program", {0x7F, 'E', 'L', 'F'}},
      {"the signature reversed", {'Z', 'M'}},
      {"half the signature", {'M', 0}},
      {"lower case", {'m', 'z'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes exe = FakeGp2Exe();
    // Overwrites only the first two or four bytes, so the file keeps its full size and its tables.
    std::copy(c.start.begin(), c.start.end(), exe.begin());
    WriteFile(dir / "gp2.exe", exe);
    const auto values = ReadLayoutOf(dir, test::MakeCockpit({}));
    for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
      EXPECT_EQ(WriteLayout(dir / "gp2.exe", type, values), kLayoutValueCount);
      EXPECT_FALSE(WritePatchValue(dir / "gp2.exe", type, Element::gear, Axis::kX, 1));
      const Result<> fit = CheckExeTakesPatch(dir / "gp2.exe", type);
      EXPECT_FALSE(fit.ok());
      EXPECT_NE(fit.reason().find("\"MZ\""), std::string::npos);
    }
    EXPECT_EQ(ReadFile(dir / "gp2.exe"), exe);
  }
  // The signature alone is enough.
  TempDir dir;
  WriteFile(dir / "gp2.exe", FakeGp2Exe());
  EXPECT_TRUE(Succeeded(CheckExeTakesPatch(dir / "gp2.exe", CockpitType::SVGA)));
  EXPECT_TRUE(WritePatchValue(dir / "gp2.exe", CockpitType::SVGA, Element::gear, Axis::kX, 1));
}

}  // namespace
}  // namespace vantorel
