// What the game holds now: the layout in gp2.exe read back, the installed cockpit pictures, the
// kept originals, and, given a cockpit file, whether the game holds exactly its layout and its
// picture. vantorel-cli status shows all of it; the window shows the one line of StatusLine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cockpit/CockpitFile.h"
#include "cockpit/CockpitWriter.h"
#include "patch/Layout.h"
#include "patch/Originals.h"
#include "patch/ReadBack.h"
#include "platform/Result.h"

namespace vantorel {

// The game's cockpit picture of one type, as installed.
struct InstalledPicture {
  CockpitType type = CockpitType::SVGA;
  std::filesystem::path file;
  bool present = false;
  std::vector<uint8_t> bytes;  // the whole file, when present
  // Whether it reads with the PCX reader a load uses, and why not; its size in pixels when it does.
  Result<> reads = Result<>::Success();
  int32_t width = 0;
  int32_t height = 0;
};

// What the game holds, in one phrase.
enum class GameHolds {
  kNoGp2Folder,     // no folder chosen, no such folder, or no gp2.exe in it
  kUnreadable,      // gp2.exe cannot be read, or is too short for a layout
  kThisCockpit,     // the cockpit's layout and its picture
  kThisLayout,      // the cockpit's layout with another picture (or none) installed
  kGamesOwnLayout,  // gp2.exe is what its kept original is, or nothing was ever kept of it
  kAnotherLayout,   // anything else
};

struct GameStatus {
  std::filesystem::path gp2Folder;
  std::filesystem::path gp2Exe;  // empty when the folder holds none
  std::string exeSha256;         // when it reads
  uint64_t exeSize = 0;
  Result<> exeReads = Result<>::Success();
  // The layout read back for each type (SVGA, VGA), or why it cannot be.
  std::array<std::optional<Result<GameLayout>>, 2> layouts;
  std::array<InstalledPicture, 2> pictures;  // SVGA, VGA
  std::optional<Result<OriginalsRecord>> originals;
  // gp2.exe is what its kept original is, or the record keeps none of it.
  bool gamesOwn = false;

  // The cockpit file compared, when one was given.
  std::filesystem::path cockpitFile;
  CockpitType cockpitType = CockpitType::SVGA;
  bool layoutHeld = false;
  bool pictureHeld = false;

  GameHolds holds = GameHolds::kNoGp2Folder;
};

// Reads the game's state in `gp2Folder` (empty: none chosen). With a cockpit file of the given
// type, compares it too; a cockpit file that cannot be read raises CockpitError.
GameStatus ReadGameStatus(const std::filesystem::path& gp2Folder, const std::filesystem::path& cockpitFile = {},
                          CockpitType cockpitType = CockpitType::SVGA);

// The phrase: "this cockpit", "another layout", "the game's own layout", "no GP2 folder", ...
const char* GameHoldsText(GameHolds holds);
// The window's status line: "In GP2 now: " and the phrase.
std::string StatusLine(GameHolds holds);

// The window's line for its state: the GP2 folder, and the cockpit loaded (empty: none). Never
// throws: a cockpit file that no longer reads is left out of the comparison.
std::string StatusLineFor(const std::filesystem::path& gp2Folder, const std::filesystem::path& cockpitFile,
                          CockpitType cockpitType);

// The version byte of a cockpit file made from the game (shown as 1.7).
inline constexpr uint8_t kExportVersionByte = 7;

// The type whose cockpit picture is installed; none when both or neither are.
std::optional<CockpitType> InstalledType(const GameStatus& status);

// A cockpit file's contents made from what the game holds for `type`: the layout read back and
// the installed picture, whole, under its file name. Fails, with the reason, when gp2.exe's
// layout does not read back as exactly one cockpit file value each, or the picture is not there.
Result<CockpitContents> GameCockpit(const GameStatus& status, CockpitType type);

// Whether a picture file reads with the PCX reader, and why not; its size in pixels when it does.
Result<> PictureReads(const std::vector<uint8_t>& bytes, int32_t* width = nullptr, int32_t* height = nullptr);

}  // namespace vantorel
