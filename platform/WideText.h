// UTF-8 text to and from the wide-character text of the Windows calls.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>

namespace vantorel {

// The first call only measures and the second fills a string of exactly that size. With the length
// passed explicitly, no terminator is counted: "é" goes in as two bytes and comes out as one
// wchar_t.
inline std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

inline std::string Narrow(const std::wstring& wide) {
  // The call rejects a length of zero, so empty text returns before it.
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace vantorel

#endif  // _WIN32
