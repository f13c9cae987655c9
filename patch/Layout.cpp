#include "patch/Layout.h"

#include "patch/PatchMap.h"
#include "platform/GameFiles.h"

namespace vantorel {

std::vector<LayoutValue> ReadLayout(const std::filesystem::path& cockpitFile) {
  // One read of the file; each value and each error is what its own read would give.
  const CockpitBytes file(cockpitFile);
  std::vector<LayoutValue> values;
  values.reserve(kLayoutValueCount);
  for (const auto& info : kElementTable) {
    for (Axis axis : {Axis::x, Axis::y}) {
      values.push_back({info.element, axis, file.ElementCoordinate(info.element, axis)});
    }
  }
  values.push_back({Element::lcdunit, Axis::y, file.LcdUnitY()});
  return values;
}

int WriteLayout(const std::filesystem::path& exePath, CockpitType type, const std::vector<LayoutValue>& values) {
  Gp2ExeWriter writer;
  if (!writer.Open(exePath, type)) return static_cast<int>(values.size());
  int failed = 0;
  for (const auto& v : values) {
    if (!writer.Write(v.element, v.axis, v.value)) ++failed;
  }
  // A failure that shows only when the file is closed may have lost any of the writes.
  if (!writer.Close()) failed = static_cast<int>(values.size());
  return failed;
}

std::string DescribeExeProblem(const std::filesystem::path& exePath, CockpitType type) {
  std::error_code ec;
  if (exePath.empty()) return "no GP2 folder has been chosen";
  if (!std::filesystem::exists(exePath, ec)) return "it does not exist";
  if (!std::filesystem::is_regular_file(exePath, ec)) return "it is not a file";
  const auto size = std::filesystem::file_size(exePath, ec);
  const auto needed = static_cast<uintmax_t>(HighestPatchOffset(type)) + 1;
  if (!ec && size < needed) {
    return "it is " + std::to_string(size) + " bytes long, too short for the " + CockpitTypeName(type) +
           " cockpit tables (at least " + std::to_string(needed) + " bytes)";
  }
  Gp2ExeWriter writer;
  if (!writer.Open(exePath, type)) return "it cannot be opened for writing";
  return "";
}

std::filesystem::path GamePicture(const std::filesystem::path& gp2Folder, CockpitType type) {
  return FindGameFile(gp2Folder, type == CockpitType::SVGA ? kSvgaPicture : kVgaPicture);
}

std::filesystem::path GamePictureBackup(const std::filesystem::path& gp2Folder, CockpitType type) {
  return FindGameFile(gp2Folder, type == CockpitType::SVGA ? kSvgaBackup : kVgaBackup);
}

}  // namespace vantorel
