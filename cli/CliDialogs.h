// The command's questions answered from flags, its messages written as lines of output.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "commands/Dialogs.h"

namespace vantorel::cli {

// Files and folders come from the command line: the file and folder dialogs are never answered.
class CommandLineDialogs : public Dialogs {
 public:
  std::optional<std::filesystem::path> OpenFile(const FileDialogSpec&, const std::filesystem::path&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> SaveFile(const FileDialogSpec&, const std::filesystem::path&,
                                                const std::filesystem::path&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> BrowseFolder(const FolderDialogSettings&,
                                                    const std::function<bool(const std::filesystem::path&)>&) override {
    return std::nullopt;
  }
};

class CliDialogs : public CommandLineDialogs {
 public:
  // `answers` gives the answer the flags give to each question; other questions get No.
  CliDialogs(std::ostream& out, std::map<Question, bool> answers) : out_(out), answers_(std::move(answers)) {}
  void Message(const std::string& text) override;
  void Information(const std::string& text) override;
  // Errors are collected; the program reports them as its one error line.
  void Error(const std::string& text) override;
  // Writes the question with its answer: "<text> yes|no".
  bool Confirm(Question question, const std::string& text) override;
  void UncaughtError(const std::string& text) override;
  // Plain messages are collected as errors too, for commands whose plain messages report failures.
  void TreatMessagesAsErrors() { messagesAreErrors_ = true; }

  const std::vector<std::string>& errors() const { return errors_; }

 private:
  std::ostream& out_;
  std::map<Question, bool> answers_;
  std::vector<std::string> errors_;
  bool messagesAreErrors_ = false;
};

}  // namespace vantorel::cli
