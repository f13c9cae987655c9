// An editor of INI-like text (the settings file, the desktop's mimeapps.list): lines of
// "[section]" headings and "key=value" entries, edited in place so that every line an edit does
// not touch stays as it was, comments and blank lines included.
//
// Blanks around names and values do not count, a heading is "[name]", and a line that starts
// with '#' is a comment. Edits work on the first section of a name.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// `s` without the blanks, tabs and carriage returns at either end.
std::string TrimIniText(std::string_view s);

// True when `line` is a section heading; its name goes to `name` when given.
bool IsIniHeading(std::string_view line, std::string* name = nullptr);

class IniLines {
 public:
  // How new lines are laid out, as each file has it.
  enum class Style {
    // The settings file: a carriage return at a line's end is dropped, a new key goes last in its
    // section, a new section right after the last line.
    kPlain,
    // Desktop files: lines are kept exactly, a new key goes after the section's last entry (before
    // its blank lines), a blank line comes before a new section, a key set again loses its later
    // duplicates, and the text ends at its last line that is not blank.
    kDesktop,
  };

  // The lines of `text` (split at line feeds).
  IniLines(std::string_view text, Style style);

  // The text: every line followed by a line feed.
  std::string Text() const;
  const std::vector<std::string>& lines() const { return lines_; }

  // The key of an entry line ("key=value"); nothing for headings, comments and other lines.
  static std::optional<std::string> KeyOf(std::string_view line);
  // The value of an entry line, without the blanks around it.
  static std::string ValueOf(std::string_view line);

  // The value of `key`: its first entry in the sections named `section`; nothing without one.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The values of every entry of `key` in the first section named `section`, in order.
  std::vector<std::string> Values(std::string_view section, std::string_view key) const;
  // Makes the first entry of `key` in `section` "key=value", adding the entry (and the section)
  // where the style says when there is none.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Hands each entry of `key` in `section` to `edit`: a value it changes makes the line
  // "key=value", and false takes the line out. Lines whose value stays as it was stay as they
  // were. True when any line changed.
  bool EditEntries(std::string_view section, std::string_view key, const std::function<bool(std::string&)>& edit);
  // Takes out `section`'s heading when nothing but blank lines is left below it; true when it did.
  bool RemoveSectionIfEmpty(std::string_view section);

 private:
  struct Range {
    size_t heading;  // index of the "[...]" line
    size_t end;      // one past the section's last line
  };
  std::optional<Range> FindSection(std::string_view section) const;

  Style style_;
  std::vector<std::string> lines_;
};

}  // namespace vantorel
