// The commands' questions and messages as the desktop shows them: modal message boxes centred
// on the screen, the open and save dialogs, the folder dialog.
#pragma once

#include <QString>

#include "commands/Dialogs.h"

class QWidget;

namespace vantorel {

class QtDialogs : public Dialogs {
 public:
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
};

// The filter of a file dialog ("Gaugewright Files (*.VTL)|*.VTL") as Qt takes it: the
// description as it stands, and the pattern in every mix of upper and lower case, so that files
// are shown whatever the case of their extension.
QString QtNameFilter(const char* filter);

// The width a message box needs so that the window manager shows its whole caption: the
// caption in a bold font, and room for the title bar's icon and buttons.
int MessageBoxMinimumWidth(const QWidget& box);

QString ToQString(const std::string& utf8);
QString ToQString(const std::filesystem::path& path);
std::filesystem::path ToPath(const QString& text);

}  // namespace vantorel
