#include "patch/Originals.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "ResultAssert.h"
#include "TestFiles.h"
#include "commands/PatchCommand.h"
#include "platform/FileOperation.h"
#include "platform/GameFiles.h"
#include "platform/Leftovers.h"
#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FakeGp2Exe;
using test::ReadFile;
using test::ReadText;
using test::Succeeded;
using test::TempDir;
using test::WriteFile;

std::string Generic(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

fs::path WithNameSuffix(fs::path path, const std::string& suffix) {
  path += PathFromUtf8(suffix);
  return path;
}

// Every name under `folder` with what it is: a file's bytes, a link's target, or a folder.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = Generic(it->path().lexically_relative(folder));
    const NameKind kind = KindOfName(it->path());
    if (kind == NameKind::kLink) {
      names[name] = "link to " + PathToUtf8(fs::read_symlink(it->path()));
    } else if (kind == NameKind::kFolder) {
      names[name] = "folder";
    } else {
      names[name] = ReadText(it->path());
    }
  }
  return names;
}

// What a user would miss if it changed: the bytes, the mode, the owner and the modification time.
struct UserFile {
  bool present = false;
  Bytes bytes;
  FileFacts facts;
};

UserFile Capture(const fs::path& file) {
  UserFile u;
  if (KindOfName(file) == NameKind::kMissing) return u;
  const Result<FileContent> content = ReadContent(file, true);
  EXPECT_TRUE(content.ok()) << content.reason();
  u.present = true;
  u.bytes = ReadFile(file);
  if (content) u.facts = content->facts;
  return u;
}

void ExpectSame(const UserFile& expected, const fs::path& file) {
  SCOPED_TRACE(PathToUtf8(file));
  const UserFile now = Capture(file);
  ASSERT_EQ(now.present, expected.present);
  if (!expected.present) return;
  EXPECT_TRUE(now.bytes == expected.bytes);
  EXPECT_EQ(now.facts.mode, expected.facts.mode);
  EXPECT_EQ(now.facts.uid, expected.facts.uid);
  EXPECT_EQ(now.facts.gid, expected.facts.gid);
  EXPECT_EQ(now.facts.mtimeSeconds, expected.facts.mtimeSeconds);
  EXPECT_EQ(now.facts.mtimeNanoseconds, expected.facts.mtimeNanoseconds);
}

void SetTime(const fs::path& file, std::chrono::seconds ago) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - ago);
}

// A cockpit picture told apart by a text: a whole PCX file, as a load extracts one.
test::Bytes PictureOf(const std::string& text) {
  const size_t h = std::hash<std::string>()(text);
  return test::SolidPcx(8 + static_cast<int>(text.size()), 4, static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                        static_cast<uint8_t>(h >> 16));
}

// A game folder as the user has it, upper case as from DOS disks: GP2.EXE and the SVGA picture.
class Game {
 public:
  Game() {
    fs::create_directories(folder_ / "BITMAPS");
    fs::create_directories(dir_ / "work");
    WriteFile(folder_ / "GP2.EXE", FakeGp2Exe());
    WriteFile(folder_ / "BITMAPS" / "CPITHI.PCX", std::string("the user's picture"));
  }
  const fs::path& folder() const { return folder_; }
  fs::path operator/(const std::string& relative) const { return FindGameFile(folder_, relative); }

  // Vantorel's patch as the window and the command line run it.
  PatchReport Patch(CockpitType type, bool picture, bool backup, const std::string& pictureText = "new picture",
                    int x = 500) {
    test::CockpitSpec spec;
    spec.typeByte = static_cast<uint8_t>(type);
    spec.coords = {{static_cast<uint16_t>(x), 600}};
    WriteFile(dir_ / "work" / "c.vtl", test::MakeCockpit(spec));
    WriteFile(dir_ / "work" / "temp.pcx", PictureOf(pictureText));
    PatchInput input;
    input.gp2Folder = folder_;
    input.gp2Exe = FindGameFile(folder_, kGp2ExeName);
    input.cockpitFile = dir_ / "work" / "c.vtl";
    input.type = type;
    input.tempPicture = dir_ / "work" / "temp.pcx";
    dialogs = test::RecordingDialogs();
    dialogs.confirmAnswers = {picture, backup};
    LocalFileOperation files;
    return RunPatchCommand(input, dialogs, files);
  }

  // A patch of one file through this module alone: kept, written, recorded.
  void PatchFile(const std::string& relative, const std::string& text) {
    const auto file = *this / relative;
    ASSERT_TRUE(Succeeded(KeepOriginal(folder_, file)));
    WriteFile(file, text);
    ASSERT_TRUE(Succeeded(RecordPatched(folder_, file)));
  }

  test::RecordingDialogs dialogs;

 private:
  TempDir dir_;
  fs::path folder_ = dir_ / "GP2";
};

std::string Errors(const test::RecordingDialogs& dialogs) {
  std::string text;
  for (const auto& call : dialogs.calls) {
    if (call.rfind("error:", 0) == 0) text += call + "\n";
  }
  return text;
}

// A disk that fills up while the copy is made: the patch keeps no cut-short copy, says why in the
// system's words and writes nothing. The next patch, with room, keeps the whole file, and restore
// puts it back byte for byte.
TEST(Originals, AFullDiskKeepsNothingAndSaysSo) {
  Game game;
  const auto before = Snapshot(game.folder());
  {
    ScopedDurableFileSeams full({.roomLeft = 500000});
    const Result<KeepReport> kept = KeepOriginal(game.folder(), game / "gp2.exe");
    EXPECT_FALSE(kept.ok());
    EXPECT_NE(kept.reason().find(test::DiskFullText()), std::string::npos) << kept.reason();
    EXPECT_EQ(Snapshot(game.folder()), before);

    const PatchReport refused = game.Patch(CockpitType::SVGA, true, true);
    EXPECT_TRUE(refused.refused);
    EXPECT_NE(Errors(game.dialogs).find(test::DiskFullText()), std::string::npos) << Errors(game.dialogs);
    EXPECT_EQ(Snapshot(game.folder()), before);
  }
  ASSERT_FALSE(game.Patch(CockpitType::SVGA, true, true).refused);
  EXPECT_EQ(ReadFile(game / "GP2.EXE.before-vantorel"), FakeGp2Exe());
  const RestoreResult restored = RestoreOriginals(game.folder());
  EXPECT_TRUE(restored.errors.empty()) << restored.errors.front();
  EXPECT_EQ(Snapshot(game.folder()), before);
}

// The same on a real small disk (a tmpfs, where this machine lets the tests mount one).
TEST(Originals, AFullDiskForReal) {
#ifdef _WIN32
  GTEST_SKIP() << "no small disk to mount";
#else
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a small disk here";
  }
  struct Unmount {
    fs::path disk;
    ~Unmount() { umount2(disk.c_str(), MNT_DETACH); }
  } unmount{disk};
  const fs::path folder = disk / "GP2";
  fs::create_directories(folder);
  WriteFile(folder / "GP2.EXE", FakeGp2Exe());
  const auto before = Snapshot(folder);
  const Result<KeepReport> kept = KeepOriginal(folder, folder / "GP2.EXE");
  EXPECT_FALSE(kept.ok());
  EXPECT_NE(kept.reason().find("No space left on device"), std::string::npos) << kept.reason();
  EXPECT_EQ(Snapshot(folder), before);

  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=8m"), 0) << errno;
  const Result<KeepReport> room = KeepOriginal(folder, folder / "GP2.EXE");
  ASSERT_TRUE(Succeeded(room));
  EXPECT_EQ(ReadFile(folder / "GP2.EXE.before-vantorel"), FakeGp2Exe());
#endif
}

// Where hard links cannot be made (FAT on a USB stick, a shared partition) the copy is still
// kept, named another way that replaces nothing, and the patch says which.
TEST(Originals, WithoutHardLinksTheCopyIsNamedAnotherWay) {
  struct Case {
    const char* what;
    DurableFileSeams seams;
    PlacedBy how;
    const char* said;
    const char* recorded;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"a rename", {}, PlacedBy::kRename, "named by a rename", "kept rename\n"},
      {"no rename that keeps a name",
       {.noRenameWithoutReplacing = true},
       PlacedBy::kCopy,
       "copied under its name",
       "kept copy\n"},
#else
      {"hard links", {}, PlacedBy::kLink, "named by a hard link", "kept link\n"},
      {"no hard links", {.noHardLinks = true}, PlacedBy::kRename, "named by a rename", "kept rename\n"},
      {"neither",
       {.noHardLinks = true, .noRenameWithoutReplacing = true},
       PlacedBy::kCopy,
       "copied under its name",
       "kept copy\n"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    const auto before = Snapshot(game.folder());
    ScopedDurableFileSeams seams(c.seams);
    const PatchReport out = game.Patch(CockpitType::SVGA, true, false);
    ASSERT_FALSE(out.refused) << Errors(game.dialogs);
    ASSERT_EQ(out.kept.size(), 2u);
    EXPECT_NE(out.kept[0].Describe().find(c.said), std::string::npos) << out.kept[0].Describe();
    EXPECT_EQ(ReadFile(game / "GP2.EXE.before-vantorel"), FakeGp2Exe());
    EXPECT_NE(ReadText(game / kOriginalsRecordName).find(c.recorded), std::string::npos);
    const Result<KeepReport> again = KeepOriginal(game.folder(), game / "bitmaps/cpithi.bak");
    ASSERT_TRUE(Succeeded(again));
    EXPECT_EQ(again->kept, KeepReport::Kept::kAbsent);
    EXPECT_TRUE(RestoreOriginals(game.folder()).errors.empty());
    EXPECT_EQ(Snapshot(game.folder()), before);
  }
}

// A new installation of the game between two patches: the new gp2.exe is the user's file now.
// The next patch keeps it as the new original; the earlier one is kept too, as history, and
// restore brings back the newer one.
TEST(Originals, ANewInstallationIsKeptAsTheNewOriginal) {
  Game game;
  game.PatchFile("gp2.exe", "patched first");
  WriteFile(game / "gp2.exe", std::string("installed again"));
  // Restore now would put the old file over the new one: it refuses, changing nothing.
  const auto reinstalled = Snapshot(game.folder());
  const RestorePlan plan = PlanRestore(game.folder());
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_TRUE(plan.items[0].changedSinceLastPatch);
  const RestoreResult refused = RestoreOriginals(game.folder());
  EXPECT_TRUE(refused.refused);
  EXPECT_TRUE(refused.needsForce);
  ASSERT_EQ(refused.errors.size(), 1u);
  EXPECT_NE(refused.errors[0].find("no longer what the last patch left"), std::string::npos) << refused.errors[0];
  EXPECT_EQ(Snapshot(game.folder()), reinstalled);

  const Result<KeepReport> kept = KeepOriginal(game.folder(), game / "gp2.exe");
  ASSERT_TRUE(Succeeded(kept));
  EXPECT_EQ(kept->historyGeneration, 1);
  EXPECT_EQ(kept->historyCopy, game.folder() / "GP2.EXE.before-vantorel.1");
  EXPECT_NE(kept->Describe().find("GP2.EXE.before-vantorel.1"), std::string::npos) << kept->Describe();
  WriteFile(game / "gp2.exe", std::string("patched second"));
  ASSERT_TRUE(Succeeded(RecordPatched(game.folder(), game / "gp2.exe")));
  EXPECT_EQ(ReadText(game / "GP2.EXE.before-vantorel"), "installed again");
  EXPECT_EQ(ReadFile(game / "GP2.EXE.before-vantorel.1"), FakeGp2Exe());
  EXPECT_NE(ReadText(game / kOriginalsRecordName).find("\nhistory 1 GP2.EXE present 1300000 "), std::string::npos);

  // A second new installation: generation 2; the first stays.
  WriteFile(game / "gp2.exe", std::string("installed a third time"));
  game.PatchFile("gp2.exe", "patched third");
  EXPECT_EQ(ReadText(game / "GP2.EXE.before-vantorel.2"), "installed again");

  const RestoreResult restored = RestoreOriginals(game.folder());
  ASSERT_TRUE(restored.errors.empty()) << restored.errors.front();
  EXPECT_EQ(ReadText(game / "gp2.exe"), "installed a third time");
  EXPECT_EQ(restored.history.size(), 2u);
  EXPECT_EQ(ReadFile(game / "GP2.EXE.before-vantorel.1"), FakeGp2Exe());
  EXPECT_FALSE(fs::exists(game.folder() / "GP2.EXE.before-vantorel"));
  // The record keeps the history alone; restore has nothing more to do.
  EXPECT_FALSE(HasOriginals(game.folder()));
  EXPECT_TRUE(PlanRestore(game.folder()).Empty());
  EXPECT_NE(ReadText(game / kOriginalsRecordName).find("\nhistory 2 GP2.EXE present 15 "), std::string::npos);

  // The next patch starts afresh beside the history.
  game.PatchFile("gp2.exe", "patched fourth");
  EXPECT_EQ(ReadText(game / "GP2.EXE.before-vantorel"), "installed a third time");
  EXPECT_TRUE(RestoreOriginals(game.folder()).errors.empty());
  EXPECT_EQ(ReadText(game / "gp2.exe"), "installed a third time");
}

// A file changed since the last patch can still be put back when the caller says so, after the
// window has asked the user.
TEST(Originals, ForceRestoresOverAChangedFile) {
  Game game;
  game.PatchFile("bitmaps/cpithi.pcx", "ours");
  WriteFile(game / "bitmaps/cpithi.pcx", std::string("changed by hand"));
  EXPECT_TRUE(RestoreOriginals(game.folder()).refused);
  EXPECT_EQ(ReadText(game / "bitmaps/cpithi.pcx"), "changed by hand");
  const RestoreResult forced = RestoreOriginals(game.folder(), true);
  ASSERT_TRUE(forced.errors.empty()) << forced.errors.front();
  EXPECT_EQ(ReadText(game / "bitmaps/cpithi.pcx"), "the user's picture");
}

// Names at a kept copy's place that are not a copy Vantorel kept: the patch stops with the
// reason and keeps nothing; nothing is written.
TEST(Originals, ACopysNameTakenByAnythingButAFileStopsThePatch) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& copy, const fs::path& dir)> make;
    const char* said;
  };
  std::vector<Case> cases = {
      {"a folder", [](const fs::path& copy, const fs::path&) { fs::create_directories(copy); }, "is a folder"},
  };
#ifndef _WIN32
  cases.push_back({"a link to a small file",
                   [](const fs::path& copy, const fs::path& dir) {
                     WriteFile(dir / "small", std::string("6bytes"));
                     fs::create_symlink(dir / "small", copy);
                   },
                   "is a symbolic link"});
  cases.push_back({"a link to nothing",
                   [](const fs::path& copy, const fs::path& dir) { fs::create_symlink(dir / "nothing", copy); },
                   "is a symbolic link"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    TempDir elsewhere;
    c.make(game.folder() / "GP2.EXE.before-vantorel", elsewhere.path());
    const auto before = Snapshot(game.folder());
    const Result<KeepReport> kept = KeepOriginal(game.folder(), game / "gp2.exe");
    EXPECT_FALSE(kept.ok());
    EXPECT_NE(kept.reason().find(c.said), std::string::npos) << kept.reason();
    const PatchReport out = game.Patch(CockpitType::SVGA, true, true);
    EXPECT_TRUE(out.refused);
    EXPECT_NE(Errors(game.dialogs).find(c.said), std::string::npos) << Errors(game.dialogs);
    EXPECT_EQ(Snapshot(game.folder()), before);
    // Restore has nothing it may use either.
    const RestoreResult restored = RestoreOriginals(game.folder(), true);
    EXPECT_TRUE(restored.refused);
    EXPECT_EQ(Snapshot(game.folder()), before);
  }
}

// A kept copy that is no longer the one kept (cut short, changed, replaced by a link or a folder,
// gone): restore refuses with the reason, force or not, and changes nothing, the other files
// included.
TEST(Originals, RestoreChecksEveryKeptCopyBeforeItWrites) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& copy, const fs::path& dir)> change;
    const char* said;
  };
  std::vector<Case> cases = {
      {"cut short", [](const fs::path& copy, const fs::path&) { fs::resize_file(copy, 1000); },
       "is 1000 bytes where the copy kept was 1300000 bytes"},
      {"changed",
       [](const fs::path& copy, const fs::path&) {
         Bytes b = ReadFile(copy);
         b[5000] ^= 1;
         WriteFile(copy, b);
       },
       "its content has changed"},
      {"gone", [](const fs::path& copy, const fs::path&) { fs::remove(copy); }, "is gone"},
      {"a folder",
       [](const fs::path& copy, const fs::path&) {
         fs::remove(copy);
         fs::create_directories(copy);
       },
       "is a folder"},
  };
#ifndef _WIN32
  cases.push_back({"a link to a small file",
                   [](const fs::path& copy, const fs::path& dir) {
                     WriteFile(dir / "small", std::string("6bytes"));
                     fs::remove(copy);
                     fs::create_symlink(dir / "small", copy);
                   },
                   "is a symbolic link"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    ASSERT_FALSE(game.Patch(CockpitType::SVGA, true, true).refused);
    TempDir elsewhere;
    c.change(game.folder() / "GP2.EXE.before-vantorel", elsewhere.path());
    const auto before = Snapshot(game.folder());
    for (bool force : {false, true}) {
      const RestoreResult restored = RestoreOriginals(game.folder(), force);
      EXPECT_TRUE(restored.refused);
      ASSERT_EQ(restored.errors.size(), 1u);
      EXPECT_NE(restored.errors[0].find(c.said), std::string::npos) << restored.errors[0];
      EXPECT_EQ(Snapshot(game.folder()), before);
    }
    // The next patch says the same, rather than go on with a copy restore cannot use.
    if (std::string(c.what) != "changed") {
      EXPECT_TRUE(game.Patch(CockpitType::SVGA, true, true).refused);
      EXPECT_EQ(Snapshot(game.folder()), before);
    }
  }
}

// A copy an older release kept, without a record: restore cannot check it, so it asks for force;
// one that is a link is refused outright; the next patch takes a plausible one over.
TEST(Originals, CopiesKeptByAnEarlierRelease) {
  Game game;
  WriteFile(game.folder() / "GP2.EXE.before-vantorel", FakeGp2Exe());
  WriteFile(game / "gp2.exe", test::FakeGameExe());  // as that release's patch left it
  EXPECT_TRUE(HasOriginals(game.folder()));
  const RestorePlan plan = PlanRestore(game.folder());
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_TRUE(plan.items[0].unrecorded);
  const RestoreResult asked = RestoreOriginals(game.folder());
  EXPECT_TRUE(asked.needsForce);
  EXPECT_EQ(ReadFile(game / "gp2.exe"), test::FakeGameExe());

  const Result<KeepReport> kept = KeepOriginal(game.folder(), game / "gp2.exe");
  ASSERT_TRUE(Succeeded(kept));
  EXPECT_EQ(kept->kept, KeepReport::Kept::kEarlier);
  const RestoreResult restored = RestoreOriginals(game.folder());
  ASSERT_TRUE(restored.errors.empty()) << restored.errors.front();
  EXPECT_EQ(ReadFile(game / "gp2.exe"), FakeGp2Exe());

  // A cut-short one: gp2.exe never changes its size in a patch.
  WriteFile(game.folder() / "GP2.EXE.before-vantorel", Bytes(1000, 1));
  const Result<KeepReport> cut = KeepOriginal(game.folder(), game / "gp2.exe");
  EXPECT_FALSE(cut.ok());
  EXPECT_NE(cut.reason().find("is 1000 bytes"), std::string::npos) << cut.reason();
  EXPECT_TRUE(RestoreOriginals(game.folder(), true).refused);
  EXPECT_EQ(ReadFile(game / "gp2.exe"), FakeGp2Exe());
#ifndef _WIN32
  fs::remove(game.folder() / "GP2.EXE.before-vantorel");
  WriteFile(game.folder() / "small", std::string("6bytes"));
  fs::create_symlink(game.folder() / "small", game.folder() / "GP2.EXE.before-vantorel");
  const RestoreResult link = RestoreOriginals(game.folder(), true);
  EXPECT_TRUE(link.refused);
  ASSERT_FALSE(link.errors.empty());
  EXPECT_NE(link.errors[0].find("is a symbolic link"), std::string::npos) << link.errors[0];
  EXPECT_EQ(ReadFile(game / "gp2.exe"), FakeGp2Exe());
#endif
}

// What restore brings back besides gp2.exe: a cockpit picture that did not exist goes again, a
// .bak the user had comes back (one that did not exist goes), whichever of them the patches
// wrote.
TEST(Originals, RestoreBringsBackThePicturesAndTheirBak) {
  struct Case {
    const char* what;
    bool picture;
    bool bak;
  };
  const Case cases[] = {
      {"picture and .bak", true, true},
      {"picture, no .bak", true, false},
      {"no picture, a .bak", false, true},
      {"neither", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    if (!c.picture) fs::remove(game / "bitmaps/cpithi.pcx");
    if (c.bak) WriteFile(game.folder() / "BITMAPS" / "CPITHI.BAK", std::string("the user's backup"));
    const auto before = Snapshot(game.folder());
    ASSERT_FALSE(game.Patch(CockpitType::SVGA, true, true, "first").refused);
    ASSERT_FALSE(game.Patch(CockpitType::SVGA, true, true, "second").refused);
    EXPECT_EQ(test::ReadFile(game / "bitmaps/cpithi.bak"), PictureOf("first"));
    const RestoreResult restored = RestoreOriginals(game.folder());
    ASSERT_TRUE(restored.errors.empty()) << restored.errors.front();
    EXPECT_EQ(Snapshot(game.folder()), before);
  }
}

// GP2.EXE renamed gp2.exe between the patch and restore: restore finds it ignoring case and puts
// the original there, instead of making a second file beside it.
TEST(Originals, RestoreFindsTheFileIgnoringCase) {
  Game game;
  ASSERT_FALSE(game.Patch(CockpitType::SVGA, false, false).refused);
  fs::rename(game.folder() / "GP2.EXE", game.folder() / "gp2.exe.tmp");
  fs::rename(game.folder() / "gp2.exe.tmp", game.folder() / "gp2.exe");
  const RestoreResult restored = RestoreOriginals(game.folder());
  ASSERT_TRUE(restored.errors.empty()) << restored.errors.front();
  ASSERT_EQ(restored.done.size(), 1u);
  EXPECT_EQ(restored.done[0].file.filename(), "gp2.exe");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(game.folder())) names.push_back(PathToUtf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BITMAPS", "gp2.exe"}));
  EXPECT_EQ(ReadFile(game.folder() / "gp2.exe"), FakeGp2Exe());
}

// Patches of every kind, a new installation between them, then restore: every file is what the
// user last had before Vantorel touched it, byte for byte, with its mode, owner and time.
TEST(Originals, RoundTripLeavesWhatTheUserLastHad) {
  Game game;
  WriteFile(game.folder() / "BITMAPS" / "CPITHI.BAK", std::string("the user's backup"));
  const fs::path exe = game / "gp2.exe";
  fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#ifndef _WIN32
  // Owners other than the one running: only a privileged process may give them back.
  if (geteuid() == 0) {
    for (const auto& file : {exe, game / "bitmaps/cpithi.pcx", game / "bitmaps/cpithi.bak"}) {
      ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    }
  }
#endif
  SetTime(exe, std::chrono::hours(24 * 400));
  SetTime(game / "bitmaps/cpithi.pcx", std::chrono::hours(24 * 300));
  const UserFile picture = Capture(game / "bitmaps/cpithi.pcx");
  const UserFile bak = Capture(game / "bitmaps/cpithi.bak");
  const UserFile first = Capture(exe);

  ASSERT_FALSE(game.Patch(CockpitType::SVGA, true, true, "svga 1", 100).refused);
  // The kept copies are the files as they were, mode, owner and times included; the new backup
  // is the old picture with its owner, mode and times.
  ExpectSame(first, OriginalOf(exe));
  ExpectSame(picture, OriginalOf(game / "bitmaps/cpithi.pcx"));
  ExpectSame(bak, OriginalOf(game / "bitmaps/cpithi.bak"));
  {
    UserFile backup = picture;
    ExpectSame(backup, game / "bitmaps/cpithi.bak");
  }
  ASSERT_FALSE(game.Patch(CockpitType::VGA, true, false, "vga 1", 200).refused);
  ASSERT_FALSE(game.Patch(CockpitType::SVGA, false, false, "", 300).refused);
  // A new installation of the game: a new gp2.exe, the pictures as Vantorel left them.
  Bytes newer = FakeGp2Exe();
  newer[1000] ^= 0xFF;
  WriteFile(exe, newer);
  SetTime(exe, std::chrono::hours(24 * 10));
  const UserFile installed = Capture(exe);
  ASSERT_FALSE(game.Patch(CockpitType::VGA, true, true, "vga 2", 400).refused);
  ASSERT_FALSE(game.Patch(CockpitType::SVGA, true, true, "svga 2", 500).refused);
  EXPECT_NE(ReadFile(exe), newer);

  const RestoreResult restored = RestoreOriginals(game.folder());
  ASSERT_TRUE(restored.errors.empty()) << restored.errors.front();
  ExpectSame(installed, exe);
  ExpectSame(picture, game / "bitmaps/cpithi.pcx");
  ExpectSame(bak, game / "bitmaps/cpithi.bak");
  EXPECT_FALSE(fs::exists(game / "bitmaps/cpitlow.pcx"));
  EXPECT_FALSE(fs::exists(game / "bitmaps/cpitlow.bak"));
  // The gp2.exe before the new installation stays as history, the record lists it.
  EXPECT_EQ(ReadFile(game.folder() / "GP2.EXE.before-vantorel.1"), FakeGp2Exe());
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(game.folder())) {
    names.push_back(Generic(entry.path().lexically_relative(game.folder())));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BITMAPS", "BITMAPS/CPITHI.BAK", "BITMAPS/CPITHI.PCX", "GP2.EXE",
                                             "GP2.EXE.before-vantorel.1", kOriginalsRecordName}));
}

#ifndef _WIN32
// A game file that is a symbolic link: restore writes the original into the file it points at,
// and the link stays a link.
TEST(Originals, RestoreWritesThroughALink) {
  Game game;
  TempDir elsewhere;
  fs::rename(game / "gp2.exe", elsewhere / "real.exe");
  fs::create_symlink(elsewhere / "real.exe", game.folder() / "GP2.EXE");
  game.PatchFile("gp2.exe", "patched");
  ASSERT_TRUE(fs::is_symlink(game.folder() / "GP2.EXE"));  // written through by the test's writer
  ASSERT_TRUE(RestoreOriginals(game.folder()).errors.empty());
  EXPECT_TRUE(fs::is_symlink(game.folder() / "GP2.EXE"));
  EXPECT_EQ(ReadFile(elsewhere / "real.exe"), FakeGp2Exe());

  // A link to nothing is refused.
  game.PatchFile("gp2.exe", "patched");
  fs::remove(elsewhere / "real.exe");
  const RestoreResult dangling = RestoreOriginals(game.folder(), true);
  ASSERT_FALSE(dangling.errors.empty());
  EXPECT_NE(dangling.errors[0].find("a symbolic link to nothing"), std::string::npos) << dangling.errors[0];
  EXPECT_FALSE(fs::exists(elsewhere / "real.exe"));
}
#endif

// The record is read strictly: anything out of place makes it damaged, and patch and restore
// refuse it with the line and the reason, changing nothing.
TEST(Originals, ADamagedRecordIsRefusedNotGuessed) {
  const std::string sha(64, 'a');
  const std::string good = "vantorel-originals 1\nfile gp2.exe\nname GP2.EXE\noriginal absent\nleft " + sha + "\nend\n";
  struct Case {
    const char* what;
    std::string text;
    const char* said;
  };
  const Case cases[] = {
      {"another format", "vantorel-originals 2\n", "line 1: not"},
      {"the last line cut", good.substr(0, good.size() - 1), "does not end"},
      {"ends early", good.substr(0, good.size() - 4), "ends before \"history\""},
      {"an unknown file", "vantorel-originals 1\nfile setup.exe\n", "line 2: not one of the game files"},
      {"a name of another file", "vantorel-originals 1\nfile gp2.exe\nname ../GP2.EXE\n", "line 3: not a name"},
      {"a short SHA-256", "vantorel-originals 1\nfile gp2.exe\nname GP2.EXE\noriginal absent\nleft abc\nend\n",
       "line 5: not a SHA-256"},
      {"a size that is not a number", "vantorel-originals 1\nfile gp2.exe\nname GP2.EXE\noriginal present\nsize 12x\n",
       "line 5: not a size"},
      {"a file twice", good + good.substr(good.find('\n') + 1), "named a second time"},
      {"Windows line ends", "vantorel-originals 1\r\n", "line 1: not"},
      {"text after the end", good + "left -\n", "expected \"file\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    WriteFile(game.folder() / kOriginalsRecordName, c.text);
    const auto before = Snapshot(game.folder());
    const RestorePlan plan = PlanRestore(game.folder());
    ASSERT_EQ(plan.refusals.size(), 1u);
    EXPECT_NE(plan.refusals[0].find("is damaged"), std::string::npos) << plan.refusals[0];
    EXPECT_NE(plan.refusals[0].find(c.said), std::string::npos) << plan.refusals[0];
    EXPECT_TRUE(HasOriginals(game.folder()));
    EXPECT_TRUE(RestoreOriginals(game.folder(), true).refused);
    EXPECT_TRUE(game.Patch(CockpitType::SVGA, true, true).refused);
    EXPECT_EQ(Snapshot(game.folder()), before);
  }
  Game game;
  WriteFile(game.folder() / kOriginalsRecordName, good);
  EXPECT_TRUE(PlanRestore(game.folder()).refusals.empty());
}

// What a patch left cannot be recorded: the reason names the file and what is wrong, and the
// record stays as it was.
TEST(Originals, RecordPatchedSaysWhyItCannotRecord) {
  struct Case {
    const char* what;
    const char* file;                              // relative to the game folder
    std::function<void(const fs::path&)> prepare;  // given the game folder
    const char* said;
  };
  const Case cases[] = {
      {"a file no patch writes", "readme.txt", [](const fs::path&) {}, "is not one of the game files in"},
      {"no original kept", "GP2.EXE", [](const fs::path&) {}, "no original of"},
      {"a damaged record", "GP2.EXE",
       [](const fs::path& folder) { WriteFile(folder / kOriginalsRecordName, std::string("vantorel-originals 2\n")); },
       "is damaged (line 1: not"},
      {"a folder where the picture's backup was", "BITMAPS/CPITHI.BAK",
       [](const fs::path& folder) {
         ASSERT_TRUE(Succeeded(KeepOriginal(folder, folder / "BITMAPS" / "CPITHI.BAK")));
         fs::create_directories(folder / "BITMAPS" / "CPITHI.BAK");
       },
       "cannot record what the patch left in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game game;
    c.prepare(game.folder());
    const auto before = Snapshot(game.folder());
    const Result<> recorded = RecordPatched(game.folder(), game.folder() / c.file);
    EXPECT_FALSE(recorded.ok());
    EXPECT_NE(recorded.reason().find(c.said), std::string::npos) << recorded.reason();
    EXPECT_EQ(Snapshot(game.folder()), before);
  }
}

// What killed patches leave behind goes with the next patch or restore; the user's own files and
// what another running program is writing stay.
TEST(Originals, LeftoversOfKilledRunsAreRemoved) {
  long gone = 999999;
  while (!ProcessIsGone(gone)) --gone;
  const std::string dead = std::to_string(gone);
  const std::string mine = std::to_string(CurrentProcessId());
  struct Name {
    const char* relative;  // under the game folder
    std::string suffix;
    bool old;
    bool removed;
  };
  const Name names[] = {
      {"GP2.EXE.before-vantorel", ".part-123456", false, true},  // an earlier release's, whole size
      {"GP2.EXE.before-vantorel", ".vantorel-part-" + dead + "-7", false, true},
      {"vantorel-originals.txt", ".vantorel-part-" + dead + "-8", false, true},
      {".GP2.EXE", ".vantorel-123", true, true},
      {"BITMAPS/.CPITHI.PCX", ".vantorel-456", true, true},
      {"BITMAPS/CPITHI.PCX.before-vantorel", ".vantorel-part-" + dead + "-9", false, true},
      // Another program may be writing these now.
      {".GP2.EXE", ".vantorel-789", false, false},
      {"GP2.EXE.before-vantorel", ".vantorel-part-" + mine + "-1", true, false},
      // The user's.
      {".hidden", "", true, false},
      {"notes", ".vantorel-1", true, false},
      {"GP2.EXE.before-vantorel", ".part-mine", true, false},
  };
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "patch");
    Game game;
    if (restore) game.PatchFile("gp2.exe", "patched");
    for (const auto& n : names) {
      const auto file = WithNameSuffix(game.folder() / n.relative, n.suffix);
      WriteFile(file, FakeGp2Exe(1000));
      if (n.old) SetTime(file, std::chrono::minutes(20));
    }
    if (restore) {
      EXPECT_TRUE(RestoreOriginals(game.folder()).errors.empty());
    } else {
      EXPECT_TRUE(KeepOriginal(game.folder(), game / "gp2.exe").ok());
    }
    for (const auto& n : names) {
      SCOPED_TRACE(std::string(n.relative) + n.suffix);
      EXPECT_EQ(fs::exists(WithNameSuffix(game.folder() / n.relative, n.suffix)), !n.removed);
    }
  }
}

// Two keepers at once (two programs, without the lock): both succeed or one says why, and the
// copy is whole.
TEST(Originals, TwoKeepersAtOnceKeepOneWholeCopy) {
  for (int round = 0; round < 10; ++round) {
    Game game;
    std::optional<Result<KeepReport>> results[2];
    std::thread other([&] { results[1] = KeepOriginal(game.folder(), game / "gp2.exe"); });
    results[0] = KeepOriginal(game.folder(), game / "gp2.exe");
    other.join();
    EXPECT_TRUE(Succeeded(*results[0]));
    EXPECT_TRUE(Succeeded(*results[1]));
    EXPECT_EQ(ReadFile(game / "GP2.EXE.before-vantorel"), FakeGp2Exe());
    EXPECT_TRUE(PlanRestore(game.folder()).refusals.empty());
  }
}

}  // namespace
}  // namespace vantorel
