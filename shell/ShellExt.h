// TShellExt: the association of the cockpit file type with the program, so that opening a .VTL
// file from the desktop starts the program with the file's path as its first argument.
//
// Register writes four keys under the classes root, each with its default value; with the main
// window's values:
//
//   .VTL                          VTL File
//   VTL File                      GP2 Gaugewright File
//   VTL File\DefaultIcon          <program>,0                   (unquoted)
//   VTL File\Shell\Open\Command   "<program>" "%1"
//
// On Windows, when the thumbnail handler's file is beside the program, Register also writes its
// keys (shell/ThumbnailHandler.h), and Unregister deletes its class.
//
// Unregister deletes the keys .VTL and VTL File with everything beneath them, also entries that
// other programs added there. On Windows the keys are the user's own classes
// (HKEY_CURRENT_USER\Software\Classes), which need no administrator rights, and the shell is
// told of the change. Off Windows the keys live in the registry store file (platform/Registry.h),
// and the desktop's own association (platform/DesktopAssociation.h) is written after them and
// removed after them.
#pragma once

#include <memory>
#include <string>

#include "platform/DesktopFileType.h"
#include "platform/Registry.h"
#include "platform/Result.h"

namespace vantorel {

class TShellExt {
 public:
  // Works on the current user's classes root and, off Windows, the user's desktop association.
  TShellExt();
  // Works on the given stores; `desktop` may be null (no desktop association).
  TShellExt(std::unique_ptr<ClassesRegistry> registry, std::unique_ptr<DesktopFileTypes> desktop);

  // Number of the icon inside the OpenWith file.
  int IconIndex() const { return iconIndex_; }
  void SetIconIndex(int value) { iconIndex_ = value; }
  // Name of the file type's own key, and what the extension key points to.
  const std::string& ExtDescription() const { return extDescription_; }
  void SetExtDescription(const std::string& value) { extDescription_ = value; }
  // The file type's description shown by the shell.
  const std::string& FileDescription() const { return fileDescription_; }
  void SetFileDescription(const std::string& value) { fileDescription_ = value; }
  // The extension with its leading dot; name of the extension key.
  const std::string& Extension() const { return extension_; }
  void SetExtension(const std::string& value) { extension_ = value; }
  // The program that opens files of the type and holds their icon (UTF-8). Setting it is
  // ignored while OpenWithMe is true.
  const std::string& OpenWith() const { return openWith_; }
  void SetOpenWith(const std::string& value);
  // When true, OpenWith is the running program's own executable: setting it to true replaces
  // OpenWith with that path; setting it to false leaves OpenWith as it is.
  bool OpenWithMe() const { return openWithMe_; }
  void SetOpenWithMe(bool value);
  // The argument written after the program in the open command ("%1": the opened file).
  const std::string& ParamString() const { return paramString_; }
  void SetParamString(const std::string& value) { paramString_ = value; }

  // Writes the four entries, then the desktop's association. Stops at the first key or value
  // that cannot be written, with the reason; what earlier steps wrote stays.
  Result<> Register();
  // Deletes the extension's key and the file type's key with everything beneath them, then the
  // desktop's association. A key that does not exist counts as deleted; one that cannot be
  // deleted stops it, with the reason. The value is the desktop's note on what else it did
  // (platform/DesktopFileType.h); empty when there is none, and always on Windows.
  Result<std::string> Unregister();

 private:
  std::unique_ptr<ClassesRegistry> registry_;
  std::unique_ptr<DesktopFileTypes> desktop_;

  int iconIndex_ = 0;
  std::string extDescription_;
  std::string fileDescription_;
  std::string extension_;
  std::string openWith_ = "[Self]";
  bool openWithMe_ = true;
  std::string paramString_;
};

}  // namespace vantorel
