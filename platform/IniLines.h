// The line rules the two INI-like files share (the settings file, the desktop's mimeapps.list):
// blanks around names and values do not count, and a heading is "[name]".
#pragma once

#include <string>

namespace vantorel {

// `s` without the blanks, tabs and carriage returns at either end.
inline std::string TrimIniText(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// True when `line` is a section heading; its name goes to `name` when given.
inline bool IsIniHeading(const std::string& line, std::string* name = nullptr) {
  const std::string t = TrimIniText(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  if (name != nullptr) *name = t.substr(1, t.size() - 2);
  return true;
}

}  // namespace vantorel
