/*
 * Builds the state a window starts with on the user's own system, leaving out any folder the
 * platform cannot name.
 */
#include "commands/MainWindowState.h"

#include "platform/ProgramPath.h"
#include "platform/WindowPlace.h"

namespace vantorel {

std::vector<std::filesystem::path> DefaultTempFolders() {
  std::vector<std::filesystem::path> folders;
  if (auto program = ProgramFolder(); !program.empty()) folders.push_back(program / "temp");
  if (auto cache = UserCacheFolder(); !cache.empty()) folders.push_back(cache / "temp");
  return folders;
}

MainWindowState UserWindowState() {
  MainWindowState state;
  // Stores the function without calling it; the settings open when first needed.
  state.openSettings = OpenUserSettings;
  state.tempFolders = DefaultTempFolders();
  state.windowPlaces = DefaultWindowPlacesFolder();
  return state;
}

}  // namespace vantorel
