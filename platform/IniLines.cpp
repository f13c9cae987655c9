/*
 * Holds the text as a plain list of lines and scans it afresh on each call, so no index has to be
 * kept in step with edits. Two free functions decide what counts as blank and what counts as a
 * heading; KeyOf and ValueOf build on them to split entries. Values and the editing methods first
 * ask FindSection for a span of lines, while Get walks the whole list itself. Positions in such a
 * span hold only until a line is added or erased, so the editing loops adjust them as they go.
 */
#include "platform/IniLines.h"

#include <algorithm>

namespace vantorel {

std::string TrimIniText(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r") - first + 1));
}

bool IsIniHeading(std::string_view line, std::string* name) {
  const std::string t = TrimIniText(line);
  // The length test keeps a lone "[" or "]" from passing; "[]" is a heading with an empty name.
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  if (name != nullptr) *name = t.substr(1, t.size() - 2);
  return true;
}

IniLines::IniLines(std::string_view text, Style style) : style_(style) {
  // Text that ends in a line feed gives no extra empty line: "a\n\nb\n" and "a\n\nb" both become
  // "a", "", "b".
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    if (style_ == Style::kPlain && !line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

std::string IniLines::Text() const {
  size_t count = lines_.size();
  if (style_ == Style::kDesktop) {
    while (count > 0 && TrimIniText(lines_[count - 1]).empty()) --count;
  }
  std::string text;
  for (size_t i = 0; i < count; ++i) text += lines_[i] + "\n";
  return text;
}

std::optional<std::string> IniLines::KeyOf(std::string_view line) {
  const std::string t = TrimIniText(line);
  if (t.empty() || t.front() == '#' || IsIniHeading(t)) return std::nullopt;
  // The first '=' splits the entry, here and in ValueOf: "a = b=c" has key "a" and value "b=c".
  // "=x" has an empty key, which is not the same as having none.
  const auto eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return TrimIniText(std::string_view(t).substr(0, eq));
}

std::string IniLines::ValueOf(std::string_view line) {
  const auto eq = line.find('=');
  return eq == std::string_view::npos ? std::string() : TrimIniText(line.substr(eq + 1));
}

std::optional<IniLines::Range> IniLines::FindSection(std::string_view section) const {
  std::string name;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!IsIniHeading(lines_[i], &name) || name != section) continue;
    size_t end = i + 1;
    while (end < lines_.size() && !IsIniHeading(lines_[end])) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<std::string> IniLines::Get(std::string_view section, std::string_view key) const {
  std::string current;
  bool inSection = false;
  for (const auto& line : lines_) {
    if (IsIniHeading(line, &current)) {
      // Set anew at each heading, so a later section of the same name is searched too when the
      // first lacks the key.
      inSection = current == section;
    } else if (inSection && KeyOf(line) == key) {
      return ValueOf(line);
    }
  }
  return std::nullopt;
}

std::vector<std::string> IniLines::Values(std::string_view section, std::string_view key) const {
  std::vector<std::string> values;
  if (const auto range = FindSection(section)) {
    for (size_t i = range->heading + 1; i < range->end; ++i) {
      if (KeyOf(lines_[i]) == key) values.push_back(ValueOf(lines_[i]));
    }
  }
  return values;
}

void IniLines::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string line = std::string(key) + "=" + std::string(value);
  auto range = FindSection(section);
  if (!range) {
    if (style_ == Style::kDesktop && !lines_.empty() && !TrimIniText(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(line);
    return;
  }
  bool done = false;
  // No step in the loop head: erasing moves the next line into position i, which must be looked at
  // before going on.
  for (size_t i = range->heading + 1; i < range->end;) {
    if (KeyOf(lines_[i]) != key) {
      ++i;
    } else if (!done) {
      lines_[i++] = line;
      done = true;
      // Later duplicates may stay, since Get stops at the first entry.
      if (style_ == Style::kPlain) return;
    } else {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      --range->end;
    }
  }
  if (done) return;
  // With "[a]", "k=1", "", "[b]" the span of "a" ends at 3. The desktop style steps back to 2,
  // right below "k=1"; the plain style inserts at 3, right above "[b]".
  size_t at = range->end;
  if (style_ == Style::kDesktop) {
    while (at > range->heading + 1 && TrimIniText(lines_[at - 1]).empty()) --at;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
}

bool IniLines::EditEntries(std::string_view section, std::string_view key,
                           const std::function<bool(std::string&)>& edit) {
  auto range = FindSection(section);
  if (!range) return false;
  bool changed = false;
  for (size_t i = range->heading + 1; i < range->end;) {
    if (KeyOf(lines_[i]) != key) {
      ++i;
      continue;
    }
    const std::string before = ValueOf(lines_[i]);
    std::string value = before;
    if (!edit(value)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      --range->end;
      changed = true;
      continue;
    }
    // Compares trimmed values, so "k = v" keeps its spacing when the edit leaves "v" alone.
    if (value != before) {
      lines_[i] = std::string(key) + "=" + value;
      changed = true;
    }
    ++i;
  }
  return changed;
}

bool IniLines::RemoveSectionIfEmpty(std::string_view section) {
  const auto range = FindSection(section);
  if (!range) return false;
  const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(range->heading);
  const auto last = lines_.begin() + static_cast<std::ptrdiff_t>(range->end);
  // A comment counts as content and keeps the section.
  if (!std::all_of(first + 1, last, [](const std::string& l) { return TrimIniText(l).empty(); })) return false;
  lines_.erase(first, last);
  return true;
}

}  // namespace vantorel
