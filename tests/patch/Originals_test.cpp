#include "patch/Originals.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An original is never replaced, not even when it is made while another is being made.
TEST(Originals, NeverOverwritten) {
  TempDir dir;
  WriteFile(dir / "gp2.exe", std::string("now"));
  WriteFile(dir / "gp2.exe.before-vantorel", std::string("as it was"));
  std::string why;
  EXPECT_TRUE(KeepOriginal(dir / "gp2.exe", &why));
  EXPECT_EQ(ReadFile(dir / "gp2.exe.before-vantorel"), Bytes({'a', 's', ' ', 'i', 't', ' ', 'w', 'a', 's'}));
  EXPECT_FALSE(KeepOriginal(dir / "missing.exe", &why));
  EXPECT_NE(why.find("missing.exe"), std::string::npos);
  // Only the two files: no temporary copies left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace vantorel
