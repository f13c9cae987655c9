// vantorel-cli restore, and what patch says about the copies it keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CockpitFixture.h"
#include "TestFiles.h"
#include "platform/Leftovers.h"
#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CliResult;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A failure: exit 1, exactly one error line on stderr.
void ExpectOneErrorLine(const CliResult& r, const std::string& text) {
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_THAT(r.err, StartsWith("vantorel-cli: error: "));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr(text));
}

// Every file under `folder` with its bytes (a link or a folder by what it is).
std::map<std::string, Bytes> Files(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = PathToUtf8(it->path().lexically_relative(folder));
    if (it->is_symlink()) {
      files[name] = {'L'};
    } else if (it->is_directory()) {
      files[name] = {'D'};
    } else {
      files[name] = ReadFile(it->path());
    }
  }
  return files;
}

// Dates a folder back (Windows sets a folder's times only through a handle opened for it).
void DateBack(const fs::path& folder, std::chrono::minutes ago) {
#ifdef _WIN32
  const auto since1970 =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch() - ago);
  const uint64_t ticks = static_cast<uint64_t>(since1970.count() / 100) + 116444736000000000ULL;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE handle = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &time));
  CloseHandle(handle);
#else
  fs::last_write_time(folder, fs::file_time_type::clock::now() - ago);
#endif
}

class CliRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    gp2_ = dir_.path() / PathFromUtf8("GP2 \xC3\x9C");  // "GP2 Ü": the names travel as UTF-8
    fs::create_directories(gp2_ / "BITMAPS");
    WriteFile(gp2_ / "GP2.EXE", test::FakeGameExe());
    WriteFile(gp2_ / "BITMAPS" / "CPITLOW.PCX", std::string("old"));
    spec_.typeByte = 1;
    spec_.picture = test::SolidPcx(8, 4, 30, 60, 90);
    WriteFile(dir_ / "c.vtl", test::MakeCockpit(spec_));
  }
  std::vector<std::string> Env() const { return {"XDG_CONFIG_HOME=" + PathToUtf8(dir_ / "config")}; }
  CliResult Patch(const std::vector<std::string>& more = {"--picture", "--backup"}) {
    std::vector<std::string> args = {"patch", PathToUtf8(dir_ / "c.vtl"), "--gp2", PathToUtf8(gp2_)};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args, Env());
  }
  CliResult Restore(bool force = false) {
    std::vector<std::string> args = {"restore", "--gp2", PathToUtf8(gp2_)};
    if (force) args.push_back("--force");
    return RunCli(args, Env());
  }
  TempDir dir_;
  fs::path gp2_;
  test::CockpitSpec spec_;
};

// patch says what it kept and how; a new installation of the game stops restore, which says why
// and changes nothing, until --force; the next patch keeps the new gp2.exe as the original.
TEST_F(CliRestore, ANewInstallationIsNotLost) {
  const CliResult patched = Patch();
  ASSERT_EQ(patched.exitCode, 0) << patched.err;
#ifdef _WIN32
  const std::string way = "named by a rename";
#else
  const std::string way = "named by a hard link";
#endif
  EXPECT_THAT(patched.out, HasSubstr("Kept " + PathToUtf8(gp2_ / "GP2.EXE") + " as it was in " +
                                     PathToUtf8(gp2_ / "GP2.EXE.before-vantorel") + ", checked, " + way + "\n"));
  EXPECT_THAT(patched.out, HasSubstr("Noted that " + PathToUtf8(gp2_ / "BITMAPS" / "cpitlow.bak") +
                                     " did not exist before the patch: restore removes it again\n"));

  Bytes reinstalled = test::FakeGameExe();
  reinstalled[77] = 1;
  WriteFile(gp2_ / "GP2.EXE", reinstalled);
  const auto before = Files(gp2_);
  const CliResult refused = Restore();
  ExpectOneErrorLine(refused, "\"" + PathToUtf8(gp2_ / "GP2.EXE") + "\" is no longer what the last patch left");
  EXPECT_THAT(refused.err, HasSubstr("nothing was changed (restore --force puts the originals back all the same)"));
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(Files(gp2_), before);

  ASSERT_EQ(Patch().exitCode, 0);
  const CliResult restored = Restore();
  ASSERT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_THAT(restored.out, StartsWith("Restored " + PathToUtf8(gp2_ / "GP2.EXE") + "\n"));
  EXPECT_THAT(restored.out, HasSubstr("Left alone: " + PathToUtf8(gp2_ / "GP2.EXE.before-vantorel.1")));
  EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE"), reinstalled);
  EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE.before-vantorel.1"), test::FakeGameExe());
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX"), Bytes({'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(gp2_ / "BITMAPS" / "cpitlow.bak"));

  // --force over a changed file.
  ASSERT_EQ(Patch().exitCode, 0);
  WriteFile(gp2_ / "BITMAPS" / "CPITLOW.PCX", std::string("changed by hand"));
  ExpectOneErrorLine(Restore(), "CPITLOW.PCX\" is no longer what the last patch left");
  const CliResult forced = Restore(true);
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE"), reinstalled);
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX"), Bytes({'o', 'l', 'd'}));
}

// A kept copy that is not a copy Vantorel kept: restore refuses with the reason and writes
// nothing; a name taken by a link or a folder stops the patch.
TEST_F(CliRestore, KeptCopiesMustBeTheFilesKept) {
  ASSERT_EQ(Patch().exitCode, 0);
  const fs::path copy = gp2_ / "GP2.EXE.before-vantorel";
  fs::resize_file(copy, 1000);
  auto before = Files(gp2_);
  ExpectOneErrorLine(Restore(true), "is 1000 bytes where the copy kept was 1300000 bytes");
  EXPECT_EQ(Files(gp2_), before);
  ExpectOneErrorLine(Patch(), "it has been changed");
  EXPECT_EQ(Files(gp2_), before);

#ifndef _WIN32
  fs::remove(copy);
  WriteFile(dir_ / "small", std::string("6bytes"));
  fs::create_symlink(dir_ / "small", copy);
  before = Files(gp2_);
  ExpectOneErrorLine(Restore(true), "is a symbolic link, not the copy");
  EXPECT_EQ(Files(gp2_), before);

  // Before any patch: a link to nothing where the copy goes.
  fs::remove_all(gp2_);
  SetUp();
  fs::create_symlink(dir_ / "nothing", copy);
  before = Files(gp2_);
  ExpectOneErrorLine(Patch(), "is a symbolic link, not a copy Vantorel kept; move it away");
  EXPECT_EQ(Files(gp2_), before);
#endif
}

// GP2.EXE renamed gp2.exe after the patch: restore puts the original there, not beside it.
TEST_F(CliRestore, FindsTheGameFileIgnoringCase) {
  ASSERT_EQ(Patch({}).exitCode, 0);
  fs::rename(gp2_ / "GP2.EXE", gp2_ / "x");
  fs::rename(gp2_ / "x", gp2_ / "gp2.exe");
  const CliResult r = Restore();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Restored " + PathToUtf8(gp2_ / "gp2.exe") + "\n");
  EXPECT_EQ(Files(gp2_).size(), 3u);  // gp2.exe, BITMAPS, BITMAPS/CPITLOW.PCX
  EXPECT_EQ(ReadFile(gp2_ / "gp2.exe"), test::FakeGameExe());
}

// A disk too full for the copy: the patch says so in the system's words and writes nothing.
TEST_F(CliRestore, AFullDiskStopsThePatch) {
#ifdef _WIN32
  GTEST_SKIP() << "no small disk to mount";
#else
  const fs::path disk = dir_ / "disk";
  fs::create_directories(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a small disk here";
  }
  struct Unmount {
    fs::path disk;
    ~Unmount() { umount2(disk.c_str(), MNT_DETACH); }
  } unmount{disk};
  fs::create_directories(disk / "BITMAPS");
  WriteFile(disk / "GP2.EXE", test::FakeGameExe());
  const auto before = Files(disk);
  gp2_ = disk;
  const CliResult r = Patch();
  ExpectOneErrorLine(r, "No space left on device");
  EXPECT_THAT(r.err, HasSubstr("nothing was written"));
  EXPECT_EQ(Files(disk), before);
#endif
}

// The temporary folders of command-line runs that were killed go with the next run, once older
// than any run takes and their process is gone; others' stay.
TEST_F(CliRestore, FoldersOfKilledRunsAreRemoved) {
  const fs::path temp = dir_ / "tmp";
  fs::create_directories(temp);
  long gone = 999999;
  while (!ProcessIsGone(gone)) --gone;
  struct Folder {
    std::string name;
    bool old;
    bool removed;
  };
  const Folder folders[] = {
      {"vantorel-cli-" + std::to_string(gone) + "-1", true, true},
      {"vantorel-cli-123456789", true, true},  // an earlier release's name
      {"vantorel-cli-" + std::to_string(gone) + "-2", false, false},
      {"vantorel-cli-" + std::to_string(CurrentProcessId()) + "-3", true, false},
      {"vantorel-clippings", true, false},
  };
  for (const auto& f : folders) {
    fs::create_directories(temp / f.name);
    WriteFile(temp / f.name / "cockpit.pcx", std::string("picture"));
    if (f.old) DateBack(temp / f.name, std::chrono::minutes(30));
  }
  std::vector<std::string> env = Env();
  env.insert(env.end(), {"TMPDIR=" + PathToUtf8(temp), "TMP=" + PathToUtf8(temp), "TEMP=" + PathToUtf8(temp)});
  const CliResult r = RunCli({"patch", PathToUtf8(dir_ / "c.vtl"), "--gp2", PathToUtf8(gp2_), "--picture"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const auto& f : folders) EXPECT_EQ(fs::exists(temp / f.name), !f.removed) << f.name;
  EXPECT_EQ(std::distance(fs::directory_iterator(temp), {}), 3);  // its own folder went too
}

TEST(Cli, RestoreUsageNamesForce) {
  const CliResult r = RunCli({"help", "restore"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, StartsWith("usage: vantorel-cli restore [--gp2 FOLDER] [--force]\n"));
  EXPECT_THAT(RunCli({"restore", "--frobnicate"}).err, HasSubstr("usage: vantorel-cli restore"));
}

}  // namespace
}  // namespace vantorel
