// The file operations the commands use: copy one file over another without asking, delete one
// file for good, and write a file whole. Every one is synchronous, reports whether it succeeded,
// and can say why it did not in the system's own words ("No space left on device").
//
// Two kinds of file are written, and they are written differently:
//  - Game and settings files (gp2.exe, the cockpit pictures, the settings) are always regular
//    files. WriteFileReplacing writes a complete new file beside the old one, flushed to the disk,
//    and renames it over the old one: a write that fails half-way leaves the old file as it was.
//    A name that is a symbolic link (or a chain of them) has the file it leads to replaced (or,
//    for a link that leads nowhere, created); the link stays a link. The new file keeps the old
//    one's permissions and, where the process may give it (root, or the file's owner), its owner
//    and group; it is changed "now" (ApplyFileMeta in platform/FileMeta.h puts recorded times
//    back). A new file gets the usual permissions, which the umask narrows. Anything other than a
//    regular file under the name (a folder, a device, a pipe) is refused.
//  - Files the user names for output (extract's OUT.PCX, "Save PCX File") are written the same
//    way when they are regular files or do not exist yet, but a device, a named pipe or a socket
//    under the name (or at the end of its links: /dev/null, /dev/stdout) is written into, never
//    replaced. A folder is refused.
// Replacing breaks a hard link: the other names keep the old contents. HardLinkCount tells a
// caller beforehand (platform/FileMeta.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/Result.h"

namespace vantorel {

class FileOperation {
 public:
  virtual ~FileOperation() = default;
  // Copies `from` to the full file name `to`, replacing a file already there. Copying a file
  // onto itself (the same name, or a link to the same file) fails.
  virtual bool Copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Deletes `file` for good (no recycle bin).
  virtual bool Delete(const std::filesystem::path& file) = 0;
  // Why the last Copy or Delete that failed did, in the system's words; empty when unknown.
  virtual std::string LastError() const { return {}; }
};

// The local file system. A copy is written like a user's output file (above): a regular file or
// a new one through a temporary file beside it, renamed over it when complete, so a failed copy
// leaves the old file as it was; a device or pipe is written into; a folder is refused.
class LocalFileOperation : public FileOperation {
 public:
  bool Copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
  // Deletes a regular file or a symbolic link (the link, not what it names); nothing else.
  bool Delete(const std::filesystem::path& file) override;
  // The reason alone ("No space left on device"); a failure to read the file copied from is
  // reported with that file's name in front ("/a/b.pcx: Permission denied").
  std::string LastError() const override { return lastError_; }

 private:
  std::string lastError_;
};

// Writes `bytes` to the game or settings file `file`, replacing it whole as described above.
// The reason (and the old file untouched) when any step fails.
Result<> WriteFileReplacing(const std::filesystem::path& file, const void* bytes, size_t size);

// Writes `bytes` to the output file `file` the user named, as described above. A link that leads
// nowhere has the file it names created (on Windows it is refused). One of this process's own
// open files named through /proc (/dev/stdout, /dev/fd/N) is written where the process writes,
// after what it wrote. The reason when any step fails; a regular file is then left as it was.
Result<> WriteOutputFile(const std::filesystem::path& file, const void* bytes, size_t size);
// WriteOutputFile for a cache file that is made again when lost (a thumbnail): replaced only by
// a whole file all the same, but not waited for until it is on the disk.
Result<> WriteCacheFile(const std::filesystem::path& file, const void* bytes, size_t size);

// The system's text for an error number (errno; on Windows a GetLastError code), without a
// trailing full stop or line break: "No space left on device".
std::string SystemErrorText(int error);

// For tests of what a full disk does: while not 0, every write of a file's contents by the
// functions above fails with this error number (errno; on Windows a GetLastError code).
void SimulateWriteErrorForTests(int error);

}  // namespace vantorel
