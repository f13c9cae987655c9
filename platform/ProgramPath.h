// Where the running program lives, and the per-user folders it may fall back on.
#pragma once

#include <filesystem>

namespace vantorel {

// The full path of the running program's executable (empty when the system cannot say).
std::filesystem::path ProgramExecutable();

// The folder that holds the running program's executable (empty when unknown).
std::filesystem::path ProgramFolder();

// A per-user base folder of the XDG layout: the variable's value when it is an absolute path,
// else `fallbackBelowHome` inside $HOME ("XDG_DATA_HOME", ".local/share"). Empty when neither
// is known.
std::filesystem::path XdgFolder(const char* variable, const char* fallbackBelowHome);

// The per-user cache folder of this program: $XDG_CACHE_HOME/vantorel (default ~/.cache/vantorel),
// or %LOCALAPPDATA%\Vantorel on Windows. Empty when neither the variable nor a home is known.
std::filesystem::path UserCacheFolder();

}  // namespace vantorel
