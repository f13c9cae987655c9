// The load that keeps the picture in memory (the command line's preview): the same outcome as the
// load through a temporary picture, for good names and for names no file could have.
#include <gtest/gtest.h>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "commands/LoadCommand.h"

namespace vantorel {
namespace {

using test::CockpitSpec;
using test::RecordingDialogs;
using test::RecordingWindow;
using test::TempDir;
using test::WriteFile;

// Only the command line on Linux loads this way: Windows refuses more names than a check beforehand
// could tell.
#ifndef _WIN32
TEST(LoadInMemory, EndsAsTheLoadThroughATemporaryPicture) {
  struct Row {
    const char* what;
    uint8_t type;
    std::string pictureName;
  };
  const Row rows[] = {
      {"SVGA", 0, "C:\\GW\\PICS\\MYCOCKPIT.PCX"},
      {"VGA", 1, "CPIT.PCX"},
      {"no name", 0, ""},
      {"dot-dot name", 1, "PICS\\.."},
      {"device name", 0, "nul.pcx"},
      // Windows-1252 letters take two bytes in UTF-8: 127 of them fit a file name, 128 do not.
      {"longest name", 0, std::string(127, '\xE9') + "X"},
      {"name too long", 0, std::string(128, '\xE9')},
      {"undecodable picture", 1, "BAD.PCX"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    CockpitSpec spec;
    spec.typeByte = row.type;
    spec.pictureName = row.pictureName;
    spec.picture = row.pictureName == "BAD.PCX" ? test::Bytes(200, 0x55) : test::SolidPcx(64, 48, 200, 10, 20);
    WriteFile(dir / "c.vtl", test::MakeCockpit(spec));

    RecordingWindow fileWindow, memoryWindow;
    RecordingDialogs fileDialogs, memoryDialogs;
    PcxPalette filePalette, memoryPalette;
    const LoadResult throughFile = LoadCockpitFile(dir / "c.vtl", {dir / "temp"}, fileWindow, fileDialogs, filePalette);
    const LoadResult inMemory = LoadCockpitFileInMemory(dir / "c.vtl", memoryWindow, memoryDialogs, memoryPalette);

    EXPECT_EQ(inMemory.status, throughFile.status);
    EXPECT_EQ(inMemory.cause, throughFile.cause);
    // Only a window's load keeps the digest, for saving the picture again later.
    EXPECT_TRUE(inMemory.pictureDigest.empty());
    EXPECT_EQ(throughFile.pictureDigest.empty(), throughFile.status != LoadStatus::kLoaded);
    EXPECT_EQ(memoryDialogs.calls, fileDialogs.calls);
    EXPECT_EQ(memoryWindow.calls, fileWindow.calls);
    EXPECT_TRUE(memoryWindow.canvas.Render(true) == fileWindow.canvas.Render(true));
    EXPECT_TRUE(inMemory.tempPicture.empty());
  }
}
#endif

}  // namespace
}  // namespace vantorel
