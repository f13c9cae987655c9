/*
 * Numbers are tried upwards from 0, and the first one that can be claimed is kept by the returned
 * object until it is destroyed. The claim is a named mutex's handle or a folder lock, held behind
 * the same untyped shared pointer.
 */
#include "platform/WindowPlace.h"

#include <chrono>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <cwctype>
#else
#include "platform/FolderLock.h"
#endif
#include "platform/ProgramPath.h"

namespace vantorel {

std::unique_ptr<WindowPlace> WindowPlace::Take(const std::filesystem::path& places, int count) {
  if (places.empty()) return nullptr;
#ifdef _WIN32
  // The mutexes are named after the folder's path, ignoring case.
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // Normalising and lower-casing make two spellings of one folder give the same hash, and so
  // compete for the same names.
  for (wchar_t c : places.lexically_normal().wstring()) {
    hash = (hash ^ static_cast<uint64_t>(std::towlower(c))) * 1099511628211ull;
  }
  for (int number = 0; number < count; ++number) {
    const std::wstring name = L"Local\\Vantorel window " + std::to_wstring(hash) + L" " + std::to_wstring(number);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) continue;
    // CreateMutexW also succeeds on an existing mutex, and just the last error tells the two
    // apart, so it is read before any other call. Closing the handle leaves the number to its
    // holder.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      continue;
    }
    return std::unique_ptr<WindowPlace>(new WindowPlace(std::shared_ptr<void>(mutex, CloseHandle), number));
  }
#else
  for (int number = 0; number < count; ++number) {
    const std::filesystem::path folder = places / std::to_string(number);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto lock = std::make_shared<FolderLock>();
    // No waiting: a number in use is passed over at once.
    if (lock->Acquire(folder, std::chrono::milliseconds(0))) {
      return std::unique_ptr<WindowPlace>(new WindowPlace(std::move(lock), number));
    }
  }
#endif
  return nullptr;
}

std::filesystem::path DefaultWindowPlacesFolder() {
#ifndef _WIN32
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "vantorel" / "windows";
  }
#endif
  const auto cache = UserCacheFolder();
  // An empty path stays empty, so that Take returns null; appending to it would give a relative
  // "windows" in the current folder.
  return cache.empty() ? cache : cache / "windows";
}

}  // namespace vantorel
