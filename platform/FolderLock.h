// One patch at a time per game folder: a lock on the folder that other processes see. Linux
// locks the folder itself with flock; Windows, whose file locks cannot be taken on a folder,
// uses a named mutex per folder (named after its final path, ignoring case). The system lets go
// of either when the process ends, however it ends, so a program that was killed never leaves
// a folder locked.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace vantorel {

class FolderLock {
 public:
  FolderLock();
  ~FolderLock();
  FolderLock(FolderLock&&) noexcept;
  FolderLock& operator=(FolderLock&&) noexcept;

  // Takes the lock on an existing folder, trying again until `wait` has passed. False when
  // another holder keeps it all that time or the folder cannot be opened. Any lock held before
  // is let go first.
  bool Acquire(const std::filesystem::path& folder, std::chrono::milliseconds wait);
  void Release();
  bool Held() const;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// How long a patch waits for another one on the same folder before it gives up.
inline constexpr std::chrono::milliseconds kPatchLockWait{5000};

}  // namespace vantorel
