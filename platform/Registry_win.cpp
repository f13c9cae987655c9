// The classes root on Windows: the registry itself, through its wide-character calls.
#ifdef _WIN32
#include <windows.h>
// After windows.h, whose definitions it uses.
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/DesktopFileType.h"
#include "platform/Registry.h"
#include "platform/WideText.h"

namespace vantorel {

namespace {

// The system's text for a registry error code.
std::string ErrorText(LONG status) {
  wchar_t* buffer = nullptr;
  constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD n =
      FormatMessageW(kFlags, nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n != 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return (text.empty() ? std::string("error") : Narrow(text)) + " (" + std::to_string(status) + ")";
}

class WindowsRegistry : public ClassesRegistry {
 public:
  // `base` is a key below `root` that stands in for the root, or empty for the root itself.
  WindowsRegistry(HKEY root, std::string rootName, std::string base)
      : root_(root), rootName_(std::move(rootName)), base_(std::move(base)) {}

  Result<> SetDefaultValue(const std::string& key, const std::string& value) override {
    return SetValue(key, nullptr, value);
  }

  Result<> SetNamedValue(const std::string& key, const std::string& name, const std::string& value) override {
    return SetValue(key, &name, value);
  }

  Result<> DeleteTree(const std::string& key) override {
    // Never the root: RegDeleteTreeW with an empty name would empty the whole root.
    if (!IsValidKeyPath(key)) return Result<>::Failure("Failed to delete key " + Name(key) + ": not a key name");
    const LONG status = RegDeleteTreeW(root_, Wide(Path(key)).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return Result<>::Failure("Failed to delete key " + Name(key) + ": " + ErrorText(status));
    }
    return Result<>::Success();
  }

  std::optional<std::string> ReadDefaultValue(const std::string& key) override {
    if (!IsValidKeyPath(key)) return std::nullopt;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root_, Wide(Path(key)).c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD type = 0, bytes = 0;
    LONG status = RegQueryValueExW(handle, nullptr, nullptr, &type, nullptr, &bytes);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
      RegCloseKey(handle);
      return std::nullopt;
    }
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    status = RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return Narrow(std::wstring(buffer.data()));
  }

  std::string Location() const override { return base_.empty() ? rootName_ : rootName_ + "\\" + base_; }

 private:
  // The default value for a null `name`.
  Result<> SetValue(const std::string& key, const std::string* name, const std::string& value) {
    if (!IsValidKeyPath(key)) return Result<>::Failure("Failed to create key " + Name(key) + ": not a key name");
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExW(root_, Wide(Path(key)).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) {
      return Result<>::Failure("Failed to create key " + Name(key) + ": " + ErrorText(status));
    }
    const std::wstring data = Wide(value);
    const std::wstring valueName = name != nullptr ? Wide(*name) : std::wstring();
    status = RegSetValueExW(handle, name != nullptr ? valueName.c_str() : nullptr, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS) {
      const std::string which = name != nullptr ? "'" + *name + "' of " : "the default value of ";
      return Result<>::Failure("Failed to set data for " + which + Name(key) + ": " + ErrorText(status));
    }
    return Result<>::Success();
  }

  std::string Path(const std::string& key) const { return base_.empty() ? key : base_ + "\\" + key; }
  std::string Name(const std::string& key) const { return Location() + "\\" + key; }

  HKEY root_;
  std::string rootName_;
  std::string base_;
};

}  // namespace

// The user's own classes: a user without administrator rights may write them, and the system
// shows them to that user through HKEY_CLASSES_ROOT, ahead of the machine's.
std::unique_ptr<ClassesRegistry> OpenClassesRoot() {
  return std::make_unique<WindowsRegistry>(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "Software\\Classes");
}

void NotifyAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

// The registry entries above are the whole association here: the desktop keeps no record of its own.
std::unique_ptr<DesktopFileTypes> UserDesktopAssociation() { return nullptr; }

std::unique_ptr<ClassesRegistry> OpenCurrentUserKey(const std::string& base) {
  return std::make_unique<WindowsRegistry>(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", base);
}

}  // namespace vantorel
#endif
