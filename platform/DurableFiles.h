// Files written whole and checked to the last byte, for copies that must never be wrong: every
// write is checked for the bytes it took (a full disk writes part of a buffer, then fails), a
// finished file is flushed to the disk before it is given its name, and a copy is read back and
// compared, size and SHA-256, with what was read from its source. Each failure says why in the
// system's own words ("No space left on device").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/FileOperation.h"  // SystemErrorText
#include "platform/Result.h"

namespace vantorel {

// What is known of a file besides its bytes.
struct FileFacts {
  uint64_t size = 0;
  // Permission bits (0644). Windows has only the read-only attribute: 0444 with it, else 0666.
  uint32_t mode = 0;
  bool hasOwner = false;  // false on Windows
  uint32_t uid = 0;
  uint32_t gid = 0;
  int64_t mtimeSeconds = 0;  // modification time, since 1970-01-01 00:00 UTC
  uint32_t mtimeNanoseconds = 0;
};

// What a name is, itself: a symbolic link is a Link whatever it points at (or whether it points
// at anything).
enum class NameKind { kMissing, kRegular, kLink, kFolder, kOther };
NameKind KindOfName(const std::filesystem::path& name);
// "a symbolic link", "a folder", "not a regular file" (for Other), "missing", "a file".
const char* KindText(NameKind kind);

struct FileContent {
  FileFacts facts;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// Reads the whole of a regular file now: its facts and SHA-256. A link is followed, unless
// `followLinks` is false, when a link is refused. The reason for anything else.
Result<FileContent> ReadContent(const std::filesystem::path& file, bool followLinks);

// A file made new (only where no file has its name yet), written, flushed to the disk and closed.
// Until Finish() succeeds the file is removed again when the object goes.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  Result<> Create(const std::filesystem::path& file);
  // Writes all of the bytes, or fails with the reason (a write that takes only part of them is
  // tried again for the rest, so a full disk shows as "No space left on device").
  Result<> Write(const void* data, size_t size);
  // Gives the file `facts`' mode, owner (where this process has the right to) and modification
  // time when `facts` is given, flushes it to the disk and closes it. The file then stays.
  Result<> Finish(const FileFacts* facts);
  // Closes and removes the file.
  void Discard();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Copies `from` (following a link) into the new file `to`: written whole, given `facts` when
// they are given, flushed to the disk, then read back and compared with what was read from
// `from`, size and SHA-256. With `expectedSha256` not empty the bytes read from `from` must have
// it too. Gives what was read from `from`; on failure `to` is gone again.
Result<FileContent> CopyChecked(const std::filesystem::path& from, const std::filesystem::path& to,
                                const FileFacts* facts, const std::string& expectedSha256);

// How a finished file was given its name without replacing another.
enum class PlacedBy {
  kLink,    // a hard link to it, then its temporary name removed
  kRename,  // a rename that replaces nothing
  kCopy,    // the name made new, the bytes copied in, flushed and checked, the temporary file removed
};
const char* PlacedByText(PlacedBy how);

enum class Placing { kDone, kTaken };
struct Placement {
  Placing placing = Placing::kDone;
  PlacedBy how = PlacedBy::kLink;  // which way was used, when Done
};
// Gives the finished, flushed file `temp` the name `target` only if no file has that name: by a
// hard link where the file system makes them, else by a rename that replaces nothing, else (a
// file system that has neither) by making `target` new and copying. Done: `temp` is gone. Taken:
// another file has the name. Taken or failed, `temp` stays, for the caller to remove.
Result<Placement> PlaceIfFree(const std::filesystem::path& temp, const std::filesystem::path& target);

// Renames `from` over `to`, replacing it (Windows: written through to the disk).
Result<> RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's list of names to the disk (Linux: fsync of the folder; Windows writes
// names through with each rename and has nothing more to do).
Result<> SyncFolder(const std::filesystem::path& folder);

// Stand-ins for the tests: a disk that fills up, a file system without hard links or without
// renames that replace nothing. Set them through ScopedDurableFileSeams.
struct DurableFileSeams {
  int64_t roomLeft = -1;  // bytes that writes may still take, then "disk full"; -1: no limit
  bool noHardLinks = false;
  bool noRenameWithoutReplacing = false;
};
DurableFileSeams& CurrentDurableFileSeams();

class ScopedDurableFileSeams {
 public:
  explicit ScopedDurableFileSeams(const DurableFileSeams& seams) : saved_(CurrentDurableFileSeams()) {
    CurrentDurableFileSeams() = seams;
  }
  ~ScopedDurableFileSeams() { CurrentDurableFileSeams() = saved_; }
  ScopedDurableFileSeams(const ScopedDurableFileSeams&) = delete;
  ScopedDurableFileSeams& operator=(const ScopedDurableFileSeams&) = delete;

 private:
  DurableFileSeams saved_;
};

}  // namespace vantorel
