// Finding the game's files the way the game's own platform does: ignoring case.
//
// A GP2 folder copied off DOS disks often holds GP2.EXE and BITMAPS/CPITHI.PCX in upper case.
// Looking up "gp2.exe" or "bitmaps/cpithi.pcx" there gives the names that exist; a part that
// does not exist yet keeps the spelling asked for, inside the folder that does exist, so a new
// file ("cpithi.bak") lands beside the old one instead of in a second, lower-case folder.
#pragma once

#include <filesystem>

namespace vantorel {

// `relative` is a relative path with '/' between its parts ("bitmaps/cpithi.pcx").
std::filesystem::path FindGameFile(const std::filesystem::path& folder, const std::filesystem::path& relative);

// The game's executable and cockpit pictures, relative to the GP2 folder.
inline constexpr const char* kGp2ExeName = "gp2.exe";
inline constexpr const char* kSvgaPicture = "bitmaps/cpithi.pcx";
inline constexpr const char* kSvgaBackup = "bitmaps/cpithi.bak";
inline constexpr const char* kVgaPicture = "bitmaps/cpitlow.pcx";
inline constexpr const char* kVgaBackup = "bitmaps/cpitlow.bak";

}  // namespace vantorel
