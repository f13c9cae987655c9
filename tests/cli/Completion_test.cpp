// The bash completion against vantorel-cli's command table: the same commands, each with the
// same options, and each option that takes a value completed as its kind says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "TestFiles.h"
#include "cli/Cli.h"

namespace vantorel {
namespace {

using cli::ValueKind;

const std::filesystem::path kCompletion =
    std::filesystem::path(VANTOREL_SOURCE_DIR) / "packaging" / "vantorel-cli.bash-completion";

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::vector<std::string> Words(const std::string& text, char separator = ' ') {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, separator);) {
    if (!Trimmed(word).empty()) words.push_back(Trimmed(word));
  }
  return words;
}

// The lines "PATTERN) ACTION" of the script's `case <subject> in ... esac`, as pattern and action.
std::vector<std::pair<std::string, std::string>> CaseLines(const std::string& script, const std::string& subject) {
  const std::string head = "case " + subject + " in\n";
  const size_t begin = script.find(head);
  if (begin == std::string::npos) {
    ADD_FAILURE() << "no \"" << head << "\" in the completion";
    return {};
  }
  const size_t end = script.find("esac", begin);
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(script.substr(begin + head.size(), end - begin - head.size()));
  for (std::string line; std::getline(in, line);) {
    const size_t paren = line.find(')');
    if (paren == std::string::npos) continue;
    lines.emplace_back(Trimmed(line.substr(0, paren)), Trimmed(line.substr(paren + 1)));
  }
  return lines;
}

// How the completion offers an option's value, in the words of the table.
struct Offered {
  ValueKind kind;
  std::string choices;
};

Offered OfferedBy(const std::string& action) {
  static const std::regex words(R"re(compgen -W "([^"]*)")re");
  std::smatch m;
  if (std::regex_search(action, m, words)) return {ValueKind::kChoice, m[1]};
  if (action.rfind("_filedir -d;", 0) == 0) return {ValueKind::kFolder, ""};
  if (action.rfind("_filedir;", 0) == 0) return {ValueKind::kFile, ""};
  if (action == "return ;;") return {ValueKind::kNumber, ""};
  ADD_FAILURE() << "the completion offers an option's value in a way the table has no kind for: " << action;
  return {ValueKind::kNone, ""};
}

const char* KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNone: return "none";
    case ValueKind::kFolder: return "folder";
    case ValueKind::kFile: return "file";
    // Neither has anything to offer.
    case ValueKind::kNumber:
    case ValueKind::kText: return "nothing";
    case ValueKind::kChoice: return "choice";
  }
  return "?";
}

TEST(Completion, AgreesWithTheCommandTable) {
  const std::string script = test::ReadText(kCompletion);

  // The commands, in the order of the help text.
  std::vector<std::string> commands;
  for (const cli::Command& c : cli::Commands()) commands.push_back(c.name);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(script, m, std::regex(R"re(local commands="([^"]*)")re")));
  EXPECT_EQ(Words(m[1]), commands);

  // Each command's options, in the table's order; a command without options has no line.
  std::map<std::string, std::vector<std::string>> completed;
  for (const auto& [pattern, action] : CaseLines(script, "$command")) {
    std::smatch o;
    ASSERT_TRUE(std::regex_search(action, o, std::regex(R"re(options="([^"]*)")re"))) << pattern << ") " << action;
    completed[pattern] = Words(o[1]);
  }
  std::map<std::string, std::vector<std::string>> table;
  // Every option that takes a value, as the table has it (one kind for one name, in every command).
  std::map<std::string, const cli::Option*> valued;
  for (const cli::Command& c : cli::Commands()) {
    for (const cli::Option& o : c.options) {
      table[c.name].push_back(o.name);
      if (o.value == ValueKind::kNone) continue;
      const auto [it, added] = valued.emplace(o.name, &o);
      if (!added) {
        EXPECT_TRUE(it->second->value == o.value && std::string(it->second->choices) == o.choices)
            << o.name << " has another kind of value in " << c.name << ", which the completion cannot tell apart";
      }
    }
  }
  EXPECT_EQ(completed, table);

  // How each option's value is completed.
  std::map<std::string, std::string> offered, expected;
  for (const auto& [pattern, action] : CaseLines(script, "$prev")) {
    const Offered how = OfferedBy(action);
    for (const std::string& option : Words(pattern, '|')) {
      offered[option] = std::string(KindName(how.kind)) + " " + how.choices;
    }
  }
  for (const auto& [name, option] : valued)
    expected[name] = std::string(KindName(option->value)) + " " + option->choices;
  EXPECT_EQ(offered, expected);

  // The options whose value the count of file arguments steps over.
  std::set<std::string> skipped, names;
  ASSERT_TRUE(std::regex_search(script, m, std::regex(R"re(\n\s*(--[^)\n]*)\) \(\(i\+\+\)\) ;;)re")));
  for (const std::string& option : Words(m[1], '|')) skipped.insert(option);
  for (const auto& [name, option] : valued) names.insert(name);
  EXPECT_EQ(skipped, names);
}

}  // namespace
}  // namespace vantorel
