#include "patch/Layout.h"

#include <fstream>
#include <iterator>

#include "patch/PatchMap.h"
#include "platform/FileOperation.h"
#include "platform/FolderAccess.h"
#include "platform/GameFiles.h"

namespace vantorel {

std::vector<LayoutValue> ReadLayout(const std::filesystem::path& cockpitFile) {
  // One read of the file; each value and each error is what its own read would give.
  return LayoutOf(CockpitBytes(cockpitFile));
}

std::vector<LayoutValue> LayoutOf(const CockpitBytes& file) {
  std::vector<LayoutValue> values;
  values.reserve(kLayoutValueCount);
  for (const auto& info : kElementTable) {
    for (Axis axis : {Axis::kX, Axis::kY}) {
      values.push_back({info.element, axis, file.ElementCoordinate(info.element, axis)});
    }
  }
  values.push_back({Element::lcdunit, Axis::kY, file.LcdUnitY()});
  return values;
}

int WriteLayout(const std::filesystem::path& exePath, CockpitType type, const std::vector<LayoutValue>& values) {
  const int all = static_cast<int>(values.size());
  // The writer's checks, its opening for writing included: a file that could not be written in
  // place (read-only, say) is not replaced either.
  {
    Gp2ExeWriter probe;
    if (!probe.Open(exePath, type)) return all;
  }
  // A link to the executable: the file it names is the one replaced.
  std::error_code ec;
  const std::filesystem::path file =
      std::filesystem::is_symlink(exePath, ec) ? std::filesystem::canonical(exePath, ec) : exePath;
  if (ec) return all;
  std::ifstream in(file, std::ios::binary);
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size <= HighestPatchOffset(type)) return all;
  std::vector<uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
      !HasDosSignature(bytes.data(), bytes.size())) {
    return all;
  }
  in.close();
  // All 59 values go into a copy, which then takes the file's place whole: a patch that is
  // killed or fails half-way leaves gp2.exe as it was, never with a mix of two layouts.
  for (const auto& v : values) {
    for (const auto& b : PatchBytes(type, v.element, v.axis, v.value)) bytes[b.offset] = b.value;
  }
  return WriteFileReplacing(file, bytes.data(), bytes.size()) ? 0 : all;
}

Result<> CheckExeTakesPatch(const std::filesystem::path& exePath, CockpitType type) {
  std::error_code ec;
  if (exePath.empty()) return Result<>::Failure("no GP2 folder has been chosen");
  if (!std::filesystem::exists(exePath, ec)) return Result<>::Failure("it does not exist");
  if (!std::filesystem::is_regular_file(exePath, ec)) return Result<>::Failure("it is not a file");
  const auto size = std::filesystem::file_size(exePath, ec);
  const auto needed = static_cast<uintmax_t>(HighestPatchOffset(type)) + 1;
  if (!ec && size < needed) {
    return Result<>::Failure("it is " + std::to_string(size) + " bytes long, too short for the " +
                             CockpitTypeName(type) + " cockpit tables (at least " + std::to_string(needed) + " bytes)");
  }
  if (!ec) {
    char signature[2] = {};
    std::ifstream in(exePath, std::ios::binary);
    if (in.read(signature, 2) && !HasDosSignature(signature, 2)) {
      return Result<>::Failure(
          "it does not begin with the DOS executable signature \"MZ\", so it is not the game's program");
    }
  }
  Gp2ExeWriter writer;
  if (!writer.Open(exePath, type)) return Result<>::Failure("it cannot be opened for writing");
  // The layout goes in by replacing the file whole, so its folder must take a new file.
  const std::filesystem::path folder = exePath.has_parent_path() ? exePath.parent_path() : ".";
  if (Result<> takes = FolderTakesNewFiles(folder); !takes) {
    return Result<>::Failure("its folder takes no new files (" + takes.reason() + "), so it cannot be replaced");
  }
  return Result<>::Success();
}

std::filesystem::path GamePicture(const std::filesystem::path& gp2Folder, CockpitType type) {
  return FindGameFile(gp2Folder, type == CockpitType::SVGA ? kSvgaPicture : kVgaPicture);
}

std::filesystem::path GamePictureBackup(const std::filesystem::path& gp2Folder, CockpitType type) {
  return FindGameFile(gp2Folder, type == CockpitType::SVGA ? kSvgaBackup : kVgaBackup);
}

}  // namespace vantorel
