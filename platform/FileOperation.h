// The file operations the commands use: copy one file over another without asking, and delete
// one file for good. Both are synchronous and report whether they succeeded.
#pragma once

#include <filesystem>

namespace vantorel {

class FileOperation {
 public:
  virtual ~FileOperation() = default;
  // Copies `from` to the full file name `to`, replacing a file already there. Copying a file
  // onto itself (the same name, or a link to the same file) fails.
  virtual bool Copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Deletes `file` for good (no recycle bin).
  virtual bool Delete(const std::filesystem::path& file) = 0;
};

// The local file system. A copy is written beside its target under a temporary name and then
// renamed over it, so a failed copy leaves the old file as it was.
class LocalFileOperation : public FileOperation {
 public:
  bool Copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool Delete(const std::filesystem::path& file) override;
};

// Writes `bytes` to `file` the same way: a temporary file beside it, renamed over it when
// complete. False (and the old file untouched) when any step fails.
bool WriteFileReplacing(const std::filesystem::path& file, const void* bytes, size_t size);

}  // namespace vantorel
