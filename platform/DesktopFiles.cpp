/*
 * Builds the names and texts of a desktop file type and edits mimeapps.list, working on strings
 * only, without touching a file. DesktopNamesFor comes first: it limits the characters of an
 * extension, and the text builders rely on that when they insert the names unescaped. The list
 * editors parse the text into IniLines, change the entries of one type and give the whole text
 * back. Where nothing needs changing, the two removal editors return their input itself, so a
 * caller can compare the texts to decide whether to write.
 */
#include "platform/DesktopFiles.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/IniLines.h"

namespace vantorel {

namespace {

constexpr const char* kDefaultSection = "Default Applications";
constexpr const char* kAddedSection = "Added Associations";
constexpr const char* kRemovedSection = "Removed Associations";

// A single pass over the input, so the '&' of an inserted entity is not escaped again: "A<B & C"
// becomes "A&lt;B &amp; C".
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A Desktop Entry string value: backslash, tab, line feed and carriage return escaped.
std::string DesktopStringValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// ---- mimeapps.list: lines kept as they are, edited only where they name our type.

std::vector<std::string> ListOf(const std::string& value) {
  std::vector<std::string> items;
  std::istringstream in(value);
  for (std::string item; std::getline(in, item, ';');) {
    // Blank items are dropped, so "a; ;b;" gives a and b, and a value without the closing ';'
    // gives the same items as one with it.
    if (!TrimIniText(item).empty()) items.push_back(TrimIniText(item));
  }
  return items;
}

std::string ListValue(const std::vector<std::string>& items) {
  std::string value;
  for (const auto& item : items) value += item + ";";
  return value;
}

// Takes `id` out of the lists of `key` in `section`; a list left empty loses its line, and
// when `dropEmptySection`, a section left without entries loses its heading. True when
// anything changed.
bool RemoveFromList(IniLines& lines, const std::string& section, const std::string& key, const std::string& id,
                    bool dropEmptySection) {
  const bool changed = lines.EditEntries(section, key, [&](std::string& value) {
    auto items = ListOf(value);
    const auto kept = std::remove(items.begin(), items.end(), id);
    // The callback's true keeps the line and false drops it. Leaving early keeps a value without
    // our id as written; going through ListValue would turn "a;b" into "a;b;".
    if (kept == items.end()) return true;
    items.erase(kept, items.end());
    value = ListValue(items);
    return !items.empty();
  });
  if (changed && dropEmptySection) lines.RemoveSectionIfEmpty(section);
  return changed;
}

}  // namespace

std::optional<DesktopNames> DesktopNamesFor(const std::string& extension) {
  // Only one leading dot is taken off: ".VTL" becomes "vtl" below, while "." leaves nothing and
  // "..vtl" fails on its second dot.
  std::string name = extension.rfind('.', 0) == 0 ? extension.substr(1) : extension;
  if (name.empty()) return std::nullopt;
  for (char& c : name) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    // These characters exclude '/', ';', '&' and quotes, so the name can go into file names, lists
    // and XML as it is. The ranges are spelled out to stay independent of the locale.
    if (!lower && !upper && !digit && c != '-' && c != '_' && c != '+') return std::nullopt;
    if (upper) c = static_cast<char>(c - 'A' + 'a');
  }
  return DesktopNames{"application/x-vantorel-" + name, "vantorel-" + name + ".desktop", "vantorel-" + name + ".xml",
                      "*." + name};
}

// Two layers of escaping apply in order: first the quoting of the Exec argument, then that of a
// desktop entry string, which doubles the backslashes of the first. The path /opt/a$b becomes
// "/opt/a\$b" in quotes and is written as "/opt/a\\$b" %f.
std::string DesktopExecValue(const std::string& program) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = program.empty() || program.find_first_of(kReserved) != std::string::npos;
  std::string argument = quote ? "\"" : "";
  for (char c : program) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    // A '%' starts a field code in Exec, so a literal one is doubled, quoted or not. The %f is
    // added after both layers and stays a field code.
    if (c == '%') argument += '%';
    argument += c;
  }
  if (quote) argument += '"';
  return DesktopStringValue(argument) + " %f";
}

std::string WithDefaultApplication(const std::string& text, const std::string& mimeType, const std::string& desktopId) {
  IniLines lines(text, IniLines::Style::kDesktop);
  // This replaces the whole value, including a list of several defaults, so a caller that wants
  // the old default must read it from the text beforehand.
  lines.Set(kDefaultSection, mimeType, desktopId);
  // Our id goes first and the other programs follow in their order, without repeats. With ours
  // added to "a;b;a;" the value becomes ours;a;b;.
  std::vector<std::string> added{desktopId};
  for (const auto& value : lines.Values(kAddedSection, mimeType)) {
    for (const auto& item : ListOf(value)) {
      if (std::find(added.begin(), added.end(), item) == added.end()) added.push_back(item);
    }
  }
  lines.Set(kAddedSection, mimeType, ListValue(added));
  // An earlier removal entry for our id would contradict the new association. The section's
  // heading stays even if this empties it.
  RemoveFromList(lines, kRemovedSection, mimeType, desktopId, false);
  return lines.Text();
}

std::string WithoutDefaultApplication(const std::string& text, const std::string& mimeType,
                                      const std::string& desktopId, const std::string& earlierDefault) {
  IniLines lines(text, IniLines::Style::kDesktop);
  bool changed = false;
  if (earlierDefault.empty()) {
    changed = RemoveFromList(lines, kDefaultSection, mimeType, desktopId, true);
  } else {
    changed = lines.EditEntries(kDefaultSection, mimeType, [&](std::string& value) {
      const auto items = ListOf(value);
      // Our id is gone from the defaults when the user has picked another program; that choice is
      // kept and the earlier default is not put back.
      if (std::find(items.begin(), items.end(), desktopId) == items.end()) return true;
      if (items.size() == 1) {
        // The earlier value goes back exactly as remembered, without a ';' added to it.
        value = earlierDefault;
        return true;
      }
      std::vector<std::string> edited;
      const auto add = [&](const std::string& item) {
        if (std::find(edited.begin(), edited.end(), item) == edited.end()) edited.push_back(item);
      };
      for (const auto& item : items) {
        if (item != desktopId) {
          add(item);
          continue;
        }
        // The earlier defaults take our place in the order, and add skips repeats: "x;ours;y" with
        // the earlier default "y;z" becomes "x;y;z;".
        for (const auto& earlier : ListOf(earlierDefault)) add(earlier);
      }
      value = ListValue(edited);
      return true;
    });
  }
  // The call stands before the || so that it runs even when changed is already true; the other way
  // round our id would stay among the added associations.
  changed = RemoveFromList(lines, kAddedSection, mimeType, desktopId, true) || changed;
  return changed ? lines.Text() : text;
}

std::string DefaultApplicationOf(const std::string& text, const std::string& mimeType) {
  const IniLines lines(text, IniLines::Style::kDesktop);
  // The value comes back unsplit, since it may name several programs; callers split it with
  // ListItemsOf.
  return lines.Get(kDefaultSection, mimeType).value_or("");
}

std::vector<std::string> ListItemsOf(const std::string& value) { return ListOf(value); }

std::string WithRemovedAssociation(const std::string& text, const std::string& mimeType, const std::string& desktopId) {
  IniLines lines(text, IniLines::Style::kDesktop);
  const auto values = lines.Values(kRemovedSection, mimeType);
  std::vector<std::string> removed = values.empty() ? std::vector<std::string>{} : ListOf(values.front());
  // An id already listed gives the text back untouched, so repeated removals do not pile up
  // entries.
  if (std::find(removed.begin(), removed.end(), desktopId) != removed.end()) return text;
  removed.push_back(desktopId);
  lines.Set(kRemovedSection, mimeType, ListValue(removed));
  return lines.Text();
}

// Only the description is free text and needs escaping. The glob is lower case, and
// case-sensitive="false" lets "*.vtl" match names ending in .VTL too.
std::string MimePackageText(const DesktopNames& names, const std::string& description) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!-- Written by Vantorel when it was associated with the file type; removed with the association. -->\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" +
         names.mimeType +
         "\">\n"
         "    <comment>" +
         XmlEscaped(description) +
         "</comment>\n"
         "    <icon name=\"vantorel\"/>\n"
         "    <glob pattern=\"" +
         names.glob +
         "\" case-sensitive=\"false\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

// NoDisplay keeps the entry out of the menus while it can still open files. The earlier default's
// line comes last, still under [Desktop Entry] where RememberedDefault looks for it, and is left
// out when there is none.
std::string DesktopEntryText(const DesktopNames& names, const std::string& program, const std::string& earlierDefault) {
  return "# Written by Vantorel when it was associated with the file type; removed with the association.\n"
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vantorel\n"
         "Exec=" +
         DesktopExecValue(program) +
         "\n"
         "Icon=vantorel\n"
         "MimeType=" +
         names.mimeType +
         ";\n"
         "NoDisplay=true\n"
         "Terminal=false\n" +
         (earlierDefault.empty() ? std::string() : std::string(kEarlierDefaultKey) + "=" + earlierDefault + "\n");
}

}  // namespace vantorel
