// Helpers shared by the tests: a private temporary folder, whole-file reads and writes, and a
// runner for the built vantorel-cli.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
void WriteFile(const std::filesystem::path& path, const std::string& text);
Bytes ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

// Whether a read-only file keeps this process from writing it, tried on a file in `folder`. Not
// for root on Linux, nor under Wine run by root, where the read-only attribute is the file's mode.
bool ReadOnlyFilesBind(const std::filesystem::path& folder);

// The system's words for a full disk, as the file layers report it.
std::string DiskFullText();

// Whether the tests run under Wine.
bool UnderWine();
// Makes `link` a symbolic link to `target`, a name relative to the link's folder or an absolute
// one of the host ("/dev/null"). Under Wine the host makes it (Wine's own links are a stub), and
// the Windows side sees through it to the file it leads to. False where no link can be made.
bool MakeSymlink(const std::string& target, const std::filesystem::path& link);
// Makes a named pipe (under Wine through the host); false where none can be made.
bool MakeFifo(const std::filesystem::path& file);

// Reads what is written into a named pipe, in a thread of its own, from its construction until
// Finish; neither the writer's opening of the pipe nor the reader's waits for the other, and a
// writer that never comes leaves the reader with nothing, not waiting.
class FifoReader {
 public:
  // `expected`: the number of bytes the writer writes (Wine's reader reads until it has them).
  FifoReader(const std::filesystem::path& fifo, size_t expected);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  // What was read, once the writer has let go of the pipe.
  std::string Finish();

 private:
  std::string read_;
  std::thread thread_;
  intptr_t keep_ = -1;  // the test's own hold of the pipe (a descriptor, or a handle on Windows)
};

#ifdef _WIN32
// A value under HKEY_CURRENT_USER that a test changes, put back as it was (or removed again) at
// the end. While one exists, this process holds the tests' registry lock, so tests in other
// processes that change the registry wait for it.
class ScopedUserRegistryValue {
 public:
  ScopedUserRegistryValue(const std::string& key, const std::string& name);
  ~ScopedUserRegistryValue();
  ScopedUserRegistryValue(const ScopedUserRegistryValue&) = delete;
  ScopedUserRegistryValue& operator=(const ScopedUserRegistryValue&) = delete;
  void SetString(const std::string& utf8);  // REG_SZ
  void SetDword(uint32_t value);            // REG_DWORD
  void Remove();

 private:
  void Set(unsigned long type, const void* data, size_t size);
  void* lock_;
  std::string key_, name_;
  bool keyExisted_ = false;
  bool valueExisted_ = false;
  unsigned long type_ = 0;
  Bytes data_;
};

// The tests' registry lock alone, for tests that change keys through vantorel-cli.
class RegistryLock {
 public:
  RegistryLock();
  ~RegistryLock();
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  void* mutex_;
};
#endif

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs the built vantorel-cli with the given arguments and environment additions
// ("NAME=value"), capturing its output.
CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// The same for another executable (a copy of vantorel-cli elsewhere, say). Arguments are UTF-8.
CliResult RunProgram(const std::filesystem::path& executable, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});

}  // namespace vantorel::test
