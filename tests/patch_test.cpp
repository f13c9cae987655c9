/*
 * Checks how coordinates from a cockpit file become bytes in a GP2 executable, from single values
 * up to the whole command. The pure mapping comes first: PatchWord, PatchLcdByte and PatchBytes
 * are compared with worked tables. WritePatchValue and WriteLayout then run on a generated fake
 * executable, and the result is compared with an expected copy, so a byte written outside the map
 * shows. Last, a fixture sets up a game folder and drives RunPatchCommand with scripted answers
 * and recorded dialogs; there the cockpit is read before the executable is touched, and the
 * picture steps follow the patch.
 */
#include <gtest/gtest.h>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "commands/PatchCommand.h"
#include "patch/PatchMap.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr size_t kExeSize = 1300000;

// A fake gp2.exe whose every byte is distinct enough to show a stray write.
Bytes FakeExe(size_t size = kExeSize) {
  Bytes b(size);
  // Since 7 is odd, 256 neighbouring bytes run through 256 different values before the pattern
  // repeats: byte 0 is 3, byte 1 is 10, byte 256 is 3 again. A write that happens to store the
  // value already there stays unseen.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  return b;
}

TEST(PatchMap, WordRule) {
  struct Case {
    int64_t w;
    uint16_t word;
  };
  // Values from 0 to 65535 pass unchanged. The others agree with keeping the four leading
  // hexadecimal digits of the 32-bit value: 65571 is 0x10023 and gives 0x1002, and -65537 is
  // 0xFFFEFFFF and gives 0xFFFE. A plain cast to 16 bits would give 0x0023 and 0xFFFF.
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
  // The VGA rows fit a subtraction of 126 that keeps the low byte: 381 gives 255, and 125 gives
  // -1, which is 255 again. For SVGA, 537 still gives 255 and 538 is back at 0.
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
    // Under SVGA the stored bytes 0 and 153 both end as 153, so the round trip cannot be inverted
    // there.
    EXPECT_EQ(PatchLcdByte(CockpitType::SVGA, LcdRule(0, static_cast<uint8_t>(b))), b == 0 ? 153 : b) << b;
  }
}

TEST(PatchMap, TableLayout) {
  // VGA words lie 1284 bytes below their SVGA words; entry 1 of every element lies at a fixed
  // distance from its slot in the cockpit file.
  for (const auto& row : kWordTable) {
    EXPECT_EQ(row.svgaOffset - row.vgaOffset, 1284u);
    if (row.entry == 1) {
      const auto& info = kElementTable[static_cast<size_t>(row.element) - 1];
      EXPECT_EQ(row.svgaOffset, (row.axis == Axis::x ? info.xOffset : info.yOffset) + 1285000u);
    }
  }
  // These are offsets of the last byte, not of the last word. The VGA one cannot come from the
  // word table: 1284 bytes higher would be 1285796, beyond the SVGA limit.
  EXPECT_EQ(HighestPatchOffset(CockpitType::SVGA), 1285753u);
  EXPECT_EQ(HighestPatchOffset(CockpitType::VGA), 1284512u);
}

// A damage coordinate fans out to eleven words, each with its own addend: SVGA x = 100 gives 100 +
// 0, 100 + 3, 100 + 5 and so on.
TEST(PatchMap, DamageWords) {
  auto words = [](CockpitType type, Axis axis, int32_t v) {
    std::vector<uint16_t> w;
    const auto bytes = PatchBytes(type, Element::damage, axis, v);
    for (size_t i = 0; i < bytes.size(); i += 2)
      w.push_back(static_cast<uint16_t>(bytes[i].value | bytes[i + 1].value << 8));
    return w;
  };
  EXPECT_EQ(words(CockpitType::SVGA, Axis::x, 100),
            (std::vector<uint16_t>{100, 103, 105, 100, 116, 100, 117, 108, 108, 108, 108}));
  EXPECT_EQ(words(CockpitType::VGA, Axis::y, 50), (std::vector<uint16_t>{50, 50, 65, 62, 62, 52, 52, 54, 59, 54, 59}));
  // Bytes 4 and 5 are the third word. Its addend of 36 carries 65535 to 65571, so the stored word
  // is 0x1002 by the rule for large values.
  const auto top = PatchBytes(CockpitType::SVGA, Element::damage, Axis::y, 65535);
  EXPECT_EQ(top[4].offset, 1285512u);
  EXPECT_EQ(top[4].value, 0x02);
  EXPECT_EQ(top[5].value, 0x10);
}

TEST(WritePatchValue, WritesExactlyTheMappedBytes) {
  TempDir dir;
  const Bytes original = FakeExe();
  WriteFile(dir / "gp2.exe", original);
  ASSERT_TRUE(WritePatchValue(dir / "gp2.exe", CockpitType::SVGA, Element::gear, Axis::x, 0x1234));
  // Gear x has a single SVGA word with addend 0, stored low byte first. Comparing whole files also
  // catches a change of length.
  Bytes expected = original;
  expected[1285300] = 0x34;
  expected[1285301] = 0x12;
  EXPECT_EQ(ReadFile(dir / "gp2.exe"), expected);
}

TEST(WritePatchValue, RefusesWhatItMustNotWrite) {
  TempDir dir;
  // Missing file, empty path, a folder: false, nothing created.
  EXPECT_FALSE(WritePatchValue(dir / "gp2.exe", CockpitType::SVGA, Element::gear, Axis::x, 1));
  EXPECT_FALSE(std::filesystem::exists(dir / "gp2.exe"));
  EXPECT_FALSE(WritePatchValue("", CockpitType::SVGA, Element::gear, Axis::x, 1));
  EXPECT_FALSE(WritePatchValue(dir.path(), CockpitType::SVGA, Element::gear, Axis::x, 1));

  // Too short for the table's highest offset: refused before any byte; never grown.
  const Bytes shortExe = FakeExe(1285753);
  WriteFile(dir / "short.exe", shortExe);
  // The file's last offset is 1285752, one below the table's end. The gear word at 1285300 would
  // fit, so the limit depends on the type and not on the element being written.
  EXPECT_FALSE(WritePatchValue(dir / "short.exe", CockpitType::SVGA, Element::gear, Axis::x, 1));
  EXPECT_EQ(ReadFile(dir / "short.exe"), shortExe);
  // Long enough for VGA, whose table ends lower.
  EXPECT_TRUE(WritePatchValue(dir / "short.exe", CockpitType::VGA, Element::lcdunit, Axis::y, 200));
  EXPECT_EQ(ReadFile(dir / "short.exe").size(), shortExe.size());
  const Bytes exact = FakeExe(1285754);
  WriteFile(dir / "exact.exe", exact);
  EXPECT_TRUE(WritePatchValue(dir / "exact.exe", CockpitType::SVGA, Element::lcdunit, Axis::y, 322));
  EXPECT_EQ(ReadFile(dir / "exact.exe").size(), exact.size());

  // lcdunit has no x axis.
  EXPECT_FALSE(WritePatchValue(dir / "exact.exe", CockpitType::SVGA, Element::lcdunit, Axis::x, 1));

  if (test::ReadOnlyFilesBind(dir.path())) {  // root may write anyway
    std::filesystem::permissions(dir / "exact.exe", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
    EXPECT_FALSE(WritePatchValue(dir / "exact.exe", CockpitType::SVGA, Element::gear, Axis::x, 1));
  }
}

// The whole layout of a cockpit file, into a fake executable compared whole with what the map
// says; for each type, with the other type's offsets untouched.
TEST(PatchLayout, FiftyNineValuesIntoAFakeExe) {
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    SCOPED_TRACE(CockpitTypeName(type));
    TempDir dir;
    test::CockpitSpec spec;
    spec.typeByte = static_cast<uint8_t>(type);
    // Not 0, because SVGA would turn that into 153; 200 comes back unchanged for both types.
    spec.lcdByte = 200;
    WriteFile(dir / "c.vtl", test::MakeCockpit(spec));
    const Bytes original = FakeExe();
    WriteFile(dir / "GP2.EXE", original);

    const auto values = ReadLayout(dir / "c.vtl");
    // 29 pairs of coordinates and one LCD value. Pair n starts at index 2 * n, so index 18 opens
    // the tenth element.
    ASSERT_EQ(values.size(), 59u);
    EXPECT_EQ(values[18].element, Element::status);  // tenth element, after warn4
    EXPECT_EQ(values[58].element, Element::lcdunit);
    EXPECT_EQ(WriteLayout(dir / "GP2.EXE", type, values), 0);

    Bytes expected = original;
    const bool svga = type == CockpitType::SVGA;
    for (size_t i = 0; i < kElementTable.size(); ++i) {
      // Must follow the coordinates that MakeCockpit writes by default: 11 and 12 for the first
      // element, 101 and 102 for the tenth. They differ from each other, so a swap of axes or
      // elements shows.
      const int32_t x = static_cast<int32_t>(10 * (i + 1) + 1), y = x + 1;
      for (const auto& row : kWordTable) {
        if (row.element != kElementTable[i].element) continue;
        const uint32_t at = svga ? row.svgaOffset : row.vgaOffset;
        const int32_t w = (row.axis == Axis::x ? x : y) + (svga ? row.svgaAddend : row.vgaAddend);
        // Splitting the sum directly is right only while it stays within 0 to 65535, as it does
        // for these small coordinates; larger sums follow PatchWord's rule.
        expected[at] = static_cast<uint8_t>(w & 0xFF);
        expected[at + 1] = static_cast<uint8_t>(w >> 8);
      }
    }
    expected[svga ? kSvgaLcdOffset : kVgaLcdOffset] = 200;
    const Bytes after = ReadFile(dir / "GP2.EXE");
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(after == expected);
    // The other table's region is untouched.
    const uint32_t otherLo = svga ? 1283960 : 1285244, otherHi = svga ? 1284513 : 1285754;
    EXPECT_TRUE(std::equal(after.begin() + otherLo, after.begin() + otherHi, original.begin() + otherLo));
  }
}

// A game folder with an executable, an installed picture, a cockpit file and a new temporary
// picture. File operations are real and dialogs are recorded, so tests can check both the disk and
// the order of the dialogs.
class PatchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "BITMAPS");
    WriteFile(dir_ / "GP2.EXE", FakeExe());
    WriteFile(dir_ / "BITMAPS" / "CPITHI.PCX", std::string("old picture"));
    WriteFile(dir_ / "c.vtl", test::MakeCockpit({}));
    WriteFile(dir_ / "temp.pcx", std::string("new picture"));
    input_.gp2Folder = dir_.path();
    input_.gp2Exe = dir_ / "GP2.EXE";
    input_.cockpitFile = dir_ / "c.vtl";
    input_.type = CockpitType::SVGA;
    input_.tempPicture = dir_ / "temp.pcx";
  }
  std::string Read(const std::string& rel) {
    const auto b = ReadFile(dir_ / rel);
    return std::string(b.begin(), b.end());
  }
  TempDir dir_;
  PatchInput input_;
  test::RecordingDialogs dialogs_;
  LocalFileOperation files_;
};

TEST_F(PatchCommandTest, YesYesBacksUpInstallsAndDeletesTheTemporaryPicture) {
  dialogs_.confirmAnswers = {true, true};
  const PatchOutcome out = RunPatchCommand(input_, dialogs_, files_);
  EXPECT_EQ(out.failedWrites, 0);
  EXPECT_EQ(dialogs_.calls,
            (std::vector<std::string>{"message:" + input_.gp2Exe.string(), std::string("information:") + kPatchedText,
                                      std::string("confirm:") + kUsePictureQuestion,
                                      std::string("confirm:") + kBackupQuestion}));
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "new picture");
  // The backup did not exist: it gets its usual spelling inside the existing folder.
  EXPECT_EQ(Read("BITMAPS/cpithi.bak"), "old picture");
  // No second folder in another case beside the existing one.
  int folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.pcx"));
  EXPECT_TRUE(out.tempDeleted);
}

TEST_F(PatchCommandTest, NoLeavesGamePicturesAloneButDeletesTheTemporaryPicture) {
  dialogs_.confirmAnswers = {false};
  RunPatchCommand(input_, dialogs_, files_);
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BITMAPS" / "cpithi.bak"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.pcx"));
}

TEST_F(PatchCommandTest, UnreadableCockpitLeavesTheExeUntouched) {
  Bytes shortCockpit = test::MakeCockpit({});
  shortCockpit.resize(480);  // every coordinate is there, the LCD byte is not
  WriteFile(dir_ / "c.vtl", shortCockpit);
  // The error leaves the command before the first write and before the picture steps, which is why
  // the temporary picture is still there.
  EXPECT_THROW(RunPatchCommand(input_, dialogs_, files_), CockpitError);
  EXPECT_EQ(ReadFile(dir_ / "GP2.EXE"), FakeExe());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "temp.pcx"));
  EXPECT_EQ(dialogs_.calls.size(), 1u);  // only the path was shown
}

TEST_F(PatchCommandTest, FailedWritesAreReportedAndThePictureStepsStillRun) {
  // With no path each of the 59 writes fails by itself and is counted; the failure does not end
  // the command.
  input_.gp2Exe = "";
  dialogs_.confirmAnswers = {true, false};
  const PatchOutcome out = RunPatchCommand(input_, dialogs_, files_);
  EXPECT_EQ(out.failedWrites, 59);
  EXPECT_EQ(dialogs_.calls[0], "message:");
  EXPECT_EQ(dialogs_.calls[1].rfind("error:GP2 has not been patched", 0), 0u) << dialogs_.calls[1];
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "new picture");
}

// A backup that cannot be made keeps the old picture: it is not replaced.
TEST_F(PatchCommandTest, FailedBackupKeepsTheOldPicture) {
  struct FailingFirstCopy : FileOperation {
    LocalFileOperation local;
    int copies = 0;
    bool Copy(const std::filesystem::path& f, const std::filesystem::path& t) override {
      // The first call returns false without touching the disk, since && stops there. Later copies
      // work, so an install attempted after the failed backup would succeed and replace the
      // picture.
      return ++copies > 1 && local.Copy(f, t);
    }
    bool Delete(const std::filesystem::path& f) override { return local.Delete(f); }
  } files;
  dialogs_.confirmAnswers = {true, true};
  const PatchOutcome out = RunPatchCommand(input_, dialogs_, files);
  EXPECT_EQ(out.backup, PatchOutcome::Step::Failed);
  EXPECT_EQ(out.install, PatchOutcome::Step::Skipped);
  EXPECT_EQ(Read("BITMAPS/CPITHI.PCX"), "old picture");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.pcx"));
}

}  // namespace
}  // namespace vantorel
