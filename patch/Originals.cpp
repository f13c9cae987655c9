#include "patch/Originals.h"

#include <fstream>
#include <random>

#include "platform/FileOperation.h"
#include "platform/GameFiles.h"
#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vantorel {

namespace {

// Gives `temp` the name `target` only when no file has that name; false otherwise.
bool RenameIfFree(const std::filesystem::path& temp, const std::filesystem::path& target) {
#ifdef _WIN32
  return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
#else
  // A hard link is made only where the name is free; the temporary name then goes.
  if (link(temp.c_str(), target.c_str()) != 0) return false;
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  return true;
#endif
}

}  // namespace

std::filesystem::path OriginalOf(const std::filesystem::path& file) {
  std::filesystem::path original = file;
  original += kOriginalSuffix;
  return original;
}

bool KeepOriginal(const std::filesystem::path& file, std::string* why) {
  const auto original = OriginalOf(file);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(original, ec))) return true;
  std::ifstream in(file, std::ios::binary);
  if (!std::filesystem::is_regular_file(file, ec) || !in) {
    if (why) *why = "cannot read " + PathToUtf8(file);
    return false;
  }
  static std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path temp = original;
  temp += ".part-" + std::to_string(rng() % 1000000000);
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) {
      out << in.rdbuf();
      out.close();
      ok = !out.fail() && !in.bad();
    }
  }
  if (ok && !RenameIfFree(temp, original)) {
    // Another program kept it first: that copy is the original.
    ok = std::filesystem::exists(original, ec);
  }
  std::filesystem::remove(temp, ec);
  if (!ok && why) *why = "cannot keep a copy of " + PathToUtf8(file) + " as " + PathToUtf8(original);
  return ok;
}

RestoreResult RestoreOriginals(const std::filesystem::path& gp2Folder) {
  RestoreResult result;
  LocalFileOperation files;
  for (const char* name : {kGp2ExeName, kSvgaPicture, kVgaPicture}) {
    // Found ignoring case, as the game's files are; the file itself may be gone by now.
    const auto original = FindGameFile(gp2Folder, std::string(name) + kOriginalSuffix);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(original, ec)) continue;
    const std::string originalName = PathToUtf8(original.filename());
    std::filesystem::path file = original;
    file.replace_filename(
        PathFromUtf8(originalName.substr(0, originalName.size() - std::string(kOriginalSuffix).size())));
    if (!files.Copy(original, file)) {
      result.errors.push_back("cannot put " + PathToUtf8(original) + " back as " + PathToUtf8(file));
      continue;
    }
    std::filesystem::remove(original, ec);
    result.restored.push_back(file);
  }
  return result;
}

}  // namespace vantorel
