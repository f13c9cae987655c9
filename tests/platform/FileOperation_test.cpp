#include "platform/FileOperation.h"

#include <gtest/gtest.h>

#include <optional>

#include "TestFiles.h"
#include "platform/FileMeta.h"
#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vantorel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::string Text(const std::filesystem::path& file) {
  const auto bytes = ReadFile(file);
  return std::string(bytes.begin(), bytes.end());
}

// The three ways a file is written: a game file replaced, an output file the user named, a copy
// (which "Save PCX File", the patch's backups and the restore make).
enum class Writer { kReplacing, kOutput, kCopy };
constexpr Writer kWriters[] = {Writer::kReplacing, Writer::kOutput, Writer::kCopy};

const char* WriterName(Writer writer) {
  switch (writer) {
    case Writer::kReplacing: return "WriteFileReplacing";
    case Writer::kOutput: return "WriteOutputFile";
    case Writer::kCopy: return "LocalFileOperation::Copy";
  }
  return "";
}

// True when `result` is ok; else false, with its reason in `why`.
bool Succeeded(const Result<>& result, std::string* why) {
  if (!result) *why = result.reason();
  return result.ok();
}

// Writes `text` to `file` the writer's way; the reason in `why` when it fails.
bool WriteWith(Writer writer, const std::filesystem::path& file, const std::string& text, std::string* why) {
  switch (writer) {
    case Writer::kReplacing: return Succeeded(WriteFileReplacing(file, text.data(), text.size()), why);
    case Writer::kOutput: return Succeeded(WriteOutputFile(file, text.data(), text.size()), why);
    case Writer::kCopy: {
      TempDir source;
      WriteFile(source / "from", text);
      LocalFileOperation files;
      const bool ok = files.Copy(source / "from", file);
      *why = files.LastError();
      return ok;
    }
  }
  return false;
}

// The names in a folder and below it (links not followed) that a write left behind.
std::vector<std::string> Leftovers(const std::filesystem::path& folder) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (PathToUtf8(e.path().filename()).find(".vantorel-") != std::string::npos) left.push_back(PathToUtf8(e.path()));
  }
  return left;
}

#ifndef _WIN32
// (Under Wine the host's links are not seen as links: the checks stay on Linux.)
bool IsSymlink(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec));
}
#endif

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
  const bool symlink = test::MakeSymlink("picture", dir / "soft");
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
    EXPECT_EQ(Text(dir / "picture"), "the only copy");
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
  EXPECT_TRUE(WriteFileReplacing(to, text.data(), text.size()).ok());
  EXPECT_EQ(ReadFile(to), test::Bytes(text.begin(), text.end()));
  EXPECT_TRUE(files.Delete(from));
  EXPECT_FALSE(std::filesystem::exists(from));
  // Only the copy is left: no temporary file under a garbled name.
  std::vector<std::filesystem::path> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<std::filesystem::path>{to});
}

// A name that is a link has the file at the end of its links replaced; the links stay links. (A
// game folder whose gp2.exe is a link to a copy elsewhere keeps the link through a patch and a
// restore.)
TEST(FileOperation, LinksStayLinksAndTheFileTheyLeadToIsReplaced) {
  struct Case {
    const char* what;
    const char* name;     // the name written
    const char* changed;  // the file that gets the new contents
  };
  const Case cases[] = {
      {"a link", "link", "real"},
      {"a chain of links", "chain", "real"},
      {"a link in another folder", "sub/up", "real"},
      // "lnkdir/up" is deep/er/up, whose ".." is deep, not the top folder.
      {"a link whose .. is the linked folder's", "lnkdir/up", "deep/real"},
      {"a link to a file not there yet", "dangling", "made-by-link"},
  };
  for (Writer writer : kWriters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(WriterName(writer)) + ", " + c.what);
      TempDir dir;
      std::filesystem::create_directories(dir / "sub");
      std::filesystem::create_directories(dir / "deep" / "er");
      WriteFile(dir / "real", std::string("old"));
      WriteFile(dir / "deep" / "real", std::string("old deep"));
      const std::pair<const char*, std::filesystem::path> links[] = {
          {"real", dir / "link"},
          {"link", dir / "chain"},
          {"../real", dir / "sub" / "up"},
          {"deep/er", dir / "lnkdir"},
          {"../real", dir / "deep" / "er" / "up"},
          {"made-by-link", dir / "dangling"},
      };
      bool made = true;
      for (const auto& [target, link] : links) made = made && test::MakeSymlink(target, link);
      if (!made) GTEST_SKIP() << "no symbolic links can be made here";
#ifdef _WIN32
      // Under Wine a link that leads nowhere is not seen at all: it looks like no file.
      if (std::string(c.name) == "dangling") continue;
#endif
      std::string why;
      ASSERT_TRUE(WriteWith(writer, dir / c.name, "new", &why)) << why;
      EXPECT_EQ(Text(dir / c.changed), "new");
      EXPECT_EQ(Text(dir / c.name), "new");
      for (const char* other : {"real", "deep/real"}) {
        if (std::string(other) != c.changed) {
          EXPECT_NE(Text(dir / other), "new") << other;
        }
      }
#ifndef _WIN32
      for (const auto& link : links) EXPECT_TRUE(IsSymlink(link.second)) << link.second;
#endif
      EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
    }
  }
}

#ifndef _WIN32
// A replaced file keeps its permissions and, where the process may give it (root), its owner and
// group: a game that its player owns stays the player's after a patch run with sudo. A new file
// gets the usual permissions, which the umask narrows.
TEST(FileOperation, ReplacedFilesKeepPermissionsAndOwner) {
  const bool root = geteuid() == 0;
  struct UmaskFor027 {
    mode_t before = umask(027);
    ~UmaskFor027() { umask(before); }
  } umaskFor027;
  for (Writer writer : kWriters) {
    SCOPED_TRACE(WriterName(writer));
    TempDir dir;
    struct Case {
      const char* name;
      mode_t mode;
    };
    for (const Case c : {Case{"game.exe", 0640}, Case{"shared.pcx", 0664}, Case{"setgid", 02750}}) {
      WriteFile(dir / c.name, std::string("old"));
      if (root) {
        ASSERT_EQ(chown((dir / c.name).c_str(), 1234, 1235), 0);
      }
      ASSERT_EQ(chmod((dir / c.name).c_str(), c.mode), 0);
    }
    ASSERT_TRUE(test::MakeSymlink("game.exe", dir / "link"));
    for (const char* name : {"game.exe", "shared.pcx", "setgid", "link", "new.pcx"}) {
      std::string why;
      EXPECT_TRUE(WriteWith(writer, dir / name, "new", &why)) << name << ": " << why;
    }
    for (const Case c :
         {Case{"game.exe", 0640}, Case{"shared.pcx", 0664}, Case{"setgid", 02750}, Case{"new.pcx", 0640}}) {
      SCOPED_TRACE(c.name);
      struct stat status {};
      ASSERT_EQ(stat((dir / c.name).c_str(), &status), 0);
      EXPECT_EQ(Text(dir / c.name), "new");
      EXPECT_EQ(status.st_mode & 07777, c.mode);
      const bool isNew = std::string(c.name) == "new.pcx";
      if (root) {
        EXPECT_EQ(status.st_uid, isNew ? 0u : 1234u);
        EXPECT_EQ(status.st_gid, isNew ? 0u : 1235u);
      }
    }
    EXPECT_TRUE(IsSymlink(dir / "link"));
  }
}
#endif

// A device, a named pipe or a link to one (/dev/null, /dev/stdout) named for output is written
// into and stays what it was; a game file is never one, and one under a game file's name is
// refused without being opened (which, for a pipe nobody reads, would never return).
TEST(FileOperation, DevicesAndPipesAreWrittenIntoNotReplaced) {
  TempDir dir;
  // Enough to fill a pipe's buffer several times over: the copy goes through in pieces.
  std::string text(200000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  struct Case {
    std::string what;
    std::filesystem::path name;
    bool pipe;  // read from by another thread while written
  };
  std::vector<Case> cases;
  if (test::MakeFifo(dir / "fifo")) cases.push_back({"a named pipe", dir / "fifo", true});
  if (test::MakeSymlink("fifo", dir / "to-fifo")) cases.push_back({"a link to a named pipe", dir / "to-fifo", true});
#ifdef _WIN32
  cases.push_back({"the null device", "NUL", false});
#else
  // A device of its own, not the system's /dev/null, in case the test ever runs against code that
  // replaces it.
  if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({"a character device", dir / "null", false});
  }
#endif
  if (test::MakeSymlink("/dev/null", dir / "to-null")) cases.push_back({"a link to /dev/null", dir / "to-null", false});

  for (Writer writer : kWriters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(WriterName(writer)) + ", " + c.what);
      std::optional<test::FifoReader> reader;
      if (c.pipe && writer != Writer::kReplacing) reader.emplace(c.name, text.size());
      std::string why;
      const bool ok = WriteWith(writer, c.name, text, &why);
      const std::string read = reader ? reader->Finish() : "";
      if (writer == Writer::kReplacing) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, "it is not a regular file");
      } else {
        EXPECT_TRUE(ok) << why;
        if (c.pipe) {
          EXPECT_TRUE(read == text) << read.size() << " bytes read";
        }
      }
#ifndef _WIN32
      struct stat status {};
      ASSERT_EQ(stat(c.name.c_str(), &status), 0);
      EXPECT_TRUE(c.pipe ? S_ISFIFO(status.st_mode) : S_ISCHR(status.st_mode));
      if (c.name.filename().string().rfind("to-", 0) == 0) {
        EXPECT_TRUE(IsSymlink(c.name));
      }
#endif
      EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
    }
  }
}

#ifdef __linux__
// /dev/stdout is a link to /proc/self/fd/1, which the kernel leads to whatever the process has
// open there: a pipe, or a file the shell opened. Either is written into where the process
// writes, and the link and the file stay.
TEST(FileOperation, TheProcessOwnLinksAreWrittenInto) {
  TempDir dir;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // What was not written is not waited for.
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  WriteFile(dir / "opened", std::string("the old contents"));
  // As a shell opens a program's output file: emptied.
  const int file = open((dir / "opened").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(file, 0);
  struct stat before {};
  ASSERT_EQ(fstat(file, &before), 0);
  ASSERT_TRUE(test::MakeSymlink("/proc/self/fd/" + std::to_string(ends[1]), dir / "stdout-pipe"));
  ASSERT_TRUE(test::MakeSymlink("/proc/self/fd/" + std::to_string(file), dir / "stdout-file"));

  for (Writer writer : {Writer::kOutput, Writer::kCopy}) {
    SCOPED_TRACE(WriterName(writer));
    std::string why;
    EXPECT_TRUE(WriteWith(writer, dir / "stdout-pipe", "into the pipe", &why)) << why;
    char buffer[64] = {};
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0))), "into the pipe");

    // Where the process writes, and what it writes next follows.
    EXPECT_TRUE(WriteWith(writer, dir / "stdout-file", "into the file", &why)) << why;
    ASSERT_EQ(write(file, ", then more", 11), 11);
    EXPECT_EQ(Text(dir / "opened"), "into the file, then more");
    ASSERT_EQ(ftruncate(file, 0), 0);
    ASSERT_EQ(lseek(file, 0, SEEK_SET), 0);
    struct stat after {};
    ASSERT_EQ(stat((dir / "opened").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(IsSymlink(dir / "stdout-pipe"));
    EXPECT_TRUE(IsSymlink(dir / "stdout-file"));
  }
  close(file);
  close(ends[0]);
  close(ends[1]);
}
#endif

// A folder, or a link to one, is never written: each writer refuses it and says so.
TEST(FileOperation, FoldersAreRefused) {
  TempDir dir;
  std::filesystem::create_directories(dir / "folder");
  WriteFile(dir / "folder" / "inside", std::string("kept"));
  std::vector<std::filesystem::path> names = {dir / "folder"};
  if (test::MakeSymlink("folder", dir / "to-folder")) names.push_back(dir / "to-folder");
  for (Writer writer : kWriters) {
    for (const auto& name : names) {
      SCOPED_TRACE(std::string(WriterName(writer)) + ", " + PathToUtf8(name.filename()));
      std::string why;
      EXPECT_FALSE(WriteWith(writer, name, "new", &why));
      EXPECT_EQ(why, "it is a folder");
      EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
      EXPECT_EQ(Text(dir / "folder" / "inside"), "kept");
    }
  }
#ifndef _WIN32
  EXPECT_TRUE(IsSymlink(dir / "to-folder"));
#endif
}

// A file with other names (hard links) is told apart, so that a patch can say that replacing it
// leaves the other names with the old contents.
TEST(FileOperation, HardLinksAreCountedAndAReplacementLeavesThemTheOldFile) {
  TempDir dir;
  WriteFile(dir / "gp2.exe", std::string("old"));
  EXPECT_EQ(HardLinkCount(dir / "gp2.exe"), 1);
  EXPECT_EQ(HardLinkCount(dir / "missing"), 0);
  std::error_code ec;
  std::filesystem::create_hard_link(dir / "gp2.exe", dir / "other-name.exe", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  EXPECT_EQ(HardLinkCount(dir / "gp2.exe"), 2);
  EXPECT_EQ(HardLinkCount(dir / "other-name.exe"), 2);
  if (test::MakeSymlink("gp2.exe", dir / "link")) {
    EXPECT_EQ(HardLinkCount(dir / "link"), 2);
  }

  const std::string text = "new";
  ASSERT_TRUE(WriteFileReplacing(dir / "gp2.exe", text.data(), text.size()).ok());
  EXPECT_EQ(Text(dir / "gp2.exe"), "new");
  EXPECT_EQ(Text(dir / "other-name.exe"), "old");
  EXPECT_EQ(HardLinkCount(dir / "gp2.exe"), 1);
  EXPECT_EQ(HardLinkCount(dir / "other-name.exe"), 1);
}

// A write that fails half-way (a full disk) leaves the old file as it was, no temporary file, and
// says why in the system's words.
TEST(FileOperation, FailedWritesKeepTheOldFileAndSayWhy) {
#ifdef _WIN32
  const int diskFull = ERROR_DISK_FULL;
#else
  const int diskFull = ENOSPC;
#endif
  const std::string reason = SystemErrorText(diskFull);
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(reason.back(), '.');
  EXPECT_EQ(reason.find('\n'), std::string::npos);

  TempDir dir;
  for (Writer writer : kWriters) {
    SCOPED_TRACE(WriterName(writer));
    WriteFile(dir / "picture.pcx", std::string("old"));
    SimulateWriteErrorForTests(diskFull);
    std::string why;
    EXPECT_FALSE(WriteWith(writer, dir / "picture.pcx", "new", &why));
    EXPECT_FALSE(WriteWith(writer, dir / "new.pcx", "new", &why));
    SimulateWriteErrorForTests(0);
    EXPECT_EQ(why, reason);
    EXPECT_EQ(Text(dir / "picture.pcx"), "old");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.pcx"));
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
  }

  // Other failures give the system's reason too.
  const Result<> written = WriteOutputFile(dir / "no-folder" / "x.pcx", "x", 1);
  EXPECT_FALSE(written.ok());
#ifdef _WIN32
  EXPECT_EQ(written.reason(), SystemErrorText(ERROR_PATH_NOT_FOUND));
#else
  EXPECT_EQ(written.reason(), SystemErrorText(ENOENT));
#endif
  LocalFileOperation files;
  EXPECT_FALSE(files.Copy(dir / "missing.pcx", dir / "picture.pcx"));
  EXPECT_EQ(files.LastError().rfind(PathToUtf8(dir / "missing.pcx") + ": ", 0), 0u) << files.LastError();
}

#ifdef __linux__
// A real full disk: a small file system of its own (root only), and /dev/full, which refuses
// every write with "No space left on device".
TEST(FileOperation, AFullDiskIsReported) {
  const std::string reason = SystemErrorText(ENOSPC);
  {
    TempDir dir;
    if (test::MakeSymlink("/dev/full", dir / "full")) {
      const Result<> written = WriteOutputFile(dir / "full", "x", 1);
      EXPECT_FALSE(written.ok());
      EXPECT_EQ(written.reason(), reason);
    }
  }
  TempDir dir;
  const auto disk = dir / "disk";
  std::filesystem::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here: " << SystemErrorText(errno);
  }
  struct Unmount {
    std::filesystem::path folder;
    ~Unmount() { umount(folder.c_str()); }
  } unmount{disk};
  const std::string big(200 * 1024, 'x');
  for (Writer writer : kWriters) {
    SCOPED_TRACE(WriterName(writer));
    WriteFile(disk / "gp2.exe", std::string("old"));
    std::string why;
    EXPECT_FALSE(WriteWith(writer, disk / "gp2.exe", big, &why));
    EXPECT_EQ(why, reason);
    EXPECT_EQ(Text(disk / "gp2.exe"), "old");
    EXPECT_EQ(Leftovers(disk), std::vector<std::string>{});
    // The space the failed write took is free again.
    EXPECT_TRUE(WriteWith(writer, disk / "gp2.exe", std::string(32 * 1024, 'y'), &why)) << why;
  }
}
#endif

// The times, permissions and owner a file had are put back as recorded, on the file a link leads to.
TEST(FileOperation, FileMetaIsReadAndPutBack) {
  TempDir dir;
  WriteFile(dir / "gp2.exe", std::string("game"));
  const Result<FileMeta> now = ReadFileMeta(dir / "gp2.exe");
  ASSERT_TRUE(now.ok()) << now.reason();
  const Result<FileMeta> missing = ReadFileMeta(dir / "missing");
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(missing.reason().empty());
  EXPECT_FALSE(ApplyFileMeta(dir / "missing", *now).ok());

  const bool linked = test::MakeSymlink("gp2.exe", dir / "link");
  struct Case {
    int64_t modified;
    const char* name;
  };
  // 1996-02-18 12:34:56.789 (a multiple of 100 ns, which Windows keeps), and one before 1970.
  const Case cases[] = {{824646896789000000, linked ? "link" : "gp2.exe"}, {-1500000000, "gp2.exe"}};
  FileMeta recorded = *now;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.modified) + " " + c.name);
    recorded.modifiedNs = c.modified;
    recorded.mode = 0444;
#ifdef _WIN32
    recorded.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
#else
    recorded.mode = 02640;
    if (geteuid() == 0) {
      recorded.uid = 1234;
      recorded.gid = 1235;
    }
#endif
    const Result<> applied = ApplyFileMeta(dir / c.name, recorded);
    ASSERT_TRUE(applied.ok()) << applied.reason();
    const Result<FileMeta> back = ReadFileMeta(dir / "gp2.exe");
    ASSERT_TRUE(back.ok()) << back.reason();
    EXPECT_EQ(*back, recorded);
    // Back to a writable file for the next round and the folder's removal.
    FileMeta writable = recorded;
    writable.mode = 0644;
    writable.attributes &= ~static_cast<uint32_t>(0x1);
    const Result<> restored = ApplyFileMeta(dir / "gp2.exe", writable);
    ASSERT_TRUE(restored.ok()) << restored.reason();
  }
#ifndef _WIN32
  EXPECT_TRUE(IsSymlink(dir / "link"));
#endif
}

}  // namespace
}  // namespace vantorel
