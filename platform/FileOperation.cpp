#include "platform/FileOperation.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vantorel {

namespace {

std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
  static std::mt19937_64 rng{std::random_device{}()};
  // Put together as a path, not as text: on Windows a path made from a std::string reads it in
  // the ANSI code page, which would garble a name with letters outside it.
  std::filesystem::path name(".");
  name += target.filename();
  name += ".vantorel-" + std::to_string(rng() % 1000000000);
  return target.parent_path() / name;
}

// Fills a fresh temporary file beside `target` through `fill`, then renames it over `target`.
template <typename Fill>
bool ReplaceThrough(const std::filesystem::path& target, Fill fill) {
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) return false;
  const auto temp = TemporaryBeside(target);
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    ok = out && fill(out);
    out.close();
    ok = ok && !out.fail();
  }
  if (ok) {
    // Keep the permissions of the file being replaced.
    if (std::filesystem::exists(target, ec)) {
      std::filesystem::permissions(temp, std::filesystem::status(target, ec).permissions(), ec);
    }
    std::filesystem::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

}  // namespace

bool LocalFileOperation::Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(from, ec)) return false;
  // A file copied onto itself (the same name, a link to it) is not copied: reporting success
  // would claim a second copy that does not exist.
  if (std::filesystem::equivalent(from, to, ec)) return false;
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  return ReplaceThrough(to, [&](std::ofstream& out) {
    std::vector<char> buffer(1 << 16);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      out.write(buffer.data(), in.gcount());
    }
    return !in.bad() && static_cast<bool>(out);
  });
}

bool LocalFileOperation::Delete(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)) &&
      !std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
    return false;
  }
  return std::filesystem::remove(file, ec) && !ec;
}

bool WriteFileReplacing(const std::filesystem::path& file, const void* bytes, size_t size) {
  return ReplaceThrough(file, [&](std::ofstream& out) {
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
  });
}

}  // namespace vantorel
