/*
 * Sorts a command's words into option values, flags and positional arguments, and turns option
 * text into an int. Bad input in either step ends in a UsageError.
 */
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "cli/Cli.h"

namespace vantorel::cli {

Args ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& valued,
               const std::set<std::string>& flags, size_t positionalCount) {
  Args parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A bare "-" or "--" counts as positional, which lets "-" name standard output.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      const auto eq = a.find('=');
      // Without "=", eq is npos and substr yields the whole word.
      const std::string name = a.substr(0, eq);
      if (valued.count(name) != 0) {
        if (eq != std::string::npos) {
          parsed.values[name] = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          // Takes the next word even if it begins with "--"; ++i keeps the loop from reading it
          // again.
          parsed.values[name] = args[++i];
        } else {
          throw UsageError("option " + name + " needs a value");
        }
      } else if (flags.count(name) != 0 && eq == std::string::npos) {
        parsed.flags.insert(name);
      } else {
        throw UsageError("unknown option " + a);
      }
    } else {
      parsed.positional.push_back(a);
    }
  }
  if (parsed.positional.size() != positionalCount) {
    throw UsageError("expected " + std::to_string(positionalCount) + " file argument" +
                     (positionalCount == 1 ? "" : "s") + ", got " + std::to_string(parsed.positional.size()));
  }
  return parsed;
}

int ParseInt(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test, as *end is then the terminator; a number too large for long
  // shows only in errno.
  if (text.empty() || *end != '\0' || errno != 0 || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max()) {
    throw UsageError(option + " needs a whole number, not '" + text + "'");
  }
  return static_cast<int>(v);
}

}  // namespace vantorel::cli
