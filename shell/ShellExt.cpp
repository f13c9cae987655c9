#include "shell/ShellExt.h"

#include <filesystem>
#include <vector>

#include "platform/ProgramPath.h"
#include "platform/Utf8Path.h"
#include "shell/ThumbnailHandler.h"

namespace vantorel {

#ifdef _WIN32
namespace {

std::string ThumbnailHandlerKey() { return std::string("CLSID\\") + kThumbnailHandlerClsid; }

// A value written besides the four entries: its key, its name ("" for the default value), its text.
struct ShellEntry {
  std::string key;
  std::string name;
  std::string value;
};

// Explorer's thumbnail handler for the extension, when its file is beside `program`.
std::vector<ShellEntry> ThumbnailHandlerEntries(const std::string& extension, const std::string& program) {
  const std::filesystem::path handler = PathFromUtf8(program).parent_path() / kThumbnailHandlerFile;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(handler, ec)) return {};
  const std::string key = ThumbnailHandlerKey();
  return {
      {key, "", kThumbnailHandlerName},
      {key + "\\InprocServer32", "", PathToUtf8(handler)},
      {key + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {extension + "\\ShellEx\\" + kThumbnailProviderShellEx, "", kThumbnailHandlerClsid},
  };
}

}  // namespace
#endif

TShellExt::TShellExt() : TShellExt(OpenClassesRoot(), UserDesktopAssociation()) {}

TShellExt::TShellExt(std::unique_ptr<ClassesRegistry> registry, std::unique_ptr<DesktopFileTypes> desktop)
    : registry_(std::move(registry)), desktop_(std::move(desktop)) {}

void TShellExt::SetOpenWith(const std::string& value) {
  if (!openWithMe_) openWith_ = value;
}

void TShellExt::SetOpenWithMe(bool value) {
  openWithMe_ = value;
  if (value) openWith_ = PathToUtf8(ProgramExecutable());
}

Result<> TShellExt::Register() {
  // The steps in their order: the extension's key, the file type's key, its icon, its open
  // command. Each key is created with any missing keys above it.
  const std::string typeKey = extDescription_;
  for (const auto& [key, value] : {
           std::pair{extension_, extDescription_},
           std::pair{typeKey, fileDescription_},
           std::pair{typeKey + "\\DefaultIcon", openWith_ + "," + std::to_string(iconIndex_)},
           std::pair{typeKey + "\\Shell\\Open\\Command", "\"" + openWith_ + "\" \"" + paramString_ + "\""},
       }) {
    if (const Result<> r = registry_->SetDefaultValue(key, value); !r.ok()) return r;
  }
#ifdef _WIN32
  for (const ShellEntry& e : ThumbnailHandlerEntries(extension_, openWith_)) {
    const Result<> r =
        e.name.empty() ? registry_->SetDefaultValue(e.key, e.value) : registry_->SetNamedValue(e.key, e.name, e.value);
    if (!r.ok()) return r;
  }
#endif
  if (desktop_) {
    if (const Result<> r = desktop_->Install({extension_, fileDescription_, openWith_}); !r.ok()) return r;
  }
  NotifyAssociationsChanged();
  return Result<>::Success();
}

Result<std::string> TShellExt::Unregister() {
  for (const std::string& key : {extension_, extDescription_}) {
    if (const Result<> r = registry_->DeleteTree(key); !r.ok()) return Result<std::string>::Failure(r.reason());
  }
#ifdef _WIN32
  // The thumbnail handler's class, when one was registered (its entry under the extension went
  // with the extension's key).
  if (registry_->ReadDefaultValue(ThumbnailHandlerKey())) {
    if (const Result<> r = registry_->DeleteTree(ThumbnailHandlerKey()); !r.ok())
      return Result<std::string>::Failure(r.reason());
  }
#endif
  std::string note;
  if (desktop_) {
    Result<std::string> r = desktop_->Remove(extension_);
    if (!r.ok()) return r;
    note = std::move(r).value();
  }
  NotifyAssociationsChanged();
  return note;
}

}  // namespace vantorel
