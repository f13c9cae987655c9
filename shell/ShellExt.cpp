#include "shell/ShellExt.h"

#include "platform/ProgramPath.h"
#include "platform/Utf8Path.h"

namespace vantorel {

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
