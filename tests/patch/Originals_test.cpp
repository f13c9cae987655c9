#include "patch/Originals.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An original is never replaced.
TEST(Originals, NeverOverwritten) {
  TempDir dir;
  WriteFile(dir / "gp2.exe", std::string("now"));
  WriteFile(dir / "gp2.exe.before-vantorel", std::string("was"));
  const KeepResult kept = KeepOriginal(dir.path(), dir / "gp2.exe");
  EXPECT_TRUE(kept.ok) << kept.why;
  EXPECT_EQ(ReadFile(dir / "gp2.exe.before-vantorel"), Bytes({'w', 'a', 's'}));
}

}  // namespace
}  // namespace vantorel
