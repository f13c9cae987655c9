// File names between UTF-8 text and the system's paths (wide on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vantorel
