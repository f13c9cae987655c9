// The commands' questions and messages as Windows shows them: message boxes, the common open
// and save dialogs, and the shell's folder dialog over the computer's drives.
#pragma once

#include <windows.h>

#include <string>

#include "commands/Dialogs.h"

namespace vantorel {

class Win32Dialogs : public Dialogs {
 public:
  // Every box and dialog is modal over `owner` (may be null; the main window sets itself once
  // it exists).
  explicit Win32Dialogs(HWND owner = nullptr) : owner_(owner) {}
  void SetOwner(HWND owner) { owner_ = owner; }

  void Message(const std::string& text) override;
  void Information(const std::string& text) override;
  void Error(const std::string& text) override;
  bool Confirm(Question question, const std::string& text) override;
  void UncaughtError(const std::string& text) override;
  void About(const std::string& text, const std::string& homepage) override;
  std::optional<std::filesystem::path> OpenFile(const FileDialogSpec& spec,
                                                const std::filesystem::path& initialFolder) override;
  std::optional<std::filesystem::path> SaveFile(const FileDialogSpec& spec, const std::filesystem::path& fileName,
                                                const std::filesystem::path& initialFolder) override;
  std::optional<std::filesystem::path> BrowseFolder(
      const FolderDialogSettings& settings,
      const std::function<bool(const std::filesystem::path&)>& okEnabled) override;

 private:
  HWND owner_;
};

// A file dialog's filter ("Gaugewright Files (*.VTL)|*.VTL") as the common dialogs take it:
// description and pattern each ended by a NUL, the list by a second NUL.
std::wstring CommonDialogFilter(const char* filter);

// `text` cut at its end so that, with "..." appended, it fits `width` pixels in the font
// selected into `dc`; `text` itself when it fits.
std::wstring ElideWithDots(HDC dc, const std::wstring& text, int width);

}  // namespace vantorel
