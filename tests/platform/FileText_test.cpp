#include "platform/FileText.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace vantorel {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(FileText, ReadsTheFileWholeOrUpToTheLimit) {
  TempDir dir;
  // Longer than one piece of the read, with a zero byte inside.
  std::string text(200000, 'a');
  text[70000] = '\0';
  WriteFile(dir / "f", text);
  const struct {
    size_t limit;
    size_t expected;
  } kCases[] = {
      {std::numeric_limits<size_t>::max(), 200000}, {200001, 200000}, {150001, 150001}, {65536, 65536}, {1, 1}, {0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    const auto read = ReadFileText(dir / "f", {.limit = c.limit});
    ASSERT_TRUE(read.ok()) << read.reason();
    EXPECT_EQ(*read, text.substr(0, c.expected));
  }
  const auto bytes = ReadFileBytes(dir / "f", {.limit = 3});
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{'a', 'a', 'a'}));
}

TEST(FileText, NamesWhyAFileCannotBeRead) {
  TempDir dir;
  std::filesystem::create_directories(dir / "folder");
  WriteFile(dir / "empty", std::string());
  const auto missing = ReadFileText(dir / "missing");
  EXPECT_FALSE(missing.ok());
#ifndef _WIN32
  EXPECT_EQ(missing.reason(), "No such file or directory");
#endif
  EXPECT_EQ(ReadFileText(dir / "folder").reason(), kFolderReason);
  EXPECT_EQ(ReadFileText(dir / "folder", {.missingReadsEmpty = true}).reason(), kFolderReason);
  // Only a missing file reads as empty when asked; an empty file always does.
  for (const auto* name : {"missing", "empty"}) {
    SCOPED_TRACE(name);
    const auto read = ReadFileText(dir / name, {.missingReadsEmpty = true});
    ASSERT_TRUE(read.ok()) << read.reason();
    EXPECT_EQ(*read, "");
  }
  ASSERT_TRUE(ReadFileText(dir / "empty").ok());
#ifndef _WIN32
  // A pipe is refused without waiting for a writer.
  ASSERT_TRUE(test::MakeFifo(dir / "fifo"));
  EXPECT_EQ(ReadFileText(dir / "fifo").reason(), kNotRegularFileReason);
#endif
}

}  // namespace
}  // namespace vantorel
