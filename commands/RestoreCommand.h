// "Restore Original Files…": puts the game's files back as they were before the first patch,
// from the copies the patches kept beside them, once the user has seen what will be put back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/Dialogs.h"
#include "commands/MainWindowState.h"
#include "platform/Result.h"

namespace vantorel {

inline constexpr const char* kRestoreQuestion = "Put these files back as they were before Vantorel changed them?";
inline constexpr const char* kRestoredText = "The game's files are back as they were before Vantorel changed them:";
// What the success box of a patch adds: where the originals are and how to get them back.
inline constexpr const char* kOriginalsKeptText =
    "The game's files as they were before Vantorel first changed them are kept beside them, with "
    "\".before-vantorel\" after their names. GP2 > \"Restore Original Files\u2026\" puts them back.";

// Whether the GP2 folder holds files kept as they were before a patch.
bool HasKeptOriginals(const MainWindowState& state);

// The command: what will be put back (and which of those files were changed since the last
// patch) in a confirmation box, then, on Yes, the restore, and its result in one box. Nothing is
// changed when the kept copies are not whole or the user says No.
void RestoreOriginalFiles1Click(MainWindowState& state, Dialogs& dialogs);

// What a restore that asks nothing did: one line for each file it put back, removed or found as
// it was (and for each earlier original it left alone), then whether it all went well.
struct RestoreReport {
  std::vector<std::string> lines;
  Result<> result = Result<>::Success();
};

// Restore without a confirmation box (vantorel-cli restore): the folder locked, everything
// checked, then every file put back. Nothing is changed when the folder is not there, another
// patch holds it, a kept copy is not whole or, unless `force` is given, a file was changed since
// the last patch; a folder with nothing kept is a failure too.
RestoreReport RestoreWithoutAsking(const std::filesystem::path& gp2Folder, bool force);

}  // namespace vantorel
