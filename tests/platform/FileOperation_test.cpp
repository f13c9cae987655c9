#include "platform/FileOperation.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(FileOperation, CopyReplacesAndDeleteRemoves) {
  TempDir dir;
  LocalFileOperation files;
  WriteFile(dir / "a", std::string("new"));
  WriteFile(dir / "b", std::string("old"));
  EXPECT_TRUE(files.Copy(dir / "a", dir / "b"));
  EXPECT_EQ(ReadFile(dir / "b"), ReadFile(dir / "a"));
  EXPECT_TRUE(files.Copy(dir / "a", dir / "c"));
  EXPECT_TRUE(std::filesystem::exists(dir / "c"));

  // A copy that cannot be made leaves the target as it was.
  EXPECT_FALSE(files.Copy(dir / "missing", dir / "b"));
  EXPECT_EQ(ReadFile(dir / "b"), ReadFile(dir / "a"));
  EXPECT_FALSE(files.Copy(dir / "a", dir / "nofolder" / "x"));
  EXPECT_FALSE(files.Copy(dir / "a", dir.path()));

  EXPECT_TRUE(files.Delete(dir / "c"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c"));
  EXPECT_FALSE(files.Delete(dir / "c"));
  // No stray temporary files are left behind.
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++count;
  EXPECT_EQ(count, 2);
}

// A file copied onto itself is not copied, whatever name reaches it: reporting success would claim
// a second copy (a backup) that does not exist.
TEST(FileOperation, CopyOntoItselfFails) {
  TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  WriteFile(dir / "picture", std::string("the only copy"));
  std::error_code ec;
  std::filesystem::create_hard_link(dir / "picture", dir / "hard", ec);
  const bool hardLink = !ec;
  std::filesystem::create_symlink(dir / "picture", dir / "soft", ec);
  const bool symlink = !ec;
  struct Case {
    const char* what;
    std::filesystem::path to;
    bool available;
  };
  const Case cases[] = {
      {"the same name", dir / "picture", true},
      {"the same name through another folder", dir / "sub" / ".." / "picture", true},
      {"a hard link to it", dir / "hard", hardLink},
      {"a symbolic link to it", dir / "soft", symlink},
  };
  LocalFileOperation files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.available) continue;
    EXPECT_FALSE(files.Copy(dir / "picture", c.to));
    EXPECT_FALSE(files.Copy(c.to, dir / "picture"));
    const auto text = ReadFile(dir / "picture");
    EXPECT_EQ(std::string(text.begin(), text.end()), "the only copy");
  }
}

TEST(FileOperation, NamesWithLettersOutsideAscii) {
  TempDir dir;
  const auto folder = dir.path() / PathFromUtf8("Spiele \xC3\x9C");  // "Spiele Ü"
  std::filesystem::create_directories(folder);
  const auto from = folder / PathFromUtf8("Bild-\xC3\xA9.pcx");
  const auto to = folder / PathFromUtf8("Kopie-\xC3\x9F.pcx");
  WriteFile(from, std::string("new"));
  WriteFile(to, std::string("old"));
  LocalFileOperation files;
  EXPECT_TRUE(files.Copy(from, to));
  EXPECT_EQ(ReadFile(to), ReadFile(from));
  const std::string text = "written whole";
  EXPECT_TRUE(WriteFileReplacing(to, text.data(), text.size()));
  EXPECT_EQ(ReadFile(to), test::Bytes(text.begin(), text.end()));
  EXPECT_TRUE(files.Delete(from));
  EXPECT_FALSE(std::filesystem::exists(from));
  // Only the copy is left: no temporary file under a garbled name.
  std::vector<std::filesystem::path> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<std::filesystem::path>{to});
}

}  // namespace
}  // namespace vantorel
