// Reading a file whole in one open: the settings file, the registry store file, mimeapps.list, a
// cockpit file, a picture. Writing one whole goes through WriteFileReplacing
// (platform/FileOperation.h).
//
// Only a regular file is read (or a link that leads to one): a folder reads as nothing, and a
// pipe or a device in its place may never answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace vantorel {

struct FileReadOptions {
  // The most bytes read, from the start of the file; the rest is left unread.
  size_t limit = std::numeric_limits<size_t>::max();
  // A file that does not exist reads as no bytes instead of failing.
  bool missingReadsEmpty = false;
};

// The reasons of the failures that are not the system's own; a file that cannot be opened fails
// with the system's words ("No such file or directory", "Permission denied").
inline constexpr std::string_view kFolderReason = "It is a folder";
inline constexpr std::string_view kNotRegularFileReason = "It is not a regular file";
inline constexpr std::string_view kReadFailedReason = "It could not be read to the end";

// The file's bytes, or the reason they cannot be read.
Result<std::string> ReadFileText(const std::filesystem::path& file, const FileReadOptions& options = {});
Result<std::vector<uint8_t>> ReadFileBytes(const std::filesystem::path& file, const FileReadOptions& options = {});

}  // namespace vantorel
