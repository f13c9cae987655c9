// The game's files as they were before the first patch. The first time a patch writes into a
// game folder's gp2.exe, and the first time it replaces each cockpit picture, a copy of the file
// as it was is kept beside it under the same name followed by ".before-vantorel". That copy is
// never overwritten, so however many patches follow (or a patch killed half-way), the game can
// be put back as it was.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantorel {

inline constexpr const char* kOriginalSuffix = ".before-vantorel";

// The kept original of a game file: the same name followed by ".before-vantorel", beside it.
std::filesystem::path OriginalOf(const std::filesystem::path& file);

// Keeps a copy of `file` as it is now as its original, unless an original is already there.
// The copy is written whole under a temporary name and then given its name only if that name is
// still free, so an original is never replaced, not even by another program doing the same at
// the same moment. False, with the reason in `why`, when the copy cannot be made.
bool KeepOriginal(const std::filesystem::path& file, std::string* why);

struct RestoreResult {
  std::vector<std::filesystem::path> restored;  // the game files put back
  std::vector<std::string> errors;              // one line each
};

// Puts gp2.exe and both cockpit pictures of a game folder back as their kept originals hold
// them, each replaced whole, and removes each original once its file is back. Files without an
// original are left alone; a folder with none at all restores nothing.
RestoreResult RestoreOriginals(const std::filesystem::path& gp2Folder);

}  // namespace vantorel
