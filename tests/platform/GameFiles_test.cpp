#include "platform/GameFiles.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace vantorel {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(GameFiles, FoundIgnoringCase) {
  TempDir dir;
  std::filesystem::create_directories(dir / "BITMAPS");
  WriteFile(dir / "GP2.EXE", std::string("x"));
  WriteFile(dir / "BITMAPS" / "CpitHi.Pcx", std::string("x"));

  EXPECT_EQ(FindGameFile(dir.path(), "gp2.exe"), dir / "GP2.EXE");
  EXPECT_EQ(FindGameFile(dir.path(), "bitmaps/cpithi.pcx"), dir.path() / "BITMAPS" / "CpitHi.Pcx");
  // Not there yet: the usual spelling inside the folder that exists.
  EXPECT_EQ(FindGameFile(dir.path(), "bitmaps/cpithi.bak"), dir.path() / "BITMAPS" / "cpithi.bak");
  EXPECT_EQ(FindGameFile(dir.path(), "sounds/x.wav"), dir.path() / "sounds" / "x.wav");
#ifndef _WIN32  // where file names ignore case, there is only one of them
  // An exact match wins over another spelling.
  WriteFile(dir / "gp2.exe", std::string("y"));
  EXPECT_EQ(FindGameFile(dir.path(), "gp2.exe"), dir / "gp2.exe");
#endif
}

}  // namespace
}  // namespace vantorel
