#include "platform/Leftovers.h"

#include <cctype>
#include <system_error>

#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vantorel {

namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

long CurrentProcessId() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

bool ProcessIsGone(long pid) {
  // For kill, 0 and negative numbers mean process groups, so they never reach it.
  if (pid <= 0) return false;
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Invalid parameter means no such process; other errors, such as access denied, do not prove it
  // gone.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  // An ended process can still be opened while somebody holds a handle to it, so the exit code
  // decides.
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return !running;
#else
  // Signal 0 only checks. EPERM means the process exists under another user, so only ESRCH counts
  // as gone.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

bool OlderThan(const std::filesystem::path& file, std::chrono::seconds age) {
  std::error_code ec;
  const auto changed = std::filesystem::last_write_time(file, ec);
  // A file whose time cannot be read is treated as recent.
  if (ec) return false;
  return std::filesystem::file_time_type::clock::now() - changed > age;
}

std::vector<std::filesystem::path> RemoveStaleFolders(const std::filesystem::path& parent, const std::string& prefix,
                                                      std::chrono::seconds age) {
  std::vector<std::filesystem::path> removed;
  const long self = CurrentProcessId();
  std::error_code ec;
  // One reading of the folder: an entry whose name does not start with the prefix costs no look
  // at the file itself, and where the folder's listing gives each entry's type, a folder of ours
  // costs none either until its process and age are asked.
  for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
    const std::string name = PathToUtf8(entry.path().filename());
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    long pid = 0;
    if (dash == std::string::npos) {
      if (!AllDigits(rest)) continue;  // an older release's name: no process number in it
    } else {
      if (!AllDigits(rest.substr(0, dash)) || !AllDigits(rest.substr(dash + 1)) || dash > 9) continue;
      pid = std::stol(rest.substr(0, dash));
      if (pid == self) continue;
    }
    std::error_code kind;
    if (entry.is_symlink(kind) || !entry.is_directory(kind)) continue;
    if (pid != 0 && !ProcessIsGone(pid)) continue;
    if (!OlderThan(entry.path(), age)) continue;
    std::error_code gone;
    std::filesystem::remove_all(entry.path(), gone);
    if (!gone) removed.push_back(entry.path());
  }
  return removed;
}

}  // namespace vantorel
