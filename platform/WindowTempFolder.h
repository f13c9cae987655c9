// A folder of one running window's own inside the temp folder, for its temporary pictures. Two
// windows (two cockpits opened from the desktop at once, say) never share a temporary picture,
// even when their pictures have the same name.
//
// The folder is locked for as long as the window runs and removed with everything in it when
// the window closes. A folder left behind by a window that was killed is no longer locked (the
// system lets go of a lock when its process ends) and is removed when the next window makes its
// own; a folder of a window still running is never touched.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/FolderLock.h"

namespace vantorel {

class WindowTempFolder {
 public:
  // Makes the folder inside the first of `parents` where that works (creating the parent when it
  // is missing), after removing the folders that windows no longer running left there. Null when
  // no parent takes it.
  static std::unique_ptr<WindowTempFolder> Create(const std::vector<std::filesystem::path>& parents);
  // Removes the folder with everything in it.
  ~WindowTempFolder();
  WindowTempFolder(const WindowTempFolder&) = delete;
  WindowTempFolder& operator=(const WindowTempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  WindowTempFolder() = default;
  std::filesystem::path path_;
  FolderLock lock_;
};

// The name every window's folder begins with.
inline constexpr const char* kWindowFolderPrefix = "window-";

// Removes the window folders inside `parent` that no running window holds.
void RemoveAbandonedWindowFolders(const std::filesystem::path& parent);

}  // namespace vantorel
