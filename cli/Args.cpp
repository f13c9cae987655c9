/*
 * Turns a command's argument strings into an Args, steered by that command's option table. One
 * pass sorts them into values, flags and positionals; positional counts and required options are
 * checked only afterwards, so a bad option is reported first. Values stay text until a caller
 * passes one to ParseInt.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "cli/Cli.h"

namespace vantorel::cli {

Args ParseArgs(const std::vector<std::string>& args, const Command& command) {
  Args parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A bare "--" or a single-dash word such as "-x" ends up among the positionals.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      const auto eq = a.find('=');
      const std::string name = a.substr(0, eq);
      const Option* option = command.FindOption(name);
      if (option != nullptr && option->value != ValueKind::kNone) {
        if (eq != std::string::npos) {
          parsed.values[name] = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          // Takes the next string whatever it looks like, even "--x"; the increment keeps the loop
          // from reading it again.
          parsed.values[name] = args[++i];
        } else {
          throw UsageError("option " + name + " needs a value");
        }
      } else if (option != nullptr && eq == std::string::npos) {
        parsed.flags.insert(name);
      } else {
        throw UsageError("unknown option " + a);
      }
    } else {
      parsed.positional.push_back(a);
    }
  }
  const size_t positionalCount = command.arguments.size();
  // Arguments shown in brackets ("[COCKPIT.VTL]") may be left out.
  const auto optionalCount = static_cast<size_t>(std::count_if(command.arguments.begin(), command.arguments.end(),
                                                               [](const char* name) { return name[0] == '['; }));
  const size_t given = parsed.positional.size();
  // Adding rather than subtracting keeps the unsigned sizes from wrapping. With two names, one
  // bracketed, 0 + 1 < 2 is rejected while 1 and 2 pass.
  if (given + optionalCount < positionalCount || given > positionalCount) {
    if (optionalCount > 0) {
      throw UsageError("expected " + std::to_string(positionalCount - optionalCount) + " to " +
                       std::to_string(positionalCount) + " file arguments, got " + std::to_string(given));
    }
    throw UsageError("expected " + std::to_string(positionalCount) + " file argument" +
                     (positionalCount == 1 ? "" : "s") + ", got " + std::to_string(given));
  }
  // "resize needs --width and --height"
  std::string required;
  bool missing = false;
  for (const Option& o : command.options) {
    if (!o.required) continue;
    // Options that were given are named too, so the message shows the full requirement.
    required += std::string(required.empty() ? "" : " and ") + o.name;
    if (parsed.values.count(o.name) == 0) missing = true;
  }
  if (missing) throw UsageError(std::string(command.name) + " needs " + required);
  return parsed;
}

int ParseInt(const std::string& option, const std::string& text) {
  // strtol sets errno on overflow but never clears it, so a stale value would reject good text.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max()) {
    throw UsageError(option + " needs a whole number, not '" + text + "'");
  }
  return static_cast<int>(v);
}

}  // namespace vantorel::cli
