// Whether a folder takes new files: a file in it is replaced by writing a new one beside it and
// renaming that over it, so a folder that takes no new files cannot have its files replaced, even
// where the files themselves may be written.
#pragma once

#include <filesystem>
#include <string>

namespace vantorel {

// True when this process may create files in `folder`; false, with the system's reason in `why`
// ("Permission denied", "Read-only file system", ...), when it may not. Creates nothing that
// outlives the call.
bool FolderTakesNewFiles(const std::filesystem::path& folder, std::string* why);

}  // namespace vantorel
