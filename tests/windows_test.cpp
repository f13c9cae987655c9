// The Windows side of the platform layers, read back with the registry's own calls: the stored
// GP2 folder under HKEY_CURRENT_USER\Software\Vantorel, the four association entries that
// vantorel-cli writes among the user's classes (HKEY_CURRENT_USER\Software\Classes), the
// executable's own folder, and GP2 folders given with drive letters and backslashes. Built for
// Windows only.
//
// These tests change the current user's registry. Each one holds the tests' registry lock while
// it does, puts a stored GP2 folder back as it was, and leaves an association that was already
// there alone (it skips).
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "CockpitFixture.h"
#include "TestFiles.h"
#include "commands/MainWindowState.h"
#include "platform/ProgramPath.h"
#include "platform/Settings.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::CliResult;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;
using ::testing::HasSubstr;

// A registry value as the registry holds it.
struct RegistryValue {
  DWORD type = REG_NONE;
  std::wstring text;  // for string types
};

std::optional<RegistryValue> QueryValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return std::nullopt;
  RegistryValue value;
  DWORD size = 0;
  std::optional<RegistryValue> result;
  if (RegQueryValueExW(handle, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(handle, name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS) {
      if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) value.text = data.data();
      result = value;
    }
  }
  RegCloseKey(handle);
  return result;
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// "D:\Spiele\GP2 Ü", with a letter outside ASCII.
constexpr const char* kFolderOutsideAscii = "D:\\Spiele\\GP2 \xC3\x9C";

// ---- the settings store: HKEY_CURRENT_USER\Software\Vantorel, string value PATH

TEST(WindowsSettings, TheGp2FolderIsAStringValueUnderSoftwareVantorel) {
  test::ScopedUserRegistryValue stored("Software\\Vantorel", "PATH");
  stored.Remove();
  EXPECT_EQ(OpenUserSettings()->ReadString(kSettingsSection, kGp2PathName, "none"), "none");

  OpenUserSettings()->WriteString(kSettingsSection, kGp2PathName, kFolderOutsideAscii);
  const auto value = QueryValue(HKEY_CURRENT_USER, L"Software\\Vantorel", L"PATH");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->text, L"D:\\Spiele\\GP2 \u00DC");
  EXPECT_EQ(OpenUserSettings()->ReadString(kSettingsSection, kGp2PathName, ""), kFolderOutsideAscii);

  // Another program's string, read as it is.
  stored.SetString("E:\\GP2");
  EXPECT_EQ(OpenUserSettings()->ReadString(kSettingsSection, kGp2PathName, ""), "E:\\GP2");
}

TEST(WindowsSettings, AValueOfAnotherTypeIsAnError) {
  test::ScopedUserRegistryValue stored("Software\\Vantorel", "PATH");
  stored.SetDword(1);
  try {
    OpenUserSettings()->ReadString(kSettingsSection, kGp2PathName, "");
    FAIL() << "a REG_DWORD was read as a string";
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'PATH'");
  }

  // vantorel-cli patch without --gp2 reads the stored folder: the same error, and nothing else.
  TempDir dir;
  WriteFile(dir / "c.vtl", test::MakeCockpit({}));
  const CliResult r = RunCli({"patch", PathToUtf8(dir / "c.vtl")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vantorel-cli: error: Invalid data type for 'PATH'\n");
}

// ---- the association, written by vantorel-cli and read back from the user's classes

// A key among the current user's classes, which Windows shows to the user through
// HKEY_CLASSES_ROOT.
std::wstring UserClass(const std::wstring& key) { return L"Software\\Classes\\" + key; }

TEST(WindowsAssociation, TheCliWritesTheFourEntriesAndRemovesThem) {
  test::RegistryLock lock;
  if (KeyExists(HKEY_CURRENT_USER, UserClass(L".VTL").c_str()) ||
      KeyExists(HKEY_CURRENT_USER, UserClass(L"VTL File").c_str())) {
    GTEST_SKIP() << "this machine has a .VTL association of its own";
  }
  // A copy of vantorel-cli in a folder whose name has a letter outside ASCII, with the window
  // program beside it: the default program of `associate`, found through the executable's folder.
  TempDir dir;
  const auto folder = dir.path() / PathFromUtf8("Programme \xC3\x9C");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(PathFromUtf8(VANTOREL_CLI), folder / "vantorel-cli.exe");
  WriteFile(folder / "vantorel.exe", std::string("MZ"));
  const std::wstring program = (folder / "vantorel.exe").wstring();

  CliResult r = test::RunProgram(folder / "vantorel-cli.exe", {"associate"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ".VTL file extension succesfully registered to Vantorel\n");
  const struct {
    const wchar_t* key;
    std::wstring value;
  } kEntries[] = {
      {L".VTL", L"VTL File"},
      {L"VTL File", L"GP2 Gaugewright File"},
      {L"VTL File\\DefaultIcon", program + L",0"},
      {L"VTL File\\Shell\\Open\\Command", L"\"" + program + L"\" \"%1\""},
  };
  for (const auto& entry : kEntries) {
    SCOPED_TRACE(PathToUtf8(entry.key));
    const auto value = QueryValue(HKEY_CURRENT_USER, UserClass(entry.key).c_str(), L"");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value->text, entry.value);
  }

  r = test::RunProgram(folder / "vantorel-cli.exe", {"unassociate"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ".VTL file extension succesfully unregistered\n");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserClass(L".VTL").c_str()));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserClass(L"VTL File").c_str()));
}

// ---- the executable's folder

TEST(WindowsProgramPath, TemporaryPicturesGoBesideTheExecutableThenUnderLocalAppData) {
  const auto executable = ProgramExecutable();
  EXPECT_EQ(executable.filename(), "vantorel_tests.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(executable));
  EXPECT_TRUE(executable.is_absolute());
  const wchar_t* localAppData = _wgetenv(L"LOCALAPPDATA");
  ASSERT_NE(localAppData, nullptr);
  EXPECT_EQ(DefaultTempFolders(),
            (std::vector<std::filesystem::path>{executable.parent_path() / "temp",
                                                std::filesystem::path(localAppData) / "Vantorel" / "temp"}));
}

// ---- GP2 folders as Windows users write them

TEST(WindowsCli, PatchTakesTheGp2FolderWithDriveLetterAndBackslashes) {
  TempDir dir;
  const auto gp2 = dir / "GP2";
  std::filesystem::create_directories(gp2 / "BITMAPS");
  WriteFile(gp2 / "BITMAPS" / "CPITLOW.PCX", std::string("old"));
  test::CockpitSpec spec;
  spec.typeByte = 1;  // VGA
  spec.picture = test::SolidPcx(8, 4, 30, 60, 90);
  WriteFile(dir / "c.vtl", test::MakeCockpit(spec));

  const std::string native = PathToUtf8(gp2);
  ASSERT_EQ(native.substr(1, 2), ":\\") << native;
  std::string slashes = native;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::string lowerDrive = native;
  lowerDrive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerDrive[0])));
  for (const std::string& given : {native, native + "\\", slashes, lowerDrive}) {
    SCOPED_TRACE(given);
    WriteFile(gp2 / "GP2.EXE", test::FakeGameExe());
    const CliResult r = RunCli({"patch", PathToUtf8(dir / "c.vtl"), "--gp2", given, "--picture"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes after = ReadFile(gp2 / "GP2.EXE");
    EXPECT_EQ(after[1284016], 11);  // gear x, VGA
    EXPECT_EQ(after[1284017], 0);
    EXPECT_EQ(ReadFile(gp2 / "BITMAPS" / "CPITLOW.PCX"), spec.picture);
    WriteFile(gp2 / "BITMAPS" / "CPITLOW.PCX", std::string("old"));
  }
  // The executable as the user sees it: the folder as given, a backslash and the name on disk.
  const CliResult r = RunCli({"patch", PathToUtf8(dir / "c.vtl"), "--gp2", native});
  EXPECT_THAT(r.out, HasSubstr("Wrote the cockpit layout into " + native + "\\GP2.EXE (59 values)\n"));
}

}  // namespace
}  // namespace vantorel
#endif  // _WIN32
