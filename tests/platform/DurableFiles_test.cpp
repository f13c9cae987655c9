#include "platform/DurableFiles.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/Sha256.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace vantorel {
namespace {

using test::Bytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

Bytes Pattern(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

// A disk that fills up part-way through a write: the copy fails with the system's words for it
// and leaves nothing behind; with room it is whole, its facts as asked.
TEST(DurableFiles, ACopyIsWholeOrNothing) {
  TempDir dir;
  const Bytes bytes = Pattern(300000);
  WriteFile(dir / "from", bytes);
  {
    ScopedDurableFileSeams full({.roomLeft = 100000});
    const Result<FileContent> copied = CopyChecked(dir / "from", dir / "to", nullptr, "");
    EXPECT_FALSE(copied.ok());
    EXPECT_NE(copied.reason().find(test::DiskFullText()), std::string::npos) << copied.reason();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "to"));

  // A source whose content is not the one expected is not copied either.
  EXPECT_FALSE(CopyChecked(dir / "from", dir / "to", nullptr, std::string(64, '0')).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "to"));

  FileFacts facts;
  facts.mode = 0444;
  facts.mtimeSeconds = 1000000000;
  facts.mtimeNanoseconds = 500000000;
  const Result<FileContent> source =
      CopyChecked(dir / "from", dir / "to", &facts, Sha256Hex(bytes.data(), bytes.size()));
  ASSERT_TRUE(source.ok()) << source.reason();
  EXPECT_EQ(ReadFile(dir / "to"), bytes);
  EXPECT_EQ(source->facts.size, bytes.size());
  const Result<FileContent> copy = ReadContent(dir / "to", false);
  ASSERT_TRUE(copy.ok()) << copy.reason();
  EXPECT_EQ(copy->sha256, source->sha256);
  EXPECT_EQ(copy->facts.mode, 0444u);
  EXPECT_EQ(copy->facts.mtimeSeconds, 1000000000);
  EXPECT_EQ(copy->facts.mtimeNanoseconds, 500000000u);
  // An existing name is never written over.
  EXPECT_FALSE(CopyChecked(dir / "from", dir / "to", nullptr, "").ok());
}

// Each way of giving a finished file its name without replacing another, as the file system
// allows: a free name is taken and the temporary file is gone; a taken name is left as it was.
TEST(DurableFiles, PlacedWithoutReplacingWhicheverWayTheDiskAllows) {
  struct Case {
    const char* what;
    DurableFileSeams seams;
    PlacedBy expected;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"a rename", {}, PlacedBy::kRename},
      {"no rename that keeps a taken name", {.noRenameWithoutReplacing = true}, PlacedBy::kCopy},
#else
      {"a hard link", {}, PlacedBy::kLink},
      {"no hard links (FAT)", {.noHardLinks = true}, PlacedBy::kRename},
      {"neither", {.noHardLinks = true, .noRenameWithoutReplacing = true}, PlacedBy::kCopy},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes bytes = Pattern(70000);
    WriteFile(dir / "temp", bytes);
    WriteFile(dir / "taken", std::string("someone else's"));
    ScopedDurableFileSeams seams(c.seams);
    const Result<Placement> taken = PlaceIfFree(dir / "temp", dir / "taken");
    ASSERT_TRUE(taken.ok()) << taken.reason();
    EXPECT_EQ(taken->placing, Placing::kTaken);
    EXPECT_EQ(test::ReadText(dir / "taken"), "someone else's");
    EXPECT_EQ(ReadFile(dir / "temp"), bytes);
    // A name that cannot be made at all is neither Done nor Taken: the reason names it.
    const Result<Placement> failed = PlaceIfFree(dir / "temp", dir / "no-folder" / "free");
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.reason().find("no-folder"), std::string::npos) << failed.reason();
    EXPECT_EQ(ReadFile(dir / "temp"), bytes);
    const Result<Placement> placed = PlaceIfFree(dir / "temp", dir / "free");
    ASSERT_TRUE(placed.ok()) << placed.reason();
    ASSERT_EQ(placed->placing, Placing::kDone);
    EXPECT_EQ(placed->how, c.expected);
    EXPECT_EQ(ReadFile(dir / "free"), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "temp"));
  }
}

}  // namespace
}  // namespace vantorel
