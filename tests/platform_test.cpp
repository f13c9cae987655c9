/*
 * Runs file lookup, file operations and the settings store against real files in temporary
 * folders. The tests build a folder, call the platform code, then read the files back to check
 * results and exact contents. Several failing calls are followed by a check that other files
 * stayed as they were or that the error carries the expected text. The last test changes an
 * environment variable of the whole process and puts it back before it ends.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "TestFiles.h"
#include "platform/FileOperation.h"
#include "platform/GameFiles.h"
#include "platform/Settings.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

using test::ReadFile;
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
  // Neither part exists, so the spelling asked for comes back unchanged below the base folder.
  EXPECT_EQ(FindGameFile(dir.path(), "sounds/x.wav"), dir.path() / "sounds" / "x.wav");
#ifndef _WIN32  // where file names ignore case, there is only one of them
  // An exact match wins over another spelling.
  WriteFile(dir / "gp2.exe", std::string("y"));
  EXPECT_EQ(FindGameFile(dir.path(), "gp2.exe"), dir / "gp2.exe");
#endif
}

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
  // The target is an existing folder, which Copy must refuse rather than put the file inside it.
  EXPECT_FALSE(files.Copy(dir / "a", dir.path()));

  EXPECT_TRUE(files.Delete(dir / "c"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c"));
  EXPECT_FALSE(files.Delete(dir / "c"));
  // No stray temporary files are left behind.
  int count = 0;
  // With c deleted, just a and b may remain; a leftover from a successful or failed copy would
  // make the count 3 or more.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++count;
  EXPECT_EQ(count, 2);
}

TEST(FileOperation, NamesWithLettersOutsideAscii) {
  TempDir dir;
  // PathFromUtf8 matters on Windows, where a path built from a plain char string is read in the
  // system's code page instead of UTF-8.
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

TEST(Settings, IniStoreKeepsThePathAndTheRestOfTheFile) {
  TempDir dir;
  IniSettingsStore store(dir / "cfg" / "vantorel.ini");
  EXPECT_EQ(store.ReadString("Vantorel", "PATH", ""), "");
  // The value itself holds an equals sign, so reading must split the line at the first one.
  store.WriteString("Vantorel", "PATH", "/games/gp2 = old");
  EXPECT_EQ(store.ReadString("Vantorel", "PATH", ""), "/games/gp2 = old");
  const auto first = ReadFile(dir / "cfg" / "vantorel.ini");
  EXPECT_EQ(std::string(first.begin(), first.end()), "[Vantorel]\nPATH=/games/gp2 = old\n");

  // PATH also stands in another section, and the target section lacks it. The new line must go in
  // at the end of [Vantorel], before [Last], and the next write must replace it in place.
  WriteFile(dir / "cfg" / "vantorel.ini", std::string("[Other]\nPATH=no\n[Vantorel]\nX=1\n[Last]\nY=2\n"));
  store.WriteString("Vantorel", "PATH", "/new");
  EXPECT_EQ(store.ReadString("Vantorel", "PATH", ""), "/new");
  EXPECT_EQ(store.ReadString("Other", "PATH", ""), "no");
  EXPECT_EQ(store.ReadString("Vantorel", "X", ""), "1");
  EXPECT_EQ(store.ReadString("Last", "Y", ""), "2");
  store.WriteString("Vantorel", "PATH", "/newer");
  const auto text = ReadFile(dir / "cfg" / "vantorel.ini");
  EXPECT_EQ(std::string(text.begin(), text.end()), "[Other]\nPATH=no\n[Vantorel]\nX=1\nPATH=/newer\n[Last]\nY=2\n");
}

TEST(Settings, ErrorsUseTheStoreTexts) {
  TempDir dir;
  WriteFile(dir / "file", std::string("x"));
  // A regular file stands where a parent folder is needed, so the folder cannot be made.
  IniSettingsStore cannotCreate(dir / "file" / "sub" / "vantorel.ini");
  try {
    cannotCreate.WriteString("Vantorel", "PATH", "/x");
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Failed to create key Vantorel");
  }
  IniSettingsStore store(dir / "vantorel.ini");
  try {
    store.WriteString("Vantorel", "PATH", "two\nlines");
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'PATH'");
  }
#ifndef _WIN32  // a read-only folder on Windows still takes new files
  // Root ignores the permission bits, so the write would succeed and the check would fail.
  if (geteuid() != 0) {
    std::filesystem::create_directories(dir / "ro");
    chmod((dir / "ro").c_str(), 0555);
    IniSettingsStore readOnly(dir / "ro" / "vantorel.ini");
    EXPECT_THROW(readOnly.WriteString("Vantorel", "PATH", "/x"), SettingsError);
  }
#endif
}

TEST(Settings, DefaultFileFollowsXdgConfigHome) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps the settings in the registry";
#else
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The copy is needed because setenv may invalidate the text getenv returned. Later, old is
  // tested for null only, which tells an unset variable from an empty one.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(DefaultSettingsFile(), std::filesystem::path("/tmp/xdg-test/vantorel/vantorel.ini"));
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
#endif
}

}  // namespace
}  // namespace vantorel
