// What a file carries besides its bytes: when it was last changed, who may read and write it,
// whose it is; and how many names it has. A file written anew (platform/FileOperation.h) keeps
// the replaced file's permissions and owner but is changed "now"; a file put back as it once was
// gets its recorded times, permissions and owner back through ApplyFileMeta.
//
// Both functions follow symbolic links: they read and change the file a link leads to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Result.h"

namespace vantorel {

struct FileMeta {
  // The last change of the contents, in nanoseconds since 1970-01-01 00:00 UTC (the system keeps
  // a coarser time on some file systems: 100 ns on Windows, 2 s on FAT).
  int64_t modifiedNs = 0;
  // The permission bits (07777: set-user-ID, set-group-ID, sticky, then rwx for owner, group,
  // others). On Windows 0444 for a read-only file, else 0666.
  uint32_t mode = 0;
  // The owner and group; 0 on Windows, where neither is read nor changed.
  uint32_t uid = 0;
  uint32_t gid = 0;
  // Windows only: FILE_ATTRIBUTE_READONLY, _HIDDEN, _SYSTEM and _ARCHIVE of the file; 0 elsewhere.
  uint32_t attributes = 0;

  bool operator==(const FileMeta&) const = default;
};

// The file's times, permissions and owner, or the reason they cannot be read (the file does not
// exist, say).
Result<FileMeta> ReadFileMeta(const std::filesystem::path& file);

// Gives `file` the owner, permissions and modification time of `meta` (the access time is left
// alone). The owner and group are changed only where they differ and the process may change
// them: root may give a file to anyone, an owner may give it to one of their groups; where it may
// not, they stay as they are and that is no failure. The reason when anything else cannot be
// changed.
Result<> ApplyFileMeta(const std::filesystem::path& file, const FileMeta& meta);

// How many names (hard links) the file has: 1 for an ordinary file, more when other names share
// its contents (which a replacement of the file leaves with the old contents); 0 when the file
// cannot be read.
int HardLinkCount(const std::filesystem::path& file);

}  // namespace vantorel
