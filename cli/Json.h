// The few pieces of JSON output vantorel-cli needs.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::cli {

// A JSON string literal, quotes included, of UTF-8 text.
std::string JsonString(std::string_view utf8);

}  // namespace vantorel::cli
