/*
 * Holds a per-folder lock through a system object owned by Handle, so destroying the handle is
 * what unlocks. Acquire drops any earlier lock, builds a new Handle and stores it in handle_ only
 * once the lock is won; Held therefore just tests that pointer. Windows waits on a named mutex,
 * while the other branch polls flock on the opened folder.
 */
#include "platform/FolderLock.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <string>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vantorel {

#ifdef _WIN32

struct FolderLock::Handle {
  HANDLE mutex = nullptr;
  // A mutex belongs to the thread that waited for it, so this has to run on the thread that called
  // Acquire.
  ~Handle() {
    if (mutex != nullptr) {
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    }
  }
};

namespace {

// The folder's final path (links and short names resolved), lower case, as a mutex name.
std::wstring MutexName(const std::filesystem::path& folder) {
  // Backup semantics are required to open a folder; access 0 is enough to ask for its path.
  HANDLE dir = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return {};
  std::wstring path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(dir, path.data(), static_cast<DWORD>(path.size()), 0);
  CloseHandle(dir);
  // A result of the buffer's size or more is the room needed, not a path that was written.
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  // A backslash may only follow the namespace prefix in an object name, so those in the path
  // become '/'.
  for (auto& c : path) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
  // Object names are limited to MAX_PATH characters: a longer path is named by its hash.
  if (path.size() > 200) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : path) hash = (hash ^ static_cast<uint64_t>(c)) * 1099511628211ull;
    path = L"#" + std::to_wstring(hash);
  }
  return L"Local\\Vantorel patch " + path;
}

}  // namespace

bool FolderLock::Acquire(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  Release();
  const std::wstring name = MutexName(folder);
  if (name.empty()) return false;
  auto handle = std::make_unique<Handle>();
  handle->mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (handle->mutex == nullptr) return false;
  const DWORD waited = WaitForSingleObject(handle->mutex, static_cast<DWORD>(wait.count()));
  // An abandoned mutex was held by a program that ended without letting go: it is ours now.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    // Cleared so that the destructor does not release a mutex this thread never got.
    CloseHandle(handle->mutex);
    handle->mutex = nullptr;
    return false;
  }
  handle_ = std::move(handle);
  return true;
}

#else

struct FolderLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) close(fd);  // closing lets go of the lock
  }
};

bool FolderLock::Acquire(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  // Must come first: flock treats a second open of the same folder as a rival, so taking the same
  // folder again would wait on its own lock.
  Release();
  auto handle = std::make_unique<Handle>();
  // Without O_CLOEXEC a program started meanwhile would inherit the descriptor and keep the folder
  // locked after this one closes it.
  handle->fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle->fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Tries at least once, even with a wait of 0. With 50 ms it tries at about 0, 20, 40 and 60 ms,
  // then gives up, and the handle's destructor closes the folder.
  while (flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  handle_ = std::move(handle);
  return true;
}

#endif

// Defaulted here, where Handle is complete, because unique_ptr needs the whole type to delete it.
FolderLock::FolderLock() = default;
FolderLock::~FolderLock() = default;
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;

void FolderLock::Release() { handle_.reset(); }

bool FolderLock::Held() const { return handle_ != nullptr; }

}  // namespace vantorel
