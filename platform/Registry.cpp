/*
 * Keeps a registry-like tree of keys in a text file, one section a key, with default values only.
 * Each operation reads the whole file into a StoreText, works on that copy and, when it changes
 * something, writes the whole file back; nothing parsed is kept between calls. Keys compare
 * without regard to ASCII case, but a section keeps the spelling it was first written with. The
 * changing operations check their input before they read, and return a failure that names the key
 * and the place.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/FileOperation.h"
#include "platform/FileText.h"
#include "platform/ProgramPath.h"
#include "platform/Utf8Path.h"

namespace vantorel {

Result<> ClassesRegistry::SetNamedValue(const std::string& key, const std::string& name, const std::string&) {
  return Result<>::Failure("Failed to set data for '" + name + "' of " + Location() + "\\" + key +
                           ": only the default value is kept here");
}

namespace {

constexpr const char* kStoreHeading =
    "; Vantorel's file-type entries, as they stand under HKEY_CLASSES_ROOT on Windows.\n"
    "; One section a key; @ is the key's default value.\n";

// Folds A to Z by hand, so the locale plays no part and the bytes of UTF-8 letters pass unchanged;
// those must match exactly.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return s;
}

bool SameKey(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// True when `key` is `tree` or lies beneath it.
bool InTree(const std::string& key, const std::string& tree) {
  // The added backslash makes the match end at a whole key name: beneath "a\b" lies "a\b\c" but
  // not "a\bc".
  const std::string k = Lower(key), t = Lower(tree) + "\\";
  return k + "\\" == t || k.compare(0, t.size(), t) == 0;
}

std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The value of a line `@="..."`; nothing when the line is not one.
std::optional<std::string> DefaultValueOf(const std::string& line) {
  // Four characters is the shortest form, @="" with an empty value; in a line of three, one quote
  // would have to both open and close.
  if (line.size() < 4 || line.compare(0, 3, "@=\"") != 0 || line.back() != '"') return std::nullopt;
  std::string value;
  for (size_t i = 3; i + 1 < line.size(); ++i) {
    // Undoes Quoted by taking the character after a backslash as it is: @="a\"b" gives a"b. The
    // bound keeps the closing quote out of the value when a lone backslash stands before it.
    if (line[i] == '\\' && i + 2 < line.size()) ++i;
    value += line[i];
  }
  return value;
}

struct Section {
  std::string key;
  // Lines that are not understood are held here too, so they survive a rewrite.
  std::vector<std::string> lines;  // the section's lines below its heading, blank ones dropped
};

struct StoreText {
  std::vector<std::string> preamble;  // comments above the first section
  std::vector<Section> sections;
};

// Reads the store; a missing file is an empty store.
std::optional<StoreText> ReadStore(const std::filesystem::path& file) {
  const Result<std::string> text = ReadFileText(file, {.missingReadsEmpty = true});
  // Failures other than a missing file must not look like an empty store, or the next write would
  // replace entries that could not be read.
  if (!text.ok()) return std::nullopt;
  StoreText store;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the outermost brackets are stripped, so a key that itself contains brackets reads back
    // whole.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      store.sections.push_back({line.substr(1, line.size() - 2), {}});
    } else if (line.find_first_not_of(" \t") == std::string::npos) {
      continue;
    } else if (store.sections.empty()) {
      store.preamble.push_back(line);
    } else {
      store.sections.back().lines.push_back(line);
    }
  }
  return store;
}

// Writes the store whole, or removes the file when no key is left.
Result<> WriteStore(const std::filesystem::path& file, const StoreText& store) {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so this also succeeds when there was none.
  if (store.sections.empty()) {
    std::filesystem::remove(file, ec);
    if (ec) return Result<>::Failure("cannot remove " + PathToUtf8(file));
    return Result<>::Success();
  }
  std::ostringstream text;
  // The standard heading is written only when there is no preamble; on the next read it comes back
  // as the preamble, so it is not added twice.
  if (store.preamble.empty()) {
    text << kStoreHeading;
  } else {
    for (const auto& line : store.preamble) text << line << '\n';
  }
  for (const auto& section : store.sections) {
    text << "\n[" << section.key << "]\n";
    for (const auto& line : section.lines) text << line << '\n';
  }
  const auto folder = file.parent_path();
  std::filesystem::create_directories(folder, ec);
  // What counts is that the folder is there now, not whether the call above created it.
  if (!std::filesystem::is_directory(folder, ec)) {
    return Result<>::Failure("cannot create the folder " + PathToUtf8(folder));
  }
  const std::string bytes = text.str();
  if (!WriteFileReplacing(file, bytes.data(), bytes.size()))
    return Result<>::Failure("cannot write " + PathToUtf8(file));
  return Result<>::Success();
}

}  // namespace

bool IsValidKeyPath(const std::string& key) {
  // These tests leave no empty name between backslashes, so the walk over parent keys in
  // SetDefaultValue never makes a section for one.
  if (key.empty() || key.front() == '\\' || key.back() == '\\') return false;
  if (key.find("\\\\") != std::string::npos) return false;
  // Key names hold printable characters only.
  return std::none_of(key.begin(), key.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

Result<> RegistryFileStore::SetDefaultValue(const std::string& key, const std::string& value) {
  const std::string failed = "Failed to write key " + key + " to " + Location() + ": ";
  if (!IsValidKeyPath(key)) return Result<>::Failure(failed + "not a key name");
  if (file_.empty()) return Result<>::Failure(failed + "no home folder is known (HOME is not set)");
  // The length 3 is needed: without it the string would end before its zero byte, and that byte
  // would not be searched for. A line break in the value would split its line in the store.
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return Result<>::Failure(failed + "the value holds a line break");
  }
  auto store = ReadStore(file_);
  if (!store) return Result<>::Failure(failed + "cannot read the file");

  // The key and every key above it exist afterwards, as the registry creates them.
  Section* target = nullptr;
  // For "a\b\c" the passes handle "a", "a\b" and then the whole key, when no backslash is left.
  // The break must come before the loop's step, as npos + 1 wraps to 0 and would start over.
  for (size_t end = key.find('\\');; end = key.find('\\', end + 1)) {
    const std::string path = key.substr(0, end);
    auto it = std::find_if(store->sections.begin(), store->sections.end(),
                           [&](const Section& s) { return SameKey(s.key, path); });
    if (it == store->sections.end()) {
      store->sections.push_back({path, {}});
      it = store->sections.end() - 1;
    }
    // Taken anew on each pass because push_back may move the sections; nothing is added after the
    // last pass, so the pointer stays good below.
    target = &*it;
    if (end == std::string::npos) break;
  }
  auto& lines = target->lines;
  const std::string line = "@=" + Quoted(value);
  // Looks at the start of the line only, so a default value in a form DefaultValueOf cannot read
  // is replaced as well, not joined by a second one.
  auto current = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("@=", 0) == 0; });
  if (current == lines.end()) {
    lines.insert(lines.begin(), line);
  } else {
    *current = line;
  }
  if (Result<> written = WriteStore(file_, *store); !written) return Result<>::Failure(failed + written.reason());
  return Result<>::Success();
}

Result<> RegistryFileStore::DeleteTree(const std::string& key) {
  const std::string failed = "Failed to delete key " + key + " from " + Location() + ": ";
  if (!IsValidKeyPath(key)) return Result<>::Failure(failed + "not a key name");
  if (file_.empty()) return Result<>::Failure(failed + "no home folder is known (HOME is not set)");
  auto store = ReadStore(file_);
  if (!store) return Result<>::Failure(failed + "cannot read the file");
  const auto removed = std::remove_if(store->sections.begin(), store->sections.end(),
                                      [&](const Section& s) { return InTree(s.key, key); });
  // Deleting a key that is not there succeeds and leaves the file untouched. Parent keys stay even
  // when nothing is left beneath them.
  if (removed == store->sections.end()) return Result<>::Success();
  store->sections.erase(removed, store->sections.end());
  if (Result<> written = WriteStore(file_, *store); !written) return Result<>::Failure(failed + written.reason());
  return Result<>::Success();
}

std::optional<std::string> RegistryFileStore::ReadDefaultValue(const std::string& key) {
  const auto store = ReadStore(file_);
  if (!store) return std::nullopt;
  for (const auto& section : store->sections) {
    // The search goes on past a matching section without a readable default, so a key listed twice
    // gives the first value found.
    if (!SameKey(section.key, key)) continue;
    for (const auto& line : section.lines) {
      if (auto value = DefaultValueOf(line)) return value;
    }
  }
  return std::nullopt;
}

std::string RegistryFileStore::Location() const { return file_.empty() ? "the registry store" : PathToUtf8(file_); }

std::filesystem::path DefaultRegistryFile() {
  const auto base = XdgFolder("XDG_DATA_HOME", ".local/share");
  // An empty base stays empty instead of turning into a path relative to the current folder;
  // SetDefaultValue and DeleteTree refuse an empty path.
  return base.empty() ? base : base / "vantorel" / "classes.reg";
}

#ifndef _WIN32
std::unique_ptr<ClassesRegistry> OpenClassesRoot() {
  return std::make_unique<RegistryFileStore>(DefaultRegistryFile());
}

void NotifyAssociationsChanged() {}
#endif

}  // namespace vantorel
