// What a command asks of the user and tells the user. The window answers with real dialogs and
// message boxes, vantorel-cli from its flags and its output, the tests with scripted answers.
// Texts are UTF-8.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantorel {

// An open or save dialog: its title, its filter ("description|pattern") and the extension a
// name typed without one gets.
struct FileDialogSpec {
  const char* title;
  const char* filter;
  const char* defaultExtension;
};

inline constexpr FileDialogSpec kOpenDialog1{"Please select VTL file for Zodeze Dadad",
                                             "Gaugewright Files (*.VTL)|*.VTL", "VTL"};
inline constexpr FileDialogSpec kSaveDialog1{"Save PCX cockpit file", "PCX Files (*.PCX)|*.PCX", "PCX"};

// The folder dialog's settings for one run. The window keeps them from one run to the next.
struct FolderDialogSettings {
  std::string statusText;           // the status line; shown only when not empty
  std::filesystem::path selection;  // selected when the dialog opens (none when empty)
};
inline constexpr const char* kFolderDialogCaption = "Select GP2 Path";
inline constexpr const char* kFolderDialogInstruction = "GP2 Path";

// Each question a command asks, named apart from its text: a front end that answers without
// asking anyone (vantorel-cli, from its flags) goes by this, the boxes show the text.
enum class Question {
  kUsePicture,        // patch: install the cockpit's picture as the game's?
  kBackupPicture,     // patch: keep the game's old picture as its .bak first?
  kRestoreOriginals,  // restore: put the listed files back as they were?
};

// A failure box's text: its first line as it stands, then, on a line of its own, the reason
// (what failed and why, naming only files the user knows); the first line alone when there is
// no reason.
inline std::string WithReason(const std::string& firstLine, const std::string& reason) {
  return reason.empty() ? firstLine : firstLine + "\n" + reason;
}

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Plain message box: the application title as caption, no icon, one OK button.
  virtual void Message(const std::string& text) = 0;
  // Information box: caption "Information", one "OK" button.
  virtual void Information(const std::string& text) = 0;
  // Error box: caption "Error", one "OK" button.
  virtual void Error(const std::string& text) = 0;
  // Confirmation box: caption "Confirm", "&Yes" and "&No"; true only when Yes is chosen.
  virtual bool Confirm(Question question, const std::string& text) = 0;
  // The box for an error no command caught: the application title as caption, error icon.
  virtual void UncaughtError(const std::string& text) = 0;

  // The About box: `text` beside the program's icon, with `homepage` as a link where the
  // desktop shows one, and on Linux a button for the toolkit's own About. A front end without
  // a box of its own shows the text as a plain message.
  virtual void About(const std::string& text, const std::string& homepage) {
    (void)homepage;
    Message(text);
  }

  // The open dialog, started in `initialFolder` (the dialog's own choice when empty); the
  // chosen file need not exist. Nothing on Cancel.
  virtual std::optional<std::filesystem::path> OpenFile(const FileDialogSpec& spec,
                                                        const std::filesystem::path& initialFolder) = 0;
  // The save dialog, preset with a file name and a folder; it does not ask before an existing
  // file is chosen. Nothing on Cancel.
  virtual std::optional<std::filesystem::path> SaveFile(const FileDialogSpec& spec,
                                                        const std::filesystem::path& fileName,
                                                        const std::filesystem::path& initialFolder) = 0;
  // The folder dialog. `okEnabled` tells, for the folder selected when the dialog opens and
  // after every change of selection, whether OK may be pressed (an item without a file-system
  // path is given as an empty path). The chosen folder on OK, nothing on Cancel.
  virtual std::optional<std::filesystem::path> BrowseFolder(
      const FolderDialogSettings& settings, const std::function<bool(const std::filesystem::path&)>& okEnabled) = 0;
};

}  // namespace vantorel
