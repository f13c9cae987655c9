// Whether a folder takes new files: a file in it is replaced by writing a new one beside it and
// renaming that over it, so a folder that takes no new files cannot have its files replaced, even
// where the files themselves may be written.
#pragma once

#include <filesystem>

#include "platform/Result.h"

namespace vantorel {

// Success when this process may create files in `folder`; the system's reason ("Permission
// denied", "Read-only file system", ...) when it may not. Creates nothing that outlives the call.
Result<> FolderTakesNewFiles(const std::filesystem::path& folder);

}  // namespace vantorel
