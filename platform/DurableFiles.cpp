/*
 * Reads, copies and names files in steps whose results are checked one by one. Bytes flow from
 * Reader through ReadAll, which hashes each piece before it hands it to a sink: a plain read drops
 * the pieces, a copy writes them to a NewFile. NewFile owns its name from Create until Finish
 * succeeds, so an early return removes the unfinished file. CopyInto then reads the finished file
 * back, and serves both CopyChecked and the last resort of PlaceIfFree. On Linux, placing or
 * renaming flushes no folder, so a caller that needs the name itself on the disk calls SyncFolder
 * afterwards.
 */
#include "platform/DurableFiles.h"

#include <system_error>
#include <vector>

#include "platform/Sha256.h"
#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/WideText.h"
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vantorel {

namespace {

// Reads go through one buffer of 65536 bytes, so the memory needed does not grow with the file.
constexpr size_t kChunk = 1 << 16;

std::string Quoted(const std::filesystem::path& path) { return "\"" + PathToUtf8(path) + "\""; }

#ifdef _WIN32
int LastError() { return static_cast<int>(GetLastError()); }

// FILETIME counts 100 ns from 1601-01-01; Unix time from 1970-01-01.
constexpr int64_t kFileTimeToUnix = 116444736000000000LL;

// Splits a signed count of 100 ns ticks into seconds and a rest that must not be negative, because
// the nanosecond field is unsigned. One tick before 1970 is -1: the division gives 0 seconds and a
// rest of -1, which become -1 seconds and 9999999 ticks, stored as 999999900 ns.
void FactsFromInfo(const BY_HANDLE_FILE_INFORMATION& info, FileFacts* facts) {
  facts->size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  facts->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  facts->hasOwner = false;
  const int64_t ticks =
      static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime) -
      kFileTimeToUnix;
  int64_t seconds = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  if (rest < 0) rest += 10000000, seconds -= 1;
  facts->mtimeSeconds = seconds;
  facts->mtimeNanoseconds = static_cast<uint32_t>(rest * 100);
}

// The inverse of FactsFromInfo: -1 seconds and 999999900 ns give -10000000 + 9999999 = -1 tick
// again. Anything finer than 100 ns is cut off.
FILETIME ToFileTime(const FileFacts& facts) {
  const uint64_t ticks =
      static_cast<uint64_t>(facts.mtimeSeconds * 10000000 + facts.mtimeNanoseconds / 100 + kFileTimeToUnix);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}
#else
int LastError() { return errno; }

void FactsFromStat(const struct stat& st, FileFacts* facts) {
  facts->size = static_cast<uint64_t>(st.st_size);
  // The mask drops the file type and keeps set-user-ID, set-group-ID and sticky beside the
  // permissions: 0100644 becomes 0644.
  facts->mode = static_cast<uint32_t>(st.st_mode & 07777);
  facts->hasOwner = true;
  facts->uid = st.st_uid;
  facts->gid = st.st_gid;
  facts->mtimeSeconds = st.st_mtim.tv_sec;
  facts->mtimeNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
}
#endif

// "cannot <what> "<file>": <the system's reason>" for the error just reported.
std::string Failed(const std::string& what, const std::filesystem::path& file, int code) {
  return "cannot " + what + " " + Quoted(file) + ": " + SystemErrorText(code);
}

// A file opened for reading, closed at the end.
class Reader {
 public:
  ~Reader() { Close(); }
  // The name is looked at before it is opened, because opening a pipe would wait for a writer, and
  // the open file is looked at again, because the name may stand for something else by then. The
  // facts are taken from the open file, so they belong to the bytes that Read gives. A failure
  // after the opening leaves the closing to the destructor. Call it once for each Reader: it does
  // not close an earlier file.
  Result<> Open(const std::filesystem::path& file, bool followLinks, FileFacts* facts) {
    const NameKind kind = KindOfName(file);
    if (kind == NameKind::kMissing) return Result<>::Failure(Quoted(file) + " does not exist");
    if (kind == NameKind::kFolder || kind == NameKind::kOther) {
      return Result<>::Failure(Quoted(file) + " is " + KindText(kind) + ", not a file");
    }
    if (kind == NameKind::kLink && !followLinks) {
      return Result<>::Failure(Quoted(file) + " is " + KindText(kind) + ", not a file");
    }
#ifdef _WIN32
    // Sharing all three kinds of access lets other programs go on writing, renaming or deleting
    // the file meanwhile; ReadAll notices when its length no longer fits.
    handle_ = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return Result<>::Failure(Failed("read", file, LastError()));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_, &info)) return Result<>::Failure(Failed("read", file, LastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return Result<>::Failure(Quoted(file) + " is a folder");
    FactsFromInfo(info, facts);
#else
    // O_NOFOLLOW makes the opening itself fail if the name has become a link since it was looked
    // at.
    fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd_ < 0) return Result<>::Failure(Failed("read", file, LastError()));
    struct stat st;
    if (fstat(fd_, &st) != 0) return Result<>::Failure(Failed("read", file, LastError()));
    // For a followed link this is the first look at its target: a link to a folder passes the
    // checks of the name, opens, and is refused here.
    if (!S_ISREG(st.st_mode)) {
      return Result<>::Failure(Quoted(file) + " is " +
                               KindText(S_ISDIR(st.st_mode) ? NameKind::kFolder : NameKind::kOther) + ", not a file");
    }
    FactsFromStat(st, facts);
#endif
    file_ = file;
    return Result<>::Success();
  }
  // The count of bytes read into `buffer` (0 at the end).
  Result<size_t> Read(char* buffer, size_t size) {
#ifdef _WIN32
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
      return Result<size_t>::Failure(Failed("read", file_, LastError()));
    }
    return size_t{got};
#else
    for (;;) {
      const ssize_t got = read(fd_, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      // The signal came before any byte was read, so nothing is lost by reading again.
      if (errno == EINTR) continue;
      return Result<size_t>::Failure(Failed("read", file_, LastError()));
    }
#endif
  }
  void Close() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
#endif
  }

 private:
  std::filesystem::path file_;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// Reads all of `from`, hashing it, and hands each piece to `sink`, which returns a Result<>.
template <typename Sink>
Result<FileContent> ReadAll(const std::filesystem::path& from, bool followLinks, Sink sink) {
  FileContent content;
  Reader reader;
  if (Result<> opened = reader.Open(from, followLinks, &content.facts); !opened) {
    return Result<FileContent>::Failure(opened.reason());
  }
  Sha256 hash;
  std::vector<char> buffer(kChunk);
  uint64_t total = 0;
  for (;;) {
    const Result<size_t> got = reader.Read(buffer.data(), buffer.size());
    if (!got) return Result<FileContent>::Failure(got.reason());
    // An empty file ends here on the first pass: the sink is not called, and the hash is that of
    // no bytes.
    if (*got == 0) break;
    hash.Update(buffer.data(), *got);
    total += *got;
    if (Result<> taken = sink(buffer.data(), *got); !taken) return Result<FileContent>::Failure(taken.reason());
  }
  // Compares the bytes counted with the size taken at opening: 100 at opening and 120 read means
  // the file grew meanwhile. Only the length is compared.
  if (total != content.facts.size) return Result<FileContent>::Failure(Quoted(from) + " changed while it was read");
  content.sha256 = hash.FinishHex();
  return content;
}

}  // namespace

// Looks at the name itself without following a link, so a link that points nowhere is still kLink
// and not kMissing. An error other than "not found" gives kOther: a name that cannot be examined
// must not pass for a free one.
NameKind KindOfName(const std::filesystem::path& name) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NameKind::kMissing : NameKind::kOther;
  }
  // The reparse point is tested before the folder, since a link to a folder carries both
  // attributes and would otherwise count as a folder.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NameKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NameKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return NameKind::kOther;
  return NameKind::kRegular;
#else
  struct stat st;
  // ENOTDIR means that a part of the path before the last is no folder, as in "file.txt/x", so
  // nothing can have that name.
  if (lstat(name.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? NameKind::kMissing : NameKind::kOther;
  if (S_ISLNK(st.st_mode)) return NameKind::kLink;
  if (S_ISDIR(st.st_mode)) return NameKind::kFolder;
  if (S_ISREG(st.st_mode)) return NameKind::kRegular;
  return NameKind::kOther;
#endif
}

const char* KindText(NameKind kind) {
  switch (kind) {
    case NameKind::kMissing: return "missing";
    case NameKind::kRegular: return "a file";
    case NameKind::kLink: return "a symbolic link";
    case NameKind::kFolder: return "a folder";
    case NameKind::kOther: break;
  }
  return "a device, a pipe or a socket";
}

Result<FileContent> ReadContent(const std::filesystem::path& file, bool followLinks) {
  // The sink takes each piece and does nothing with it; the facts and the hash come from ReadAll.
  return ReadAll(file, followLinks, [](const char*, size_t) { return Result<>::Success(); });
}

NewFile::~NewFile() { Discard(); }

// An unfinished file from an earlier Create is removed first. CREATE_NEW and O_EXCL test the name
// and take it in one step. `path_` is set only after success: if it were set before, a failure on
// a taken name would make Discard delete somebody else's file.
Result<> NewFile::Create(const std::filesystem::path& file) {
  Discard();
#ifdef _WIN32
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Result<>::Failure(Failed("create", file, LastError()));
  handle_ = handle;
#else
  fd_ = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) return Result<>::Failure(Failed("create", file, LastError()));
#endif
  path_ = file;
  return Result<>::Success();
}

// Goes on until the system has taken all of the bytes, moving `bytes` and `size` by what each call
// accepted. A size of 0 succeeds without a call. After a failure, part of the data may be in the
// file, which Discard removes.
Result<> NewFile::Write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  DurableFileSeams& seams = CurrentDurableFileSeams();
  while (size > 0) {
    size_t want = size;
    bool full = false;
    // Plays the full disk. With 10 bytes of room and 16 to write, the first pass writes 10 and
    // leaves room for 0; the second finds `want` at 0 and fails with the system's own disk-full
    // error, just as a real disk would.
    if (seams.roomLeft >= 0 && static_cast<uint64_t>(seams.roomLeft) < want) {
      want = static_cast<size_t>(seams.roomLeft);
      full = want == 0;
    }
#ifdef _WIN32
    DWORD put = 0;
    if (full) SetLastError(ERROR_DISK_FULL);
    if (full || !WriteFile(static_cast<HANDLE>(handle_), bytes, static_cast<DWORD>(want), &put, nullptr)) {
      return Result<>::Failure(Failed("write", path_, LastError()));
    }
    const size_t wrote = put;
#else
    ssize_t put = -1;
    if (full) {
      errno = ENOSPC;
    } else {
      put = write(fd_, bytes, want);
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Result<>::Failure(Failed("write", path_, LastError()));
    const size_t wrote = static_cast<size_t>(put);
#endif
    if (seams.roomLeft >= 0) seams.roomLeft -= static_cast<int64_t>(wrote);
    bytes += wrote;
    size -= wrote;
  }
  return Result<>::Success();
}

// Call it after the last Write, since a later write would move the modification time on. Until the
// end `path_` stays set, so that a failure at any step leaves the file to Discard. Without facts,
// the mode and time stay as the creation and the writes made them.
Result<> NewFile::Finish(const FileFacts* facts) {
#ifdef _WIN32
  HANDLE handle = static_cast<HANDLE>(handle_);
  if (facts != nullptr) {
    const FILETIME time = ToFileTime(*facts);
    if (!SetFileTime(handle, nullptr, nullptr, &time)) return Result<>::Failure(Failed("date", path_, LastError()));
  }
  if (!FlushFileBuffers(handle)) return Result<>::Failure(Failed("write", path_, LastError()));
  handle_ = nullptr;
  if (!CloseHandle(handle)) return Result<>::Failure(Failed("write", path_, LastError()));
  // The attribute is set by name after the handle is closed; `path_` still holds the name for this
  // and, on failure, for the removal.
  if (facts != nullptr && (facts->mode & 0222) == 0 &&
      !SetFileAttributesW(path_.c_str(), GetFileAttributesW(path_.c_str()) | FILE_ATTRIBUTE_READONLY)) {
    return Result<>::Failure(Failed("make read-only", path_, LastError()));
  }
#else
  if (facts != nullptr) {
    // The owner first: a change of owner clears the set-user-ID bits the mode may then set. Only
    // a privileged process may give a file away; others keep it as theirs.
    if (facts->hasOwner && fchown(fd_, facts->uid, facts->gid) != 0 && errno != EPERM) {
      return Result<>::Failure(Failed("give its owner to", path_, LastError()));
    }
    if (fchmod(fd_, facts->mode & 07777) != 0) return Result<>::Failure(Failed("set the mode of", path_, LastError()));
    // UTIME_OMIT leaves the access time alone; only the second entry, the modification time, is
    // set.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(facts->mtimeSeconds), long{facts->mtimeNanoseconds}}};
    if (futimens(fd_, times) != 0) return Result<>::Failure(Failed("date", path_, LastError()));
  }
  if (fsync(fd_) != 0) return Result<>::Failure(Failed("write", path_, LastError()));
  // The descriptor is given up before the result of close() is known. Linux frees the number even
  // when close() reports an error, so a second close from Discard could hit a file opened since.
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return Result<>::Failure(Failed("write", path_, LastError()));
#endif
  // An empty path means that no file is owned any more: from here on the destructor leaves the
  // file in place.
  path_.clear();
  return Result<>::Success();
}

// Closes before removing, because Windows would refuse to delete a file that this handle holds
// open without sharing. After Finish, or when called twice, there is nothing left to do. An error
// of the removal is dropped, as the destructor could not report it.
void NewFile::Discard() {
#ifdef _WIN32
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
#else
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
#endif
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    path_.clear();
  }
}

namespace {

// Copies `from` into the new file `out` and checks it, as CopyChecked does.
Result<FileContent> CopyInto(NewFile& out, const std::filesystem::path& from, const FileFacts* facts,
                             const std::string& expectedSha256) {
  // Copied now, because Finish clears the path and the name is needed afterwards for reading back.
  const std::filesystem::path to = out.path();
  const Result<FileContent> read =
      ReadAll(from, true, [&](const char* data, size_t size) { return out.Write(data, size); });
  if (!read) return read;
  // Tested before Finish, so that a source with other bytes never becomes a finished file; the
  // caller's NewFile removes it.
  if (!expectedSha256.empty() && read->sha256 != expectedSha256) {
    return Result<FileContent>::Failure("the content of " + Quoted(from) + " is no longer the one recorded");
  }
  if (Result<> finished = out.Finish(facts); !finished) return Result<FileContent>::Failure(finished.reason());
  // Links are refused here, so that a link put in the copy's place cannot be read instead of it.
  const Result<FileContent> copy = ReadContent(to, false);
  if (!copy || copy->facts.size != read->facts.size || copy->sha256 != read->sha256) {
    // After Finish the NewFile no longer owns the name, so the bad copy has to be removed by hand.
    std::error_code ec;
    std::filesystem::remove(to, ec);
    return Result<FileContent>::Failure(!copy ? copy.reason()
                                              : "the copy " + Quoted(to) + " is not the same as " + Quoted(from) +
                                                    " (" + std::to_string(copy->facts.size) + " bytes of " +
                                                    std::to_string(read->facts.size) + ")");
  }
  return read;
}

}  // namespace

Result<FileContent> CopyChecked(const std::filesystem::path& from, const std::filesystem::path& to,
                                const FileFacts* facts, const std::string& expectedSha256) {
  NewFile out;
  // If `to` exists already, Create fails and the file there is untouched, since `out` never took
  // its name.
  if (Result<> created = out.Create(to); !created) return Result<FileContent>::Failure(created.reason());
  return CopyInto(out, from, facts, expectedSha256);
}

const char* PlacedByText(PlacedBy how) {
  switch (how) {
    case PlacedBy::kLink: return "hard link";
    case PlacedBy::kRename: return "rename";
    case PlacedBy::kCopy: break;
  }
  return "copy";
}

// Each way tests the name and takes it in one step, so no other process can put a file there
// between a test and the placing. A name already in use ends the search with kTaken; other errors
// lead on to the next way.
Result<Placement> PlaceIfFree(const std::filesystem::path& temp, const std::filesystem::path& target) {
  const DurableFileSeams& seams = CurrentDurableFileSeams();
  std::error_code ec;
#ifdef _WIN32
  // A rename without MOVEFILE_REPLACE_EXISTING fails where the name is taken.
  int error = ERROR_NOT_SUPPORTED;
  if (!seams.noRenameWithoutReplacing) {
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return Placement{Placing::kDone, PlacedBy::kRename};
    }
    error = LastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Placement{Placing::kTaken};
  }
#else
  // A hard link is made only where the name is free; the temporary name then goes.
  int error = EPERM;
  if (!seams.noHardLinks) {
    if (link(temp.c_str(), target.c_str()) == 0) {
      // The target is complete once the link exists, so an error in removing the temporary name
      // does not undo the success.
      std::filesystem::remove(temp, ec);
      return Placement{Placing::kDone, PlacedBy::kLink};
    }
    error = errno;
    if (error == EEXIST) return Placement{Placing::kTaken};
  }
  // FAT and some network file systems make no hard links (EPERM, EOPNOTSUPP, EMLINK); a rename
  // that replaces nothing may still be there.
  if (!seams.noRenameWithoutReplacing) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return Placement{Placing::kDone, PlacedBy::kRename};
    }
    error = errno;
    if (error == EEXIST) return Placement{Placing::kTaken};
  }
#endif
  // Neither: the name made new (which fails where it is taken), the bytes copied in and checked.
  NewFile out;
  // Create's failure does not tell a taken name from, say, a folder without write permission, so
  // the name is looked at: anything there, even a link that points nowhere, counts as taken.
  if (Result<> created = out.Create(target); !created) {
    if (KindOfName(target) != NameKind::kMissing) return Placement{Placing::kTaken};
    return Result<Placement>::Failure(created.reason());
  }
  // `error` is what the last way tried reported, or its starting value when the seams skipped
  // them, so the message also tells why copying was needed.
  if (Result<FileContent> copied = CopyInto(out, temp, nullptr, ""); !copied) {
    return Result<Placement>::Failure(copied.reason() + " (after " + SystemErrorText(error) + ")");
  }
  std::filesystem::remove(temp, ec);
  return Placement{Placing::kDone, PlacedBy::kCopy};
}

// On Linux, rename() swaps the name in one step: a reader finds the old file or the new one, never
// a gap. Both names must be on the same file system there.
Result<> RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Result<>::Failure(Failed("replace", to, LastError()));
  }
#else
  if (rename(from.c_str(), to.c_str()) != 0) return Result<>::Failure(Failed("replace", to, LastError()));
#endif
  return Result<>::Success();
}

Result<> SyncFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
  (void)folder;
  return Result<>::Success();
#else
  // An empty path stands for the current folder, which is what the parent path of a bare name such
  // as "a.txt" gives.
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result<>::Failure(Failed("open the folder", folder, LastError()));
  // Some file systems cannot flush a folder (EINVAL): their names are written as they change.
  const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  // Saved before close(), which may overwrite errno.
  const int error = errno;
  close(fd);
  if (!ok) return Result<>::Failure(Failed("write the folder", folder, error));
  return Result<>::Success();
#endif
}

// One set of seams for the whole process, made at the first call. It is handed out by reference
// because NewFile::Write counts `roomLeft` down in it.
DurableFileSeams& CurrentDurableFileSeams() {
  static DurableFileSeams seams;
  return seams;
}

}  // namespace vantorel
