// The settings store on Windows: the registry under HKEY_CURRENT_USER\Software, one sub-key
// per section, string values (REG_SZ).
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

#include "platform/FileOperation.h"
#include "platform/Settings.h"
#include "platform/WideText.h"

namespace vantorel {

namespace {

// The key of a section as the registry's editor names it.
std::string KeyName(const std::string& section) {
  // An empty section names the Software key itself, as the constructor's message needs.
  return "HKEY_CURRENT_USER\\Software" + (section.empty() ? std::string() : "\\" + section);
}

std::string Why(LONG status) { return SystemErrorText(static_cast<int>(status)); }

// Holds the Software key open for its whole life; each read or write opens the section's key below
// it and closes it again before returning or throwing.
class RegistrySettingsStore : public SettingsStore {
 public:
  RegistrySettingsStore() {
    // The root is created when it is missing.
    const LONG status =
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &root_, nullptr);
    // A throw here skips the destructor, which is fine because no key was opened.
    if (status != ERROR_SUCCESS) {
      throw SettingsError("Failed to create key Software", "cannot open " + KeyName("") + " (" + Why(status) + ")");
    }
  }
  ~RegistrySettingsStore() override { RegCloseKey(root_); }

  std::string ReadString(const std::string& section, const std::string& name, const std::string& fallback) override {
    HKEY key = nullptr;
    // Any failure to open counts as a missing section, a refused access included.
    if (RegOpenKeyExW(root_, Wide(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    const std::wstring value = Wide(name);
    DWORD type = 0, bytes = 0;
    // The first query passes no buffer and fetches just the type and the size in bytes.
    LONG status = RegQueryValueExW(key, value.c_str(), nullptr, &type, nullptr, &bytes);
    if (status != ERROR_SUCCESS) {
      RegCloseKey(key);
      return fallback;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      RegCloseKey(key);
      throw SettingsError("Invalid data type for '" + name + "'",
                          KeyName(section) + " holds " + name + " as a value that is not text");
    }
    // Stored text may lack its closing NUL, so one zeroed element is added: "abc" stored as 6
    // bytes gets 4 elements, the last still zero.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    // bytes still holds the size from the first query, so a value that grew in between fails here
    // and reads as the fallback.
    status = RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return fallback;
    // Built from the bare pointer, so the text ends at the first NUL and the padding is dropped.
    return Narrow(std::wstring(buffer.data()));
  }

  void WriteString(const std::string& section, const std::string& name, const std::string& value) override {
    HKEY key = nullptr;
    const LONG created =
        RegCreateKeyExW(root_, Wide(section).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS) {
      throw SettingsError("Failed to create key " + section,
                          "cannot write " + KeyName(section) + " (" + Why(created) + ")");
    }
    const std::wstring data = Wide(value);
    // The size is in bytes and counts the closing NUL: a value of 6 wide characters is written as
    // 14 bytes.
    const LONG status = RegSetValueExW(key, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
      throw SettingsError("Failed to set data for '" + name + "'",
                          "cannot write " + name + " in " + KeyName(section) + " (" + Why(status) + ")");
    }
  }

 private:
  HKEY root_ = nullptr;
};

}  // namespace

// Throws SettingsError when the Software key cannot be opened, so the result is not null.
std::unique_ptr<SettingsStore> OpenUserSettings() { return std::make_unique<RegistrySettingsStore>(); }

}  // namespace vantorel
#endif
