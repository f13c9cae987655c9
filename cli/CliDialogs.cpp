/*
 * Writes messages and answered questions to the output stream at once, but holds errors back in
 * arrival order for the caller to collect.
 */
#include "cli/CliDialogs.h"

#include <ostream>

namespace vantorel::cli {

void CliDialogs::Message(const std::string& text) {
  // Affects only messages that arrive after TreatMessagesAsErrors(); earlier ones are already
  // written.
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

}  // namespace vantorel::cli
