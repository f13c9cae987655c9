#include "platform/WindowTempFolder.h"

#include <random>
#include <string>

#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vantorel {

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

void RemoveAbandonedWindowFolders(const std::filesystem::path& parent) {
  std::error_code ec;
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
    if (PathToUtf8(entry.path().filename()).rfind(kWindowFolderPrefix, 0) == 0 && entry.is_directory(ec)) {
      folders.push_back(entry.path());
    }
  }
  for (const auto& folder : folders) {
    FolderLock lock;
    // Held: a window is running with it. Free: its window is gone.
    if (lock.Acquire(folder, std::chrono::milliseconds(0))) std::filesystem::remove_all(folder, ec);
  }
}

std::unique_ptr<WindowTempFolder> WindowTempFolder::Create(const std::vector<std::filesystem::path>& parents) {
  static std::mt19937_64 rng{std::random_device{}()};
  for (const auto& parent : parents) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (!std::filesystem::is_directory(parent, ec)) continue;
    RemoveAbandonedWindowFolders(parent);
    for (int attempt = 0; attempt < 10; ++attempt) {
      const auto folder = parent / (std::string(kWindowFolderPrefix) + std::to_string(ProcessId()) + "-" +
                                    std::to_string(rng() % 1000000000));
      if (!std::filesystem::create_directory(folder, ec)) {
        if (ec) break;  // the parent takes no folder: try the next parent
        continue;       // the name is taken
      }
      std::unique_ptr<WindowTempFolder> made(new WindowTempFolder());
      // Another window clearing abandoned folders may have taken the new one in the moment before
      // it was locked; then it is gone, and another name is tried.
      if (made->lock_.Acquire(folder, std::chrono::milliseconds(0)) && std::filesystem::is_directory(folder, ec)) {
        made->path_ = folder;
        return made;
      }
    }
  }
  return nullptr;
}

WindowTempFolder::~WindowTempFolder() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  lock_.Release();
}

}  // namespace vantorel
