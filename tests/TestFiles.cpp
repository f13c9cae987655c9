#include "TestFiles.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/Utf8Path.h"
#include "platform/WideText.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/FileOperation.h"

namespace vantorel::test {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when creating the folder succeeds.
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto name = "vantorel-test-" + std::to_string(random() % 1000000000);
    const auto candidate = std::filesystem::temp_directory_path() / name;
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

#ifdef _WIN32
namespace {
bool RunHostShell(const std::filesystem::path& folder, const std::string& command);
// The folders where the host made links or pipes: only the host removes them whole (Wine does not
// see a link that leads nowhere, and the standard library's removal then never ends).
std::vector<std::filesystem::path>& HostMadeFolders() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}
}  // namespace
#endif

TempDir::~TempDir() {
  std::error_code ec;
#ifdef _WIN32
  auto& folders = HostMadeFolders();
  const auto made = std::find_if(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
    const auto relative = folder.lexically_relative(path_);
    return !relative.empty() && *relative.begin() != "..";
  });
  if (made != folders.end()) {
    RunHostShell(path_.parent_path(), "rm -rf '" + path_.filename().string() + "'");
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const std::filesystem::path& folder) {
                                   const auto relative = folder.lexically_relative(path_);
                                   return !relative.empty() && *relative.begin() != "..";
                                 }),
                  folders.end());
  }
#endif
  // Tests may leave read-only files behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

bool ReadOnlyFilesBind(const std::filesystem::path& folder) {
  const auto probe = folder / "read-only-probe";
  WriteFile(probe, std::string("x"));
  namespace fs = std::filesystem;
  fs::permissions(probe, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const bool writable = static_cast<bool>(std::ofstream(probe, std::ios::binary | std::ios::app));
  fs::permissions(probe, fs::perms::owner_all, fs::perm_options::add);
  fs::remove(probe);
  return !writable;
}

#ifdef _WIN32
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

namespace {

// Under Wine, runs `command` with the host's shell in `folder` and waits for it to finish. Wine
// starts a host program when asked to start one that is not a Windows program, but gives no handle
// to wait on: the command leaves a mark when done.
bool RunHostShell(const std::filesystem::path& folder, const std::string& command) {
  if (!UnderWine()) return false;
  static std::mt19937_64 random{std::random_device{}()};
  const std::string mark = ".vantorel-host-done-" + std::to_string(random() % 1000000000);
  std::wstring commandLine = L"sh -c \"" + Wide(command + "; touch " + mark) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    return false;
  }
  // (No handles come back for a host program, though the thread's may hold something else.)
  if (process.hProcess != nullptr) {
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  std::error_code ec;
  for (int wait = 0; wait < 1000; ++wait) {
    if (std::filesystem::exists(folder / mark, ec)) {
      std::filesystem::remove(folder / mark, ec);
      return true;
    }
    Sleep(10);
  }
  return false;
}

// The host's shell takes a name in single quotes as it is.
std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

bool MakeSymlink(const std::string& target, const std::filesystem::path& link) {
  HostMadeFolders().push_back(link.parent_path());
  return RunHostShell(link.parent_path(), "ln -s " + Quoted(target) + " " + Quoted(PathToUtf8(link.filename())));
}

bool MakeFifo(const std::filesystem::path& file) {
  HostMadeFolders().push_back(file.parent_path());
  return RunHostShell(file.parent_path(), "mkfifo " + Quoted(PathToUtf8(file.filename())));
}

// Wine opens a pipe without waiting for the other end and reads an end of file while nothing is
// written: the reader is there first and reads until everything came (or half a minute passed).
FifoReader::FifoReader(const std::filesystem::path& fifo, size_t expected) {
  HANDLE in =
      CreateFileW(fifo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return;
  keep_ = reinterpret_cast<intptr_t>(in);
  thread_ = std::thread([this, in, expected] {
    char buffer[65536];
    const ULONGLONG end = GetTickCount64() + 30000;
    while (read_.size() < expected && GetTickCount64() < end) {
      DWORD got = 0;
      if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr)) break;
      if (got == 0) Sleep(5);
      read_.append(buffer, got);
    }
  });
}

std::string FifoReader::Finish() {
  if (thread_.joinable()) thread_.join();
  if (keep_ != -1) CloseHandle(reinterpret_cast<HANDLE>(keep_));
  keep_ = -1;
  return read_;
}
#else
bool UnderWine() { return false; }

bool MakeSymlink(const std::string& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

bool MakeFifo(const std::filesystem::path& file) { return mkfifo(file.c_str(), 0644) == 0; }

// The test holds the pipe open at both ends while it is written, so that neither the reader's
// opening nor the writer's waits for the other, and the reader reads to the end of file only once
// the writer and the test have let go.
FifoReader::FifoReader(const std::filesystem::path& fifo, size_t) {
  keep_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (keep_ < 0) return;
  // Open before the writer comes: what it writes stays in the pipe until read.
  const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return;
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
  thread_ = std::thread([this, in] {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(in, buffer, sizeof buffer)) > 0) read_.append(buffer, static_cast<size_t>(got));
    close(in);
  });
}

std::string FifoReader::Finish() {
  if (keep_ >= 0) close(static_cast<int>(keep_));
  keep_ = -1;
  if (thread_.joinable()) thread_.join();
  return read_;
}
#endif

FifoReader::~FifoReader() { Finish(); }

std::string DiskFullText() {
#ifdef _WIN32
  return SystemErrorText(ERROR_DISK_FULL);
#else
  return SystemErrorText(ENOSPC);
#endif
}

namespace {
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

#ifdef _WIN32
namespace {

// One argument of a command line, quoted so that the C runtime's and CommandLineToArgvW's
// splitting give it back unchanged: backslashes count only before a double quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      out.append(2 * backslashes, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(2 * backslashes + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

// This process's environment with `additions` ("NAME=value") set, as a block for
// CreateProcessW. Names ignore case, as Windows' do.
std::wstring EnvironmentBlock(const std::vector<std::string>& additions) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  auto nameOf = [](const std::wstring& entry) {
    // A leading '=' belongs to the name ("=C:=C:\\work").
    return entry.substr(0, entry.find(L'=', 1));
  };
  for (const auto& addition : additions) {
    const std::wstring entry = Wide(addition);
    const std::wstring name = nameOf(entry);
    std::erase_if(entries, [&](const std::wstring& e) {
      return CompareStringOrdinal(nameOf(e).c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
    entries.push_back(entry);
  }
  std::wstring block;
  for (const auto& e : entries) block += e + L'\0';
  block += L'\0';
  return block;
}

// Opens HKEY_CURRENT_USER\`key`, or nothing when it does not exist.
HKEY OpenUserKey(const std::string& key, REGSAM access) {
  HKEY handle = nullptr;
  return RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, access, &handle) == ERROR_SUCCESS ? handle : nullptr;
}

HANDLE InheritableFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RegistryLock::RegistryLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\vantorel-tests-registry")) {
  if (mutex_ == nullptr) throw std::runtime_error("cannot create the registry lock");
  WaitForSingleObject(mutex_, INFINITE);  // also when its last holder ended without releasing it
}

RegistryLock::~RegistryLock() {
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

ScopedUserRegistryValue::ScopedUserRegistryValue(const std::string& key, const std::string& name)
    : lock_(new RegistryLock), key_(key), name_(name) {
  if (HKEY handle = OpenUserKey(key_, KEY_QUERY_VALUE)) {
    keyExisted_ = true;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(handle, Wide(name_).c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      data_.resize(size);
      valueExisted_ =
          RegQueryValueExW(handle, Wide(name_).c_str(), nullptr, &type, data_.data(), &size) == ERROR_SUCCESS;
      type_ = type;
      data_.resize(size);
    }
    RegCloseKey(handle);
  }
}

ScopedUserRegistryValue::~ScopedUserRegistryValue() {
  if (valueExisted_) {
    Set(type_, data_.data(), data_.size());
  } else if (!keyExisted_) {
    RegDeleteTreeW(HKEY_CURRENT_USER, Wide(key_).c_str());
  } else {
    Remove();
  }
  delete static_cast<RegistryLock*>(lock_);
}

void ScopedUserRegistryValue::Set(unsigned long type, const void* data, size_t size) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(key_).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("cannot create HKEY_CURRENT_USER\\" + key_);
  }
  const LONG status =
      RegSetValueExW(handle, Wide(name_).c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set " + name_);
}

void ScopedUserRegistryValue::SetString(const std::string& utf8) {
  const std::wstring text = Wide(utf8);
  Set(REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

void ScopedUserRegistryValue::SetDword(uint32_t value) {
  const DWORD data = value;
  Set(REG_DWORD, &data, sizeof(data));
}

void ScopedUserRegistryValue::Remove() {
  if (HKEY handle = OpenUserKey(key_, KEY_SET_VALUE)) {
    RegDeleteValueW(handle, Wide(name_).c_str());
    RegCloseKey(handle);
  }
}
#endif

CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  return RunProgram(std::filesystem::path(std::u8string(u8"" VANTOREL_CLI)), args, env);
}

CliResult RunProgram(const std::filesystem::path& executable, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  TempDir io;
  const auto outPath = io / "stdout";
  const auto errPath = io / "stderr";
#ifdef _WIN32
  const std::wstring program = executable.wstring();
  std::wstring commandLine = QuoteArgument(program);
  for (const auto& a : args) commandLine += L" " + QuoteArgument(Wide(a));
  std::wstring environment = EnvironmentBlock(env);
  // Under Wine a new process now and then fails to come up at all when the machine is busy; such a
  // start ran nothing of the program, so it is tried again before the test gives up.
  PROCESS_INFORMATION process{};
  std::string failure;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(500);
    HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    const char* step = in == INVALID_HANDLE_VALUE    ? "opening NUL"
                       : out == INVALID_HANDLE_VALUE ? "creating stdout"
                       : err == INVALID_HANDLE_VALUE ? "creating stderr"
                                                     : "CreateProcess";
    const bool opened = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE;
    const BOOL started = opened && CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                                  CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                                  nullptr, &startup, &process);
    const DWORD error = started ? 0 : GetLastError();
    for (HANDLE h : {in, out, err}) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (started) break;
    failure += std::string(failure.empty() ? "" : "; ") + step + " failed with error " + std::to_string(error);
    process = PROCESS_INFORMATION{};
  }
  if (process.hProcess == nullptr) throw std::runtime_error("cannot start " + executable.string() + ": " + failure);
  if (!failure.empty()) std::fprintf(stderr, "started %s after: %s\n", executable.string().c_str(), failure.c_str());
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CliResult r;
  r.exitCode = static_cast<int>(exitCode);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
#else
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    FILE* o = freopen(outPath.c_str(), "w", stdout);
    FILE* e = freopen(errPath.c_str(), "w", stderr);
    if (o == nullptr || e == nullptr) _exit(127);
    for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> argv;
    std::string program = executable.string();
    argv.push_back(program.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
#endif
}

}  // namespace vantorel::test
