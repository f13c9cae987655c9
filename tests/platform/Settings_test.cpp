/*
 * Runs the INI settings store against real files and checks the exact text it writes, the values
 * it reads back and the messages of the errors it throws. The tests that touch files each work in
 * a temporary folder of their own, so no state passes between them. The default path test writes
 * no file: it changes an environment variable of the whole process and has to put it back.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "TestFiles.h"
#include "platform/Settings.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(Settings, IniStoreKeepsThePathAndTheRestOfTheFile) {
  TempDir dir;
  IniSettingsStore store(dir / "cfg" / "vantorel.ini");
  EXPECT_EQ(store.ReadString("Vantorel", "PATH", ""), "");
  // The value holds an equals sign itself, so reading has to split the line at the first one;
  // splitting at the last would give "old".
  store.WriteString("Vantorel", "PATH", "/games/gp2 = old");
  EXPECT_EQ(store.ReadString("Vantorel", "PATH", ""), "/games/gp2 = old");
  const auto first = ReadFile(dir / "cfg" / "vantorel.ini");
  EXPECT_EQ(std::string(first.begin(), first.end()), "[Vantorel]\nPATH=/games/gp2 = old\n");

  // PATH also stands in an earlier section and another section follows: a write that ignored
  // sections would change [Other], and one that appended to the file would land in [Last].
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

// Blanks around the value are not part of it, as the platform's own INI reading has it.
TEST(Settings, IniValuesAreTrimmed) {
  const std::pair<const char*, const char*> cases[] = {
      {"PATH = /x\n", "/x"},
      {"PATH=/x  \n", "/x"},
      {" PATH\t=\t/games/gp2 two \r\n", "/games/gp2 two"},
      {"PATH=\n", ""},
  };
  for (const auto& [line, value] : cases) {
    SCOPED_TRACE(line);
    TempDir dir;
    WriteFile(dir / "vantorel.ini", std::string("[Vantorel]\n") + line);
    // The fallback differs from every expected value, so an empty PATH, read as "", is told apart
    // from a key that was not found.
    EXPECT_EQ(IniSettingsStore(dir / "vantorel.ini").ReadString("Vantorel", "PATH", "<none>"), value);
  }
}

TEST(Settings, ErrorsUseTheStoreTexts) {
  TempDir dir;
  WriteFile(dir / "file", std::string("x"));
  // A regular file stands where a folder is needed, so "sub" cannot be made.
  IniSettingsStore cannotCreate(dir / "file" / "sub" / "vantorel.ini");
  try {
    cannotCreate.WriteString("Vantorel", "PATH", "/x");
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Failed to create key Vantorel");
  }
  IniSettingsStore store(dir / "vantorel.ini");
  try {
    // The line break would end the entry early and leave "lines" as a line of its own.
    store.WriteString("Vantorel", "PATH", "two\nlines");
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'PATH'");
  }
#ifndef _WIN32  // a read-only folder on Windows still takes new files
  // Root may write despite mode 0555, so nothing would be thrown.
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
  // Copied before setenv, which may invalidate the pointer from getenv; afterwards the pointer is
  // only tested for null.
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
