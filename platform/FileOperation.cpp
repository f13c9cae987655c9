#include "platform/FileOperation.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/WideText.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#endif

namespace vantorel {

namespace {

std::atomic<int> simulatedWriteError{0};

const char* const kFolderReason = "it is a folder";
const char* const kNotRegularReason = "it is not a regular file";
#ifdef _WIN32
const char* const kDanglingLinkReason = "it is a link to a file that does not exist";
#endif

std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Put together as a path, not as text: on Windows a path made from a std::string reads it in
  // the ANSI code page, which would garble a name with letters outside it.
  std::filesystem::path name(".");
  name += target.filename();
  name += ".vantorel-" + std::to_string(rng() % 1000000000);
  return target.parent_path() / name;
}

// What a name leads to.
enum class Kind {
  kMissing,  // nothing yet: a new file is made
  kRegular,  // a regular file: replaced
  kFolder,   // refused
  kOther,    // a device, pipe or socket: written into, or refused
};

// Whether a device, pipe or socket is written into or refused.
enum class Policy { kReplaceOnly, kWriteIntoOthers };

// Whether a replacement is on the disk before it takes the old file's name (a game or output
// file), or only whole under it (a cache file, made again when lost).
enum class Durability { kFlushed, kCache };

// A failure: an error number, or a reason of our own.
struct Failure {
  int error = 0;
  const char* reason = nullptr;
  std::string Text() const { return reason != nullptr ? reason : SystemErrorText(error); }
};

#ifdef _WIN32

int LastSystemError() { return static_cast<int>(GetLastError()); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Target {
  Kind kind = Kind::kMissing;
  // The name replaced or created, links followed; the name as given for a device or pipe.
  std::filesystem::path file;
  DWORD attributes = 0;
};

// The name the system resolves `handle`'s file to: its links followed.
std::filesystem::path FinalPath(HANDLE handle) {
  std::wstring path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return std::filesystem::path(path);
}

bool Resolve(const std::filesystem::path& name, Target& target, Failure& failure) {
  HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      failure.error = static_cast<int>(error);
      return false;
    }
    // A link that leads nowhere: where it would lead is not followed here, and the link is not
    // replaced by a file either. (Under Wine the host's links that lead nowhere are not seen.)
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      failure.reason = kDanglingLinkReason;
      return false;
    }
    target.kind = Kind::kMissing;
    target.file = name;
    return true;
  }
  bool ok = true;
  target.file = name;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    target.kind = Kind::kOther;
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
      failure.error = LastSystemError();
      ok = false;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      target.kind = Kind::kFolder;
    } else {
      target.kind = Kind::kRegular;
      target.attributes = info.dwFileAttributes;
      if (auto final = FinalPath(handle); !final.empty()) target.file = final;
    }
  }
  CloseHandle(handle);
  return ok;
}

// A file being written: a temporary file beside the one it replaces, or a device or pipe.
class OutputFile {
 public:
  ~OutputFile() { Abandon(); }

  bool Open(const Target& target, Failure& failure) {
    file_ = target.file;
    if (target.kind == Kind::kOther) {
      handle_ = CreateFileW(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ == INVALID_HANDLE_VALUE) return Fail(failure);
      // Whatever it turned out to be, a file on a disk starts empty.
      if (GetFileType(handle_) == FILE_TYPE_DISK && !SetEndOfFile(handle_)) return Fail(failure);
      return true;
    }
    // Hidden and system files stay so; a read-only one cannot be replaced anyway.
    keptAttributes_ =
        target.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = TemporaryBeside(file_);
      handle_ = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) return true;
      const DWORD error = GetLastError();
      temp_.clear();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return Fail(failure);
  }

  bool Write(const void* data, size_t size, Failure& failure) {
    if (const int simulated = simulatedWriteError.load()) {
      SetLastError(static_cast<DWORD>(simulated));
      return Fail(failure);
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes, chunk, &written, nullptr)) return Fail(failure);
      if (written == 0) {
        SetLastError(ERROR_DISK_FULL);
        return Fail(failure);
      }
      bytes += written;
      size -= written;
    }
    return true;
  }

  bool Commit(Failure& failure, Durability durability) {
    if (temp_.empty()) {
      const bool closed = CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
      return closed || Fail(failure);
    }
    const bool flushed = durability == Durability::kFlushed;
    if (flushed && !FlushFileBuffers(handle_)) return Fail(failure);
    const bool closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!closed) return Fail(failure);
    if (keptAttributes_ != 0) SetFileAttributesW(temp_.c_str(), keptAttributes_);
    if (!MoveFileExW(temp_.c_str(), file_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | (flushed ? MOVEFILE_WRITE_THROUGH : 0))) {
      return Fail(failure);
    }
    temp_.clear();
    return true;
  }

 private:
  bool Fail(Failure& failure) {
    failure.error = LastSystemError();
    Abandon();
    return false;
  }

  void Abandon() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!temp_.empty()) DeleteFileW(temp_.c_str());
    temp_.clear();
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::filesystem::path file_, temp_;
  DWORD keptAttributes_ = 0;
};

// The file copied from, read in pieces.
class InputFile {
 public:
  ~InputFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Open(const std::filesystem::path& file, Failure& failure) {
    handle_ = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) failure.error = LastSystemError();
    return handle_ != INVALID_HANDLE_VALUE;
  }
  // The number of bytes read into `buffer`; 0 at the end; -1 on failure.
  int64_t Read(std::vector<char>& buffer, Failure& failure) {
    DWORD read = 0;
    if (!ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      failure.error = LastSystemError();
      return -1;
    }
    return read;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

#else  // POSIX

struct Target {
  Kind kind = Kind::kMissing;
  // The name replaced, created or written into, links followed.
  std::filesystem::path file;
  struct stat status {};
  // For a name of one of this process's own open files (/dev/stdout): its descriptor.
  int descriptor = -1;
};

#ifdef __linux__
// A link in /proc (/proc/self/fd/1, which /dev/stdout names) is the kernel's own: it leads to an
// open file, pipe or terminal, and the target it shows need not be a name at all. What is open
// there is written into, not replaced.
bool IsProcessLink(const std::filesystem::path& link) {
  constexpr long kProcFileSystem = 0x9fa0;  // PROC_SUPER_MAGIC
  const auto folder = link.parent_path();
  struct statfs fs {};
  return statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == kProcFileSystem;
}

// The descriptor that a link /proc/self/fd/N (/proc/PID/fd/N of this process, /dev/fd/N) names;
// -1 for any other name.
int OwnDescriptor(const std::filesystem::path& link) {
  const auto folder = link.parent_path();
  const std::string process = folder.parent_path().filename().string();
  const bool own = folder == "/dev/fd" || (folder.filename() == "fd" && folder.parent_path().parent_path() == "/proc" &&
                                           (process == "self" || process == std::to_string(getpid())));
  if (!own) return -1;
  const std::string number = link.filename().string();
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(number);
}
#endif

bool Resolve(const std::filesystem::path& name, Target& target, Failure& failure) {
  // The links are followed one by one to the name that is replaced (or, for a link that leads
  // nowhere, created), so that the links stay links.
  std::filesystem::path file = name;
  struct stat status {};
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(file.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        failure.error = errno;
        return false;
      }
      target.kind = Kind::kMissing;
      target.file = file;
      return true;
    }
    if (!S_ISLNK(status.st_mode)) {
      target.kind = S_ISREG(status.st_mode) ? Kind::kRegular : S_ISDIR(status.st_mode) ? Kind::kFolder : Kind::kOther;
      target.file = file;
      target.status = status;
      return true;
    }
#ifdef __linux__
    if (IsProcessLink(file)) {
      // The process's own output (/dev/stdout) is written where the process writes, after what
      // it wrote, whatever it is; what another process has open is opened anew.
      if (stat(file.c_str(), &status) != 0) {
        failure.error = errno;
        return false;
      }
      target.kind = S_ISDIR(status.st_mode) ? Kind::kFolder : Kind::kOther;
      target.file = file;
      target.descriptor = OwnDescriptor(file);
      return true;
    }
#endif
    std::string text(256, '\0');
    for (;;) {
      const ssize_t length = readlink(file.c_str(), text.data(), text.size());
      if (length < 0) {
        failure.error = errno;
        return false;
      }
      if (static_cast<size_t>(length) < text.size()) {
        text.resize(static_cast<size_t>(length));
        break;
      }
      text.resize(text.size() * 2);
    }
    // Relative to the link's folder, as the system reads it; never shortened by hand, since a
    // ".." after a linked folder is not the folder before it.
    const std::filesystem::path next(text);
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
  failure.error = ELOOP;
  return false;
}

// A file being written: a temporary file beside the one it replaces, or a device or pipe.
class OutputFile {
 public:
  ~OutputFile() { Abandon(); }

  bool Open(const Target& target, Failure& failure) {
    file_ = target.file;
    if (target.kind == Kind::kOther) {
      if (target.descriptor >= 0) {
        fd_ = fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
        return fd_ >= 0 || Fail(failure);
      }
      fd_ = open(file_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) return Fail(failure);
      struct stat status {};
      if (fstat(fd_, &status) != 0) return Fail(failure);
      // A regular file reached through the kernel's own links (what another process has open)
      // starts empty, as a file opened for output by a shell does.
      if (S_ISREG(status.st_mode) && ftruncate(fd_, 0) != 0) return Fail(failure);
      return true;
    }
    const bool replacing = target.kind == Kind::kRegular;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = TemporaryBeside(file_);
      // A replacement starts private and gets the old file's permissions below; a new file gets
      // the usual ones, which the umask narrows.
      fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
      if (fd_ >= 0) break;
      const int error = errno;
      temp_.clear();
      if (error != EEXIST) {
        errno = error;
        return Fail(failure);
      }
    }
    if (fd_ < 0) return Fail(failure);
    if (replacing) {
      const struct stat& old = target.status;
      // The owner first, since a change of owner clears the set-user-ID bit. Only root may give
      // a file away, and an owner only to one of their groups; a file system without owners
      // refuses either way. The file then stays the writer's.
      if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        if (fchown(fd_, old.st_uid, old.st_gid) != 0) (void)!fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
      }
      // A file system without permissions (FAT) refuses; it has none to keep.
      (void)fchmod(fd_, old.st_mode & 07777);
    }
    return true;
  }

  bool Write(const void* data, size_t size, Failure& failure) {
    if (const int simulated = simulatedWriteError.load()) {
      errno = simulated;
      return Fail(failure);
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = write(fd_, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return Fail(failure);
      if (written == 0) {
        errno = ENOSPC;
        return Fail(failure);
      }
      bytes += written;
      size -= static_cast<size_t>(written);
    }
    return true;
  }

  bool Commit(Failure& failure, Durability durability) {
    if (temp_.empty()) {
      const int closed = close(fd_);
      fd_ = -1;
      return closed == 0 || Fail(failure);
    }
    const bool flushed = durability == Durability::kFlushed;
    // On the disk before it takes the old file's name: a crash after the rename must not leave
    // an empty or partial file under it.
    if (flushed && fsync(fd_) != 0) return Fail(failure);
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 || rename(temp_.c_str(), file_.c_str()) != 0) return Fail(failure);
    temp_.clear();
    if (!flushed) return true;
    // And the new name with it.
    const auto folder = file_.parent_path();
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)fsync(dir);
      close(dir);
    }
    return true;
  }

 private:
  bool Fail(Failure& failure) {
    failure.error = errno;
    Abandon();
    return false;
  }

  void Abandon() {
    const int error = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    errno = error;
  }

  int fd_ = -1;
  std::filesystem::path file_, temp_;
};

// The file copied from, read in pieces.
class InputFile {
 public:
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open(const std::filesystem::path& file, Failure& failure) {
    fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) failure.error = errno;
    return fd_ >= 0;
  }
  // The number of bytes read into `buffer`; 0 at the end; -1 on failure.
  int64_t Read(std::vector<char>& buffer, Failure& failure) {
    for (;;) {
      const ssize_t read = ::read(fd_, buffer.data(), buffer.size());
      if (read >= 0) return read;
      if (errno != EINTR) {
        failure.error = errno;
        return -1;
      }
    }
  }

 private:
  int fd_ = -1;
};

#endif

// Writes what `fill` gives to `name` under `policy`. `fill(output, failure)` writes through
// output.Write and returns false (with the failure set) when it cannot go on.
template <typename Fill>
bool WriteThrough(const std::filesystem::path& name, Policy policy, Fill fill, Failure& failure,
                  Durability durability = Durability::kFlushed) {
  Target target;
  if (!Resolve(name, target, failure)) return false;
  if (target.kind == Kind::kFolder) {
    failure.reason = kFolderReason;
    return false;
  }
  if (target.kind == Kind::kOther && policy == Policy::kReplaceOnly) {
    failure.reason = kNotRegularReason;
    return false;
  }
  OutputFile output;
  return output.Open(target, failure) && fill(output, failure) && output.Commit(failure, durability);
}

Result<> WriteBytes(const std::filesystem::path& file, Policy policy, const void* bytes, size_t size,
                    Durability durability = Durability::kFlushed) {
  Failure failure;
  if (!WriteThrough(
          file, policy, [&](OutputFile& output, Failure& f) { return output.Write(bytes, size, f); }, failure,
          durability)) {
    return Result<>::Failure(failure.Text());
  }
  return Result<>::Success();
}

}  // namespace

std::string SystemErrorText(int error) {
#ifdef _WIN32
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                     reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length != 0 ? Narrow(std::wstring(buffer, length)) : "";
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "error " + std::to_string(error);
#else
  std::string text = std::system_category().message(error);
#endif
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

void SimulateWriteErrorForTests(int error) { simulatedWriteError = error; }

namespace {

std::string NotFoundText() {
#ifdef _WIN32
  return SystemErrorText(ERROR_FILE_NOT_FOUND);
#else
  return SystemErrorText(ENOENT);
#endif
}

}  // namespace

bool LocalFileOperation::Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  Failure failure;
  auto fromFailed = [&] {
    lastError_ = PathToUtf8(from) + ": " + failure.Text();
    return false;
  };
  std::error_code ec;
  const auto status = std::filesystem::status(from, ec);
  if (!std::filesystem::exists(status)) {
    lastError_ = PathToUtf8(from) + ": " + NotFoundText();
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    failure.reason = std::filesystem::is_directory(status) ? kFolderReason : kNotRegularReason;
    return fromFailed();
  }
  // A file copied onto itself (the same name, a link to it) is not copied: reporting success
  // would claim a second copy that does not exist.
  if (std::filesystem::equivalent(from, to, ec)) {
    lastError_ = "it is the file copied from";
    return false;
  }
  InputFile in;
  if (!in.Open(from, failure)) return fromFailed();
  bool readFailed = false;
  const bool ok = WriteThrough(
      to, Policy::kWriteIntoOthers,
      [&](OutputFile& out, Failure& f) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
          const int64_t read = in.Read(buffer, f);
          if (read < 0) {
            readFailed = true;
            return false;
          }
          if (read == 0) return true;
          if (!out.Write(buffer.data(), static_cast<size_t>(read), f)) return false;
        }
      },
      failure);
  if (ok) {
    lastError_.clear();
    return true;
  }
  if (readFailed) return fromFailed();
  lastError_ = failure.Text();
  return false;
}

bool LocalFileOperation::Delete(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(file, ec);
  if (!std::filesystem::exists(status)) {
    lastError_ = ec ? ec.message() : NotFoundText();
    return false;
  }
  if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status)) {
    lastError_ = std::filesystem::is_directory(status) ? kFolderReason : kNotRegularReason;
    return false;
  }
  if (!std::filesystem::remove(file, ec) || ec) {
    lastError_ = ec ? ec.message() : NotFoundText();
    return false;
  }
  lastError_.clear();
  return true;
}

Result<> WriteFileReplacing(const std::filesystem::path& file, const void* bytes, size_t size) {
  return WriteBytes(file, Policy::kReplaceOnly, bytes, size);
}

Result<> WriteOutputFile(const std::filesystem::path& file, const void* bytes, size_t size) {
  return WriteBytes(file, Policy::kWriteIntoOthers, bytes, size);
}

Result<> WriteCacheFile(const std::filesystem::path& file, const void* bytes, size_t size) {
  return WriteBytes(file, Policy::kWriteIntoOthers, bytes, size, Durability::kCache);
}

}  // namespace vantorel
