#include "platform/GameFiles.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// Case-insensitive comparison of ASCII letters; other bytes must match exactly, as on the
// file systems the game came from.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::filesystem::path FindGameFile(const std::filesystem::path& folder, const std::filesystem::path& relative) {
  std::filesystem::path current = folder;
  bool existing = true;
  for (const auto& part : relative) {
    const std::string wanted = PathToUtf8(part);
    std::error_code ec;
#ifdef _WIN32
    // Windows finds a file whatever the case of the name asked for; only the folder's listing
    // tells the spelling on disk.
    const bool exact = false;
#else
    const bool exact = std::filesystem::exists(current / part, ec);
#endif
    if (existing && !exact) {
      // Prefer an exact match; otherwise take the first entry whose name matches ignoring case
      // (in name order, so the choice does not depend on the directory's order).
      std::filesystem::path match;
      for (const auto& entry : std::filesystem::directory_iterator(current, ec)) {
        const std::string name = PathToUtf8(entry.path().filename());
        if (name == wanted) {
          match = entry.path();
          break;
        }
        if (SameNameIgnoringCase(name, wanted) && (match.empty() || name < PathToUtf8(match.filename()))) {
          match = entry.path();
        }
      }
      if (!match.empty()) {
        current = match;
        continue;
      }
      existing = false;
    }
    current /= part;
  }
  return current;
}

}  // namespace vantorel
