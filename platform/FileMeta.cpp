/*
 * Carries a file's modification time, permissions and owner or Windows attributes from one file to
 * another through a FileMeta record, with one implementation for each platform. Times travel as
 * signed nanoseconds since 1970 and are converted only at the system calls. ReadFileMeta fills the
 * record and ApplyFileMeta writes it, both following a link to its target. Failures hold the
 * system's reason without the file's name, so the caller has to add it.
 */
#include "platform/FileMeta.h"

#include "platform/FileOperation.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vantorel {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

Result<> Failed(int error) { return Result<>::Failure(SystemErrorText(error)); }

#ifdef _WIN32

// The attributes a file's record keeps; the others (folder, reparse point, compressed...) belong to
// the file system.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// FILETIME counts 100 ns from 1601; this many of them lie before 1970.
constexpr int64_t kFileTimeOf1970 = 116444736000000000;

// Owns a handle for the length of a scope. FILE_FLAG_BACKUP_SEMANTICS lets it open folders too,
// and the sharing flags keep it from locking out other programs. Copying is ruled out because two
// owners would close the same handle twice.
class Handle {
 public:
  Handle(const std::filesystem::path& file, DWORD access)
      : handle_(CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

int LastError() { return static_cast<int>(GetLastError()); }

#endif

}  // namespace

#ifdef _WIN32

Result<FileMeta> ReadFileMeta(const std::filesystem::path& file) {
  Handle handle(file, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  // The second call is skipped when the opening failed, so LastError() belongs to whichever step
  // went wrong.
  if (!handle.ok() || !GetFileInformationByHandle(handle.get(), &info)) {
    return Result<FileMeta>::Failure(SystemErrorText(LastError()));
  }
  FileMeta meta;
  const int64_t ticks =
      static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime);
  meta.modifiedNs = (ticks - kFileTimeOf1970) * 100;
  meta.attributes = info.dwFileAttributes & kKeptAttributes;
  // The mode is made up from the one attribute Windows has for it, and ApplyFileMeta turns it
  // back: no write bit means read-only.
  meta.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return meta;
}

Result<> ApplyFileMeta(const std::filesystem::path& file, const FileMeta& meta) {
  Handle handle(file, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.ok() || !GetFileInformationByHandle(handle.get(), &info)) return Failed(LastError());
  // Read-only is the mode without a write bit; hidden, system and archive are the attributes'.
  DWORD attributes = (info.dwFileAttributes & ~kKeptAttributes) |
                     (meta.attributes & kKeptAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // The mode alone decides: with 0444 the file becomes read-only, with 0644 it loses the
  // attribute, even if `meta.attributes` has it set.
  if ((meta.mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // In FILE_BASIC_INFO an attribute value of 0 means "leave unchanged", so clearing the last
  // attribute has to be asked for as FILE_ATTRIBUTE_NORMAL.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.LastWriteTime.QuadPart = meta.modifiedNs / 100 + kFileTimeOf1970;
  basic.FileAttributes = attributes;
  if (!SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic)) return Failed(LastError());
  return Result<>::Success();
}

// Gives 0 when the file cannot be examined; a file that can be has at least 1.
int HardLinkCount(const std::filesystem::path& file) {
  Handle handle(file, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.ok() || !GetFileInformationByHandle(handle.get(), &info)) return 0;
  return static_cast<int>(info.nNumberOfLinks);
}

#else

Result<FileMeta> ReadFileMeta(const std::filesystem::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return Result<FileMeta>::Failure(SystemErrorText(errno));
  FileMeta meta;
  // tv_nsec counts forward even before 1970, so a plain sum is right: -1 second and 999999999 ns
  // give -1.
  meta.modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * kNsPerSecond + status.st_mtim.tv_nsec;
  meta.mode = status.st_mode & 07777;
  meta.uid = status.st_uid;
  meta.gid = status.st_gid;
  return meta;
}

// Works in the order owner, permissions, time, and stops at the first error, which leaves the
// earlier steps done.
Result<> ApplyFileMeta(const std::filesystem::path& file, const FileMeta& meta) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return Failed(errno);
  // The owner before the permissions: a change of owner clears the set-user-ID bit.
  if (status.st_uid != meta.uid || status.st_gid != meta.gid) {
    // EPERM is the usual answer to a process without the privilege to give files away, so it is
    // passed over and the owner stays; other errors end the call.
    if (chown(file.c_str(), meta.uid, meta.gid) != 0) {
      if (errno != EPERM) return Failed(errno);
      // Not root: the group alone, if it is one of the owner's.
      if (status.st_gid != meta.gid && chown(file.c_str(), static_cast<uid_t>(-1), meta.gid) != 0 && errno != EPERM) {
        return Failed(errno);
      }
    }
  }
  if (chmod(file.c_str(), meta.mode & 07777) != 0) return Failed(errno);
  // Seconds and nanoseconds with the nanoseconds never negative, for times before 1970 too.
  int64_t seconds = meta.modifiedNs / kNsPerSecond;
  // The remainder takes the sign of the time: -1 ns gives 0 seconds and -1, which become -1 second
  // and 999999999. utimensat() refuses a negative nanosecond field.
  int64_t nanoseconds = meta.modifiedNs % kNsPerSecond;
  if (nanoseconds < 0) {
    nanoseconds += kNsPerSecond;
    --seconds;
  }
  // The first entry is the access time, which UTIME_OMIT leaves as it is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return Failed(errno);
  return Result<>::Success();
}

// Follows a link, so the count is that of the target; 0 means that stat() failed.
int HardLinkCount(const std::filesystem::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return 0;
  return static_cast<int>(status.st_nlink);
}

#endif

}  // namespace vantorel
