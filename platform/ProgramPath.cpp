/*
 * Finds the running executable by asking the system, and builds per-user folders from environment
 * variables. An answer that is not known comes back as an empty path, and it is tested before a
 * name is appended, since that name alone would be a path relative to the current folder.
 */
#include "platform/ProgramPath.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantorel {

namespace {

std::filesystem::path FromEnvironment(const char* name) {
#ifdef _WIN32
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
#else
  const char* value = std::getenv(name);
#endif
  // A variable set to an empty string counts as not set.
  if (value == nullptr || *value == 0) return {};
  return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path ProgramExecutable() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result that fills the buffer was cut short, so the size doubles (260, 520, 1040) until it
    // fits.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
#endif
}

std::filesystem::path ProgramFolder() { return ProgramExecutable().parent_path(); }

std::filesystem::path XdgFolder(const char* variable, const char* fallbackBelowHome) {
  // A relative value is passed over, and the folder below HOME is used instead.
  if (auto value = FromEnvironment(variable); value.is_absolute()) return value;
  const auto home = FromEnvironment("HOME");
  return home.empty() ? home : home / fallbackBelowHome;
}

std::filesystem::path UserCacheFolder() {
#ifdef _WIN32
  const auto local = FromEnvironment("LOCALAPPDATA");
  return local.empty() ? local : local / "Vantorel";
#else
  const auto cache = XdgFolder("XDG_CACHE_HOME", ".cache");
  return cache.empty() ? cache : cache / "vantorel";
#endif
}

}  // namespace vantorel
