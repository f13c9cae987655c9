// A cockpit's layout on its way into the game: the 59 position values read from the cockpit file
// and written into gp2.exe by the patch map, and the game's cockpit pictures that a patch
// replaces.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "platform/Result.h"

namespace vantorel {

// One position value of the layout, in the order it is written.
struct LayoutValue {
  Element element;
  Axis axis;
  int32_t value;
};
inline constexpr int kLayoutValueCount = 59;

// Reads the 59 values from the cockpit file as it is on disk now (in one read of the file):
// elements 1 to 29, x then y, then `lcdunit`. Raises CockpitError when the file cannot be read.
std::vector<LayoutValue> ReadLayout(const std::filesystem::path& cockpitFile);
// The same from a cockpit file read before.
std::vector<LayoutValue> LayoutOf(const CockpitBytes& file);

// Writes the values into gp2.exe by the map of the given type, all or none: they are written
// into a copy of the file, which then replaces it whole (keeping its permissions). Returns 0 when
// all were written, else the number of values (none was written).
int WriteLayout(const std::filesystem::path& exePath, CockpitType type, const std::vector<LayoutValue>& values);

// Whether gp2.exe can take a patch of this type: success when nothing is found wrong, else why
// not.
Result<> CheckExeTakesPatch(const std::filesystem::path& exePath, CockpitType type);

// The game's cockpit picture and its backup for a type, found in the GP2 folder ignoring case.
std::filesystem::path GamePicture(const std::filesystem::path& gp2Folder, CockpitType type);
std::filesystem::path GamePictureBackup(const std::filesystem::path& gp2Folder, CockpitType type);

}  // namespace vantorel
