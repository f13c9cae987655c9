// The desktop's own programs that refresh its caches after its files changed.
#pragma once

#include <filesystem>

namespace vantorel {

// Runs `tool` (found on the PATH) on `folder` with its output discarded and waits for it
// ("update-mime-database <data>/mime"). A tool that is not installed, or fails, is passed over:
// the files are in place, and the desktop reads them again at the latest when the next refresh
// runs.
void RunRefreshTool(const char* tool, const std::filesystem::path& folder);

}  // namespace vantorel
