#include "platform/FolderAccess.h"

#include "platform/FileOperation.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace vantorel {

Result<> FolderTakesNewFiles(const std::filesystem::path& folder) {
#ifdef _WIN32
  // Windows decides by the folder's access list: a file made and deleted again on closing asks
  // it the way a replace would.
  static std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path probe = folder;
  probe /= L".vantorel-probe-" + std::to_wstring(rng() % 1000000000);
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Result<>::Failure(SystemErrorText(static_cast<int>(GetLastError())));
  CloseHandle(file);
  return Result<>::Success();
#else
  if (access(folder.c_str(), W_OK | X_OK) == 0) return Result<>::Success();
  return Result<>::Failure(SystemErrorText(errno));
#endif
}

}  // namespace vantorel
