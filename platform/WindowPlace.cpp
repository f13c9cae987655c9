#include "platform/WindowPlace.h"

#include <chrono>
#include <string>

#include "platform/ProgramPath.h"

namespace vantorel {

std::unique_ptr<WindowPlace> WindowPlace::Take(const std::filesystem::path& places, int count) {
  if (places.empty()) return nullptr;
  for (int number = 0; number < count; ++number) {
    const std::filesystem::path folder = places / std::to_string(number);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    FolderLock lock;
    if (lock.Acquire(folder, std::chrono::milliseconds(0))) {
      return std::unique_ptr<WindowPlace>(new WindowPlace(std::move(lock), number));
    }
  }
  return nullptr;
}

std::filesystem::path DefaultWindowPlacesFolder() {
#ifndef _WIN32
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "vantorel" / "windows";
  }
#endif
  const auto cache = UserCacheFolder();
  return cache.empty() ? cache : cache / "windows";
}

}  // namespace vantorel
