// The desktop's own record of a file type, which some systems keep beside the registry entries
// (platform/DesktopAssociation.h on Linux). Windows has none: there the registry entries are the
// association.
#pragma once

#include <memory>
#include <string>

#include "platform/Result.h"

namespace vantorel {

// What the desktop is told about a file type.
struct DesktopFileType {
  std::string extension;    // with its leading dot: ".VTL"
  std::string description;  // "GP2 Gaugewright File"
  std::string program;      // the full path of the program that opens files of the type (UTF-8)
};

class DesktopFileTypes {
 public:
  virtual ~DesktopFileTypes() = default;
  // Records the type with its program, replacing what an earlier call recorded.
  virtual Result<> Install(const DesktopFileType& type) const = 0;
  // Removes exactly what Install records for `extension`; what is not there counts as removed.
  // The value is a note for the user on what else the removal did (lines; empty when nothing).
  virtual Result<std::string> Remove(const std::string& extension) const = 0;
};

// The current user's record; null where the system keeps none (Windows).
std::unique_ptr<DesktopFileTypes> UserDesktopAssociation();

}  // namespace vantorel
