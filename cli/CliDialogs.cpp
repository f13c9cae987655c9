#include "cli/CliDialogs.h"

#include <ostream>

namespace vantorel::cli {

void CliDialogs::Message(const std::string& text) {
  if (messagesAreErrors_) {
    errors_.push_back(text);
  } else {
    out_ << text << "\n";
  }
}

void CliDialogs::Information(const std::string& text) { out_ << text << "\n"; }

void CliDialogs::Error(const std::string& text) { errors_.push_back(text); }

void CliDialogs::UncaughtError(const std::string& text) { errors_.push_back(text); }

bool CliDialogs::Confirm(Question question, const std::string& text) {
  const auto it = answers_.find(question);
  const bool answer = it != answers_.end() && it->second;
  out_ << text << " " << (answer ? "yes" : "no") << "\n";
  return answer;
}

bool LoggingFileOperation::Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  const bool ok = local_.Copy(from, to);
  if (ok) out_ << "Copied " << from.string() << " to " << to.string() << "\n";
  return ok;
}

bool LoggingFileOperation::Delete(const std::filesystem::path& file) { return local_.Delete(file); }

}  // namespace vantorel::cli
