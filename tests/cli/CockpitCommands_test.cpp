// vantorel-cli info, extract and patch, and file names outside ASCII through every command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "CockpitFixture.h"
#include "TestFiles.h"
#include "cli/Json.h"
#include "patch/Layout.h"
#include "patch/PatchMap.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::CliResult;
using test::MakeCockpit;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A failure: exit 1, nothing on stdout, exactly one error line on stderr.
void ExpectFailure(const CliResult& r, const std::string& text = "") {
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("vantorel-cli: error: "));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  if (!text.empty()) {
    EXPECT_THAT(r.err, HasSubstr(text));
  }
}

TEST(Cli, InfoPrintsOneJsonObject) {
  TempDir dir;
  test::CockpitSpec spec;
  spec.typeByte = 1;
  spec.versionByte = 12;
  spec.lcdByte = 10;
  spec.pictureName = "..\\PICS\\Caf\xE9\".PCX";
  WriteFile(dir / "c.vtl", MakeCockpit(spec));
  const CliResult r = RunCli({"info", (dir / "c.vtl").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string expected = R"({"typeByte":1,"type":"VGA","versionByte":12,"version":"1.12","elements":[)";
  for (size_t i = 0; i < kElementTable.size(); ++i) {
    expected += std::string(i ? "," : "") + "{\"name\":\"" + kElementTable[i].name +
                "\",\"x\":" + std::to_string(10 * (i + 1) + 1) + ",\"y\":" + std::to_string(10 * (i + 1) + 2) + "}";
  }
  expected += R"(],"lcdunit":136,"picture":{"name":"..\\PICS\\Café\".PCX","size":8}})"
              "\n";
  EXPECT_EQ(r.out, expected);

  spec.typeByte = 5;
  WriteFile(dir / "c.vtl", MakeCockpit(spec));
  const CliResult other = RunCli({"info", (dir / "c.vtl").string()});
  EXPECT_EQ(other.exitCode, 0);
  EXPECT_THAT(other.out, StartsWith(R"({"typeByte":5,"type":null,)"));
  EXPECT_THAT(other.out, HasSubstr(R"("lcdunit":0,)"));
}

// Hostile cockpit files: a clear error naming the file, no crash, nothing printed or written.
TEST(Cli, HostileFilesFailCleanly) {
  struct Case {
    const char* why;
    Bytes bytes;
  };
  Bytes negative = MakeCockpit({});
  negative[10] = 2;
  negative[32] = '-';
  negative[33] = '9';
  negative[34] = 0;
  Bytes huge = MakeCockpit({});
  huge[10] = 10;
  for (int i = 0; i < 10; ++i) huge[32 + i] = static_cast<uint8_t>("2147483647"[i]);
  huge[42] = 0;
  Bytes notNumber = MakeCockpit({});
  notNumber[32] = 'z';
  Bytes namePastEnd = MakeCockpit({});
  namePastEnd[762] = 255;
  namePastEnd.resize(900);
  Bytes full = MakeCockpit({});
  const Case cases[] = {
      {"empty", {}},
      {"truncated before the LCD byte", Bytes(full.begin(), full.begin() + 300)},
      {"truncated inside the picture", Bytes(full.begin(), full.end() - 1)},
      {"negative size", negative},
      {"huge size", huge},
      {"size not a number", notNumber},
      {"name past the end", namePastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    WriteFile(dir / "bad.vtl", c.bytes);
    ExpectFailure(RunCli({"info", (dir / "bad.vtl").string()}), "bad.vtl");
    ExpectFailure(RunCli({"extract", (dir / "bad.vtl").string(), (dir / "out.pcx").string()}), "bad.vtl");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pcx"));
  }
  TempDir dir;
  ExpectFailure(RunCli({"info", (dir / "missing.vtl").string()}), "missing.vtl");
  // A folder is said to be one, not read as a file that ends at once.
  std::filesystem::create_directories(dir / "folder.vtl");
  for (const char* command : {"info", "extract", "patch", "preview"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, (dir / "folder.vtl").string()};
    if (std::string(command) == "extract" || std::string(command) == "preview")
      args.push_back((dir / "o.ppm").string());
    if (std::string(command) == "patch") args.insert(args.end(), {"--gp2", dir.path().string()});
    ExpectFailure(RunCli(args), "It is a folder");
  }
}

TEST(Cli, ExtractWritesThePictureBytes) {
  TempDir dir;
  test::CockpitSpec spec;
  spec.picture = Bytes(5000);
  for (size_t i = 0; i < spec.picture.size(); ++i) spec.picture[i] = static_cast<uint8_t>(i * 13);
  WriteFile(dir / "c.vtl", MakeCockpit(spec));
  const CliResult r = RunCli({"extract", (dir / "c.vtl").string(), (dir / "out.pcx").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "out.pcx"), spec.picture);
}

class CliPatch : public ::testing::Test {
 protected:
  void SetUp() override {
    gp2_ = dir_ / "GP2";
    std::filesystem::create_directories(gp2_ / "BITMAPS");
    exe_ = test::FakeGameExe();
    WriteFile(gp2_ / "GP2.EXE", exe_);
    WriteFile(gp2_ / "BITMAPS" / "CPITLOW.PCX", std::string("old"));
    spec_.typeByte = 1;
    spec_.picture = test::SolidPcx(8, 4, 30, 60, 90);
    WriteFile(dir_ / "c.vtl", MakeCockpit(spec_));
  }
  std::vector<std::string> Env() const { return {"XDG_CONFIG_HOME=" + (dir_ / "config").string()}; }
  TempDir dir_;
  std::filesystem::path gp2_;
  Bytes exe_;
  test::CockpitSpec spec_;
};

TEST_F(CliPatch, PatchesTheLayoutAndInstallsThePictureWithABackup) {
  const CliResult r =
      RunCli({"patch", (dir_ / "c.vtl").string(), "--gp2", gp2_.string(), "--picture", "--backup"}, Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("\nWrote the cockpit layout into " + (gp2_ / "GP2.EXE").string() + " (59 values)\n"));
  const Bytes after = ReadFile(gp2_ / "GP2.EXE");
  ASSERT_EQ(after.size(), exe_.size());
  EXPECT_EQ(after[1284016], 11);  // gear x, VGA
  EXPECT_EQ(after[1284017], 0);
  EXPECT_EQ(after[kVgaLcdOffset], 153);
  EXPECT_EQ(after[1285300], 0xAB);  // SVGA table untouched
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX"), spec_.picture);
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "cpitlow.bak"), Bytes({'o', 'l', 'd'}));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a patch did, as lines in the order it happened and as one JSON object (given on a failure
// too, with the one error line on stderr): each step's result, the originals kept, the reasons.
TEST_F(CliPatch, ReportsEachStepInOrderAsLinesOrJson) {
  const std::string exe = (gp2_ / "GP2.EXE").string();
  const std::string picture = (gp2_ / "BITMAPS" / "CPITLOW.PCX").string();
  const std::string noOldPicture = (gp2_ / "BITMAPS" / "cpitlow.pcx").string();
  const std::string backup = (gp2_ / "BITMAPS" / "cpitlow.bak").string();
  const std::string wrote = "Wrote the cockpit layout into " + exe + " (59 values)";
  struct Case {
    std::string what;
    std::vector<std::string> flags;
    std::function<void()> setUp;
    int exitCode;
    std::vector<std::string> lines;  // each line's start, in order
    std::vector<std::string> json;   // parts of the JSON object
    std::string error;               // part of the error line
  };
  const Case cases[] = {
      {"picture and backup",
       {"--picture", "--backup"},
       [] {},
       0,
       {"Kept " + exe + " as it was in " + exe + ".before-vantorel", wrote,
        "Kept " + picture + " as it was in " + picture + ".before-vantorel", "Noted that " + backup + " did not exist",
        "Backed up " + picture + " to " + backup, "Installed the cockpit picture as " + picture},
       {R"("layout":{"result":"written","values":59,"failed":0},"picture":{"result":"installed","file":)" +
            cli::JsonString(picture) + R"(},"backup":{"result":"done","file":)" + cli::JsonString(backup) + "}",
        R"("originals":[{"file":)" + cli::JsonString(exe) + R"(,"said":"Kept )", R"("notes":[],"errors":[]})"},
       ""},
      // Nothing to back up: said before the picture goes in.
      {"backup of no picture",
       {"--picture", "--backup"},
       [&] { std::filesystem::remove(picture); },
       0,
       {"Kept ", wrote, "Noted that " + noOldPicture + " did not exist",
        "No cockpit picture to back up at " + noOldPicture, "Installed the cockpit picture as " + noOldPicture},
       {R"("backup":{"result":"nothing to do",)", R"("picture":{"result":"installed",)"},
       ""},
      {"no picture",
       {},
       [] {},
       0,
       {"Kept ", wrote, "Left " + picture + " as it was (no --picture)"},
       {R"("picture":{"result":"not asked",)", R"("backup":{"result":"not asked",)"},
       ""},
      // The picture's name is taken by a folder: the layout is in, the picture is not.
      {"picture not replaced",
       {"--picture", "--backup"},
       [&] {
         std::filesystem::remove(picture);
         std::filesystem::create_directories(picture);
       },
       1,
       {"Kept ", wrote},
       {R"("layout":{"result":"written",)",
        R"("picture":{"result":"skipped","file":)" + cli::JsonString(picture) + R"(,"reason":"cannot keep a copy of )",
        R"("backup":{"result":"skipped",)", R"("errors":["cannot keep a copy of )"},
       "the cockpit picture was not replaced"},
      {"no game program",
       {"--picture"},
       [&] { std::filesystem::remove(gp2_ / "GP2.EXE"); },
       1,
       {},
       {R"("layout":{"result":"refused","values":59,"failed":0,"reason":"GP2 has not been patched: )",
        R"("picture":{"result":"not reached",)", R"("originals":[],)"},
       "does not exist"},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.what + (json ? ", --json" : ""));
      std::filesystem::remove_all(gp2_);
      SetUp();
      c.setUp();
      std::vector<std::string> args = {"patch", (dir_ / "c.vtl").string(), "--gp2", gp2_.string()};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      if (json) args.push_back("--json");
      const CliResult r = RunCli(args, Env());
      EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
      if (c.exitCode == 0) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_THAT(r.err, StartsWith("vantorel-cli: error: "));
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      }
      if (json) {
        EXPECT_THAT(r.out, StartsWith("{\"gp2exe\":"));
        EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
        for (const auto& part : c.json) EXPECT_THAT(r.out, HasSubstr(part));
        continue;
      }
      const std::vector<std::string> lines = Lines(r.out);
      ASSERT_EQ(lines.size(), c.lines.size()) << r.out;
      for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], StartsWith(c.lines[i])) << r.out;
    }
  }
}

TEST_F(CliPatch, UsesTheStoredFolderAndWithoutPictureLeavesPicturesAlone) {
#ifdef _WIN32
  test::ScopedUserRegistryValue stored("Software\\Vantorel", "PATH");
  stored.SetString(gp2_.string());
#else
  std::filesystem::create_directories(dir_ / "config" / "vantorel");
  WriteFile(dir_ / "config" / "vantorel" / "vantorel.ini", "[Vantorel]\nPATH=" + gp2_.string() + "\n");
#endif
  const CliResult r = RunCli({"patch", (dir_ / "c.vtl").string()}, Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Left " + (gp2_ / "BITMAPS" / "CPITLOW.PCX").string() + " as it was (no --picture)\n"));
  EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE")[1284016], 11);
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX"), Bytes({'o', 'l', 'd'}));
  EXPECT_FALSE(std::filesystem::exists(gp2_ / "BITMAPS" / "cpitlow.bak"));

  // No folder given and none stored.
#ifdef _WIN32
  stored.Remove();
#else
  std::filesystem::remove(dir_ / "config" / "vantorel" / "vantorel.ini");
#endif
  ExpectFailure(RunCli({"patch", (dir_ / "c.vtl").string()}, Env()), "GP2 folder");
}

TEST_F(CliPatch, FailuresChangeNothing) {
  // An illegal type byte.
  spec_.typeByte = 2;
  WriteFile(dir_ / "bad.vtl", MakeCockpit(spec_));
  ExpectFailure(RunCli({"patch", (dir_ / "bad.vtl").string(), "--gp2", gp2_.string(), "--picture"}, Env()),
                "Illegal cockpit file!");
  // A cockpit file that ends before the LCD byte: nothing is written.
  Bytes shortFile = MakeCockpit({});
  shortFile.resize(480);
  WriteFile(dir_ / "short.vtl", shortFile);
  const CliResult r = RunCli({"patch", (dir_ / "short.vtl").string(), "--gp2", gp2_.string()}, Env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Read beyond end of file"));
  EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE"), exe_);
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX"), Bytes({'o', 'l', 'd'}));

  // An executable too short for the table: refused whole, never grown.
  const Bytes small(1284000, 0x11);
  WriteFile(gp2_ / "GP2.EXE", small);
  const CliResult tooShort = RunCli({"patch", (dir_ / "c.vtl").string(), "--gp2", gp2_.string()}, Env());
  EXPECT_EQ(tooShort.exitCode, 1);
  EXPECT_THAT(tooShort.err, HasSubstr("too short"));
  EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE"), small);

  // A file of zeros long enough for the tables: not a DOS or Windows program. Nothing is written
  // or created, the pictures included.
  const Bytes zeros(1300000, 0);
  WriteFile(gp2_ / "GP2.EXE", zeros);
  const CliResult notExe =
      RunCli({"patch", (dir_ / "c.vtl").string(), "--gp2", gp2_.string(), "--picture", "--backup"}, Env());
  EXPECT_EQ(notExe.exitCode, 1);
  EXPECT_THAT(notExe.err, HasSubstr("\"MZ\""));
  EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE"), zeros);
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX"), Bytes({'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(gp2_), {}), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(gp2_ / "BITMAPS"), {}), 1);

  // No executable at all.
  std::filesystem::remove(gp2_ / "GP2.EXE");
  const CliResult missing = RunCli({"patch", (dir_ / "c.vtl").string(), "--gp2", gp2_.string()}, Env());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("does not exist"));
  EXPECT_FALSE(std::filesystem::exists(gp2_ / "gp2.exe"));
}

// restore puts gp2.exe and the cockpit picture back as they were before the first patch, however
// many patches came after it; with nothing kept, it says so and fails.
TEST_F(CliPatch, RestorePutsBackWhatTheFirstPatchFound) {
  for (int i = 0; i < 2; ++i) {
    const CliResult r =
        RunCli({"patch", (dir_ / "c.vtl").string(), "--gp2", gp2_.string(), "--picture", "--backup"}, Env());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_NE(ReadFile(gp2_ / "GP2.EXE"), exe_);
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "cpitlow.bak"), spec_.picture);  // the .bak holds the first patch's

  // The stored folder, as patch uses it.
#ifdef _WIN32
  test::ScopedUserRegistryValue stored("Software\\Vantorel", "PATH");
  stored.SetString(gp2_.string());
#else
  std::filesystem::create_directories(dir_ / "config" / "vantorel");
  WriteFile(dir_ / "config" / "vantorel" / "vantorel.ini", "[Vantorel]\nPATH=" + gp2_.string() + "\n");
#endif
  const CliResult r = RunCli({"restore"}, Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The .bak the backups made did not exist before the first patch: it goes again.
  EXPECT_EQ(r.out, "Restored " + (gp2_ / "GP2.EXE").string() + "\nRestored " +
                       (gp2_ / "BITMAPS" / "CPITLOW.PCX").string() + "\nRemoved " +
                       (gp2_ / "BITMAPS" / "cpitlow.bak").string() + " (it did not exist before the first patch)\n");
  EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE"), exe_);
  EXPECT_EQ(ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX"), Bytes({'o', 'l', 'd'}));
  EXPECT_FALSE(std::filesystem::exists(gp2_ / "BITMAPS" / "cpitlow.bak"));

  ExpectFailure(RunCli({"restore", "--gp2", gp2_.string()}, Env()), "nothing to restore");
  ExpectFailure(RunCli({"restore", "--gp2", (dir_ / "nowhere").string()}, Env()), "no GP2 folder");
}

// Two patches of one game folder at once, as two scripts (or a script and a window) start them:
// every round leaves gp2.exe and the cockpit picture as one whole patch left them, never a mix.
TEST_F(CliPatch, TwoPatchesAtOnceNeverMix) {
  struct Side {
    test::CockpitSpec spec;
    Bytes exe;  // gp2.exe after this patch alone
  };
  Side sides[2];
  for (int s = 0; s < 2; ++s) {
    sides[s].spec = spec_;
    for (int i = 0; i < 29; ++i) {
      sides[s].spec.coords.push_back({static_cast<uint16_t>(1000 * (s + 1) + i), static_cast<uint16_t>(2000 + i)});
    }
    sides[s].spec.lcdByte = static_cast<uint8_t>(40 + s);
    sides[s].spec.picture = test::SolidPcx(120, 40, static_cast<uint8_t>(20 + 100 * s), 10, 10);
    const auto file = dir_ / ("side" + std::to_string(s) + ".vtl");
    WriteFile(file, MakeCockpit(sides[s].spec));
    sides[s].exe = exe_;
    for (const auto& v : ReadLayout(file)) {
      for (const auto& b : PatchBytes(CockpitType::VGA, v.element, v.axis, v.value)) sides[s].exe[b.offset] = b.value;
    }
  }
  int mixed = 0, refused = 0;
  for (int round = 0; round < 12; ++round) {
    WriteFile(gp2_ / "GP2.EXE", exe_);
    CliResult results[2];
    std::thread other([&] {
      results[1] = RunCli({"patch", (dir_ / "side1.vtl").string(), "--gp2", gp2_.string(), "--picture"}, Env());
    });
    results[0] = RunCli({"patch", (dir_ / "side0.vtl").string(), "--gp2", gp2_.string(), "--picture"}, Env());
    other.join();
    const Bytes exe = ReadFile(gp2_ / "GP2.EXE");
    const Bytes picture = ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX");
    // The last one to finish wrote both files whole; a patch refused for the other wrote nothing.
    const bool wholeA = exe == sides[0].exe && picture == sides[0].spec.picture;
    const bool wholeB = exe == sides[1].exe && picture == sides[1].spec.picture;
    mixed += !(wholeA || wholeB);
    for (const auto& r : results) {
      EXPECT_TRUE(r.exitCode == 0 || r.err.find("another patch") != std::string::npos) << r.err;
      refused += r.exitCode != 0;
    }
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(refused, 0);  // each waited for the other
}

#ifndef _WIN32
// A patch killed at any moment (a window closed by force, a script interrupted) leaves gp2.exe and
// the cockpit picture as they were or as the whole patch leaves them, and a kept original is the
// file as it was.
TEST_F(CliPatch, APatchKilledAtAnyMomentLeavesNoMix) {
  test::CockpitSpec spec = spec_;
  for (int i = 0; i < 29; ++i) spec.coords.push_back({static_cast<uint16_t>(700 + i), static_cast<uint16_t>(800 + i)});
  WriteFile(dir_ / "k.vtl", MakeCockpit(spec));
  Bytes patched = exe_;
  for (const auto& v : ReadLayout(dir_ / "k.vtl")) {
    for (const auto& b : PatchBytes(CockpitType::VGA, v.element, v.axis, v.value)) patched[b.offset] = b.value;
  }
  const std::string cli = VANTOREL_CLI, cockpit = (dir_ / "k.vtl").string(), gp2 = gp2_.string();
  const std::string config = "XDG_CONFIG_HOME=" + (dir_ / "config").string();
  // The killed runs' temporary folders stay in a folder of the test's own, not in the system's.
  std::filesystem::create_directories(dir_ / "tmp");
  const std::string tmp = "TMPDIR=" + (dir_ / "tmp").string();
  int whole = 0, untouched = 0;
  for (int round = 0; round < 24; ++round) {
    WriteFile(gp2_ / "GP2.EXE", exe_);
    WriteFile(gp2_ / "BITMAPS" / "CPITLOW.PCX", std::string("old"));
    std::filesystem::remove(gp2_ / "GP2.EXE.before-vantorel");
    std::filesystem::remove(gp2_ / "BITMAPS" / "CPITLOW.PCX.before-vantorel");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FILE* null = freopen("/dev/null", "w", stdout);
      (void)null;
      putenv(const_cast<char*>(config.c_str()));
      putenv(const_cast<char*>(tmp.c_str()));
      execl(cli.c_str(), cli.c_str(), "patch", cockpit.c_str(), "--gp2", gp2.c_str(), "--picture", nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1500 * round));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const Bytes exe = ReadFile(gp2_ / "GP2.EXE");
    EXPECT_TRUE(exe == exe_ || exe == patched) << "round " << round;
    whole += exe == patched;
    untouched += exe == exe_;
    const Bytes picture = ReadFile(gp2_ / "BITMAPS" / "CPITLOW.PCX");
    EXPECT_TRUE(picture == Bytes({'o', 'l', 'd'}) || picture == spec.picture) << "round " << round;
    if (std::filesystem::exists(gp2_ / "GP2.EXE.before-vantorel")) {
      EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE.before-vantorel"), exe_) << "round " << round;
    }
  }
  // Some rounds were killed before the patch and some after it, on any machine fast or slow
  // enough for a 36 ms run; what matters is that no round shows a third state.
  EXPECT_EQ(whole + untouched, 24);
}
#endif

// File names with letters outside ASCII, in and out of every command that takes files (on
// Windows they travel as UTF-16 from the command line and back as UTF-8 on stdout and stderr).
TEST(Cli, FileNamesWithLettersOutsideAscii) {
  TempDir dir;
  const auto folder = dir.path() / PathFromUtf8("Cockpits \xC3\xA9t\xC3\xA9");  // "Cockpits été"
  std::filesystem::create_directories(folder);
  const auto cockpit = folder / PathFromUtf8("Cockpit-\xC3\x9C.vtl");  // "Cockpit-Ü.vtl"
  test::CockpitSpec spec;
  spec.typeByte = 1;  // VGA
  spec.picture = test::SolidPcx(8, 4, 200, 40, 10);
  WriteFile(cockpit, MakeCockpit(spec));

  CliResult r = RunCli({"info", PathToUtf8(cockpit)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith(R"({"typeByte":1,"type":"VGA",)"));

  const auto picture = folder / PathFromUtf8("Bild-\xC3\x9F.pcx");  // "Bild-ß.pcx"
  r = RunCli({"extract", PathToUtf8(cockpit), PathToUtf8(picture)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + std::to_string(spec.picture.size()) + " bytes to " + PathToUtf8(picture) + "\n");
  EXPECT_EQ(ReadFile(picture), spec.picture);
  r = RunCli({"decode", PathToUtf8(picture), PathToUtf8(folder / PathFromUtf8("Bild-\xC3\x9F.png"))});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = RunCli({"preview", PathToUtf8(cockpit), PathToUtf8(folder / PathFromUtf8("Vorschau-\xC3\x9C.ppm"))});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(folder / PathFromUtf8("Vorschau-\xC3\x9C.ppm")).size(), 15u + 320 * 200 * 3);

  const auto gp2 = dir.path() / PathFromUtf8("GP2 \xC3\x9C");
  std::filesystem::create_directories(gp2 / "BITMAPS");
  WriteFile(gp2 / "GP2.EXE", test::FakeGameExe());
  WriteFile(gp2 / "BITMAPS" / "CPITLOW.PCX", std::string("old"));
  r = RunCli({"patch", PathToUtf8(cockpit), "--gp2", PathToUtf8(gp2), "--picture", "--backup"},
             {"XDG_CONFIG_HOME=" + PathToUtf8(dir / "config")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Wrote the cockpit layout into " + PathToUtf8(gp2 / "GP2.EXE") + " (59 values)\n"));
  EXPECT_EQ(ReadFile(gp2 / "GP2.EXE")[1284016], 11);  // gear x, VGA
  EXPECT_EQ(ReadFile(gp2 / "BITMAPS" / "CPITLOW.PCX"), spec.picture);
  EXPECT_EQ(ReadFile(gp2 / "BITMAPS" / "cpitlow.bak"), Bytes({'o', 'l', 'd'}));

  // A missing file is named in the error as it was given.
  const std::string missing = PathToUtf8(folder / PathFromUtf8("Cockpit-\xC5\xBD.vtl"));  // "Cockpit-Ž.vtl"
  ExpectFailure(RunCli({"info", missing}), missing);
}

}  // namespace
}  // namespace vantorel
