// Texts inside cockpit files are Windows-1252; this converts them for display and for file
// names on systems that use UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// Every byte maps to one character; the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same number.
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace vantorel
