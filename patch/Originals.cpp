#include "patch/Originals.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/FileMeta.h"
#include "platform/GameFiles.h"
#include "platform/Leftovers.h"
#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantorel {

namespace {

// The game files a patch writes, in the order restore goes through them.
constexpr const char* kSlots[] = {kGp2ExeName, kSvgaPicture, kSvgaBackup, kVgaPicture, kVgaBackup};
constexpr const char* kFormatLine = "vantorel-originals 1";
constexpr const char* kTempMark = ".vantorel-part-";
constexpr size_t kMaxRecordSize = 1 << 20;

std::string Quoted(const std::filesystem::path& path) { return "\"" + PathToUtf8(path) + "\""; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::filesystem::path WithSuffix(std::filesystem::path path, const std::string& suffix) {
  path += PathFromUtf8(suffix);
  return path;
}

// A temporary name beside `target` that names this process, for RemoveLeftovers.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return WithSuffix(target, kTempMark + std::to_string(CurrentProcessId()) + "-" + std::to_string(rng() % 1000000000));
}

// The record name of `file` inside `folder` ("GP2.EXE", "BITMAPS/cpithi.bak") when it is one of
// the game files a patch writes; empty otherwise. `slot` gets which one.
std::string NameInFolder(const std::filesystem::path& folder, const std::filesystem::path& file, int* slot) {
  auto relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") {
    std::error_code ec;
    relative =
        std::filesystem::weakly_canonical(file, ec).lexically_relative(std::filesystem::weakly_canonical(folder, ec));
  }
  const std::u8string generic = relative.generic_u8string();
  const std::string name(generic.begin(), generic.end());
  for (int i = 0; i < static_cast<int>(std::size(kSlots)); ++i) {
    if (SameIgnoringCase(name, kSlots[i])) {
      *slot = i;
      return name;
    }
  }
  return {};
}

// ---- The record.

struct History {
  int generation = 0;
  std::string name;
  bool present = false;
  uint64_t size = 0;
  std::string sha256;
};

struct Entry {
  std::string slot;  // as in kSlots
  std::string name;  // as found
  enum class Original { kNone, kAbsent, kPresent } original = Original::kNone;
  FileFacts facts;
  std::string sha256;
  std::string kept;        // link, rename, copy or earlier
  std::string left = "-";  // a SHA-256, "absent" or "-"
  std::vector<History> history;

  std::string OriginalState() const { return original == Original::kPresent ? sha256 : "absent"; }
};

struct Record {
  std::filesystem::path file;  // where it is (or goes)
  std::vector<Entry> entries;

  Entry* Find(const std::string& slot) {
    for (auto& e : entries) {
      if (e.slot == slot) return &e;
    }
    return nullptr;
  }
};

bool IsHex64(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

template <typename Number>
bool ParseNumber(const std::string& text, Number* value, int base = 10) {
  if (text.empty() || text.size() > 20) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t end = std::min(text.find(' ', begin), text.size());
    words.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return words;
}

// Reads the record's text strictly, line by line; a failure says "line N: ..." for anything else.
class RecordParser {
 public:
  explicit RecordParser(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size()) {
      const size_t end = text.find('\n', begin);
      if (end == std::string::npos) {
        unterminated_ = true;
        lines_.push_back(text.substr(begin));
        break;
      }
      lines_.push_back(text.substr(begin, end - begin));
      begin = end + 1;
    }
  }

  Result<> Parse(Record* record) {
    if (lines_.empty() || lines_[0] != kFormatLine) return Fail(1, std::string("not \"") + kFormatLine + "\"");
    if (unterminated_) return Fail(static_cast<int>(lines_.size()), "the last line does not end");
    at_ = 1;
    SkipComments();
    while (at_ < lines_.size()) {
      Entry entry;
      if (Result<> r = ParseEntry(&entry); !r) return r;
      for (const auto& e : record->entries) {
        if (e.slot == entry.slot) return Fail(entryLine_, "\"" + entry.slot + "\" named a second time");
      }
      record->entries.push_back(entry);
      SkipComments();
    }
    return Result<>::Success();
  }

 private:
  void SkipComments() {
    while (at_ < lines_.size() && !lines_[at_].empty() && lines_[at_][0] == '#') ++at_;
  }

  static Result<> Fail(int line, const std::string& text) {
    return Result<>::Failure("line " + std::to_string(line) + ": " + text);
  }

  // The value of the next line, which must have `key`.
  Result<> Next(const std::string& key, std::string* value) {
    SkipComments();
    if (at_ >= lines_.size()) return Fail(static_cast<int>(at_ + 1), "ends before \"" + key + "\"");
    const std::string& line = lines_[at_];
    line_ = static_cast<int>(++at_);
    if (line.compare(0, key.size() + 1, key + " ") != 0) return Fail(line_, "expected \"" + key + "\"");
    *value = line.substr(key.size() + 1);
    return Result<>::Success();
  }

  Result<> Bad(const std::string& what) { return Fail(line_, "not " + what); }

  Result<> ParseName(const std::string& slot, const std::string& text, std::string* name) {
    if (!SameIgnoringCase(text, slot)) return Bad("a name of " + slot);
    *name = text;
    return Result<>::Success();
  }

  Result<> ParseEntry(Entry* e) {
    std::string value;
    if (Result<> r = Next("file", &value); !r) return r;
    entryLine_ = line_;
    if (std::find_if(std::begin(kSlots), std::end(kSlots), [&](const char* s) { return value == s; }) ==
        std::end(kSlots)) {
      return Bad("one of the game files a patch writes");
    }
    e->slot = value;
    if (Result<> r = Next("name", &value); !r) return r;
    if (Result<> r = ParseName(e->slot, value, &e->name); !r) return r;
    if (Result<> r = Next("original", &value); !r) return r;
    if (value == "none") {
      e->original = Entry::Original::kNone;
    } else if (value == "absent") {
      e->original = Entry::Original::kAbsent;
    } else if (value == "present") {
      e->original = Entry::Original::kPresent;
    } else {
      return Bad("present, absent or none");
    }
    if (e->original == Entry::Original::kPresent) {
      FileFacts& f = e->facts;
      if (Result<> r = Next("size", &value); !r) return r;
      if (!ParseNumber(value, &f.size)) return Bad("a size");
      if (Result<> r = Next("sha256", &value); !r) return r;
      if (!IsHex64(value)) return Bad("a SHA-256 (64 lower-case hexadecimal digits)");
      e->sha256 = value;
      if (Result<> r = Next("mode", &value); !r) return r;
      if (value.size() < 2 || value[0] != '0' || value.find_first_not_of("01234567") != std::string::npos ||
          !ParseNumber(value, &f.mode, 8) || f.mode > 07777) {
        return Bad("a mode (octal, from 0 to 07777)");
      }
      if (Result<> r = Next("owner", &value); !r) return r;
      if (value == "-") {
        f.hasOwner = false;
      } else {
        const auto ids = Words(value);
        if (ids.size() != 2 || !ParseNumber(ids[0], &f.uid) || !ParseNumber(ids[1], &f.gid)) {
          return Bad("an owner (user and group numbers, or -)");
        }
        f.hasOwner = true;
      }
      if (Result<> r = Next("mtime", &value); !r) return r;
      const size_t dot = value.find('.');
      const bool negative = !value.empty() && value[0] == '-';
      uint64_t seconds = 0;
      if (dot == std::string::npos || value.size() - dot - 1 != 9 ||
          !ParseNumber(value.substr(negative ? 1 : 0, dot - (negative ? 1 : 0)), &seconds) ||
          seconds > (uint64_t{1} << 62) || !ParseNumber(value.substr(dot + 1), &f.mtimeNanoseconds)) {
        return Bad("a time (seconds.nanoseconds)");
      }
      f.mtimeSeconds = negative ? -static_cast<int64_t>(seconds) : static_cast<int64_t>(seconds);
      if (Result<> r = Next("kept", &value); !r) return r;
      if (value != "link" && value != "rename" && value != "copy" && value != "earlier") {
        return Bad("link, rename, copy or earlier");
      }
      e->kept = value;
    }
    if (Result<> r = Next("left", &value); !r) return r;
    if (value != "-" && value != "absent" && !IsHex64(value)) return Bad("a SHA-256, absent or -");
    e->left = value;
    for (;;) {
      SkipComments();
      if (at_ < lines_.size() && lines_[at_] == "end") {
        line_ = static_cast<int>(++at_);
        return Result<>::Success();
      }
      if (Result<> r = Next("history", &value); !r) return r;
      const auto words = Words(value);
      History h;
      if (words.size() < 3 || !ParseNumber(words[0], &h.generation) || h.generation <= 0 ||
          (!e->history.empty() && h.generation <= e->history.back().generation)) {
        return Bad("a generation after the one before");
      }
      if (Result<> r = ParseName(e->slot, words[1], &h.name); !r) return r;
      if (words[2] == "present" && words.size() == 5 && ParseNumber(words[3], &h.size) && IsHex64(words[4])) {
        h.present = true;
        h.sha256 = words[4];
      } else if (words[2] != "absent" || words.size() != 3) {
        return Bad("\"present SIZE SHA256\" or \"absent\"");
      }
      e->history.push_back(h);
    }
  }

  std::vector<std::string> lines_;
  bool unterminated_ = false;
  size_t at_ = 0;
  int line_ = 0;
  int entryLine_ = 0;
};

std::string RecordText(const Record& record) {
  std::ostringstream out;
  out << kFormatLine << "\n"
      << "# The game's files as they were before Vantorel first patched them, kept beside them as\n"
      << "# NAME.before-vantorel. Written by Vantorel: do not edit; restore with vantorel-cli restore\n"
      << "# or the window's GP2 menu.\n";
  for (const Entry& e : record.entries) {
    out << "file " << e.slot << "\nname " << e.name << "\noriginal ";
    if (e.original == Entry::Original::kPresent) {
      const FileFacts& f = e.facts;
      char mode[16], nanos[16];
      std::snprintf(mode, sizeof mode, "0%o", static_cast<unsigned>(f.mode));
      std::snprintf(nanos, sizeof nanos, "%09u", static_cast<unsigned>(f.mtimeNanoseconds));
      out << "present\nsize " << f.size << "\nsha256 " << e.sha256 << "\nmode " << mode << "\nowner ";
      if (f.hasOwner) {
        out << f.uid << " " << f.gid;
      } else {
        out << "-";
      }
      out << "\nmtime " << f.mtimeSeconds << "." << nanos << "\nkept " << e.kept << "\n";
    } else {
      out << (e.original == Entry::Original::kAbsent ? "absent" : "none") << "\n";
    }
    out << "left " << e.left << "\n";
    for (const History& h : e.history) {
      out << "history " << h.generation << " " << h.name;
      if (h.present) {
        out << " present " << h.size << " " << h.sha256 << "\n";
      } else {
        out << " absent\n";
      }
    }
    out << "end\n";
  }
  return out.str();
}

// Reads the folder's record; a folder without one has an empty record. Fails, with the reason,
// for a record that cannot be read or is damaged.
Result<> ReadRecord(const std::filesystem::path& folder, Record* record) {
  record->file = FindGameFile(folder, kOriginalsRecordName);
  record->entries.clear();
  const NameKind kind = KindOfName(record->file);
  if (kind == NameKind::kMissing) return Result<>::Success();
  const std::string damaged = "the record of the kept originals " + Quoted(record->file);
  if (kind != NameKind::kRegular) {
    return Result<>::Failure(damaged + " is " + KindText(kind) + ", not a file");
  }
  std::ifstream in(record->file, std::ios::binary);
  std::string text;
  if (in) {
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (!in && !in.eof()) {
    return Result<>::Failure("cannot read " + damaged);
  }
  if (text.size() > kMaxRecordSize) {
    return Result<>::Failure(damaged + " is damaged: too long");
  }
  if (Result<> parsed = RecordParser(text).Parse(record); !parsed) {
    return Result<>::Failure(damaged + " is damaged (" + parsed.reason() + ")");
  }
  return Result<>::Success();
}

// Writes the record whole, or removes it when it holds nothing.
Result<> WriteRecord(Record& record) {
  std::error_code ec;
  const auto folder = record.file.parent_path();
  record.entries.erase(
      std::remove_if(record.entries.begin(), record.entries.end(),
                     [](const Entry& e) { return e.original == Entry::Original::kNone && e.history.empty(); }),
      record.entries.end());
  if (record.entries.empty()) {
    if (KindOfName(record.file) == NameKind::kMissing) return Result<>::Success();
    if (!std::filesystem::remove(record.file, ec) && ec) {
      return Result<>::Failure("cannot remove " + Quoted(record.file) + ": " + ec.message());
    }
  } else {
    const std::string text = RecordText(record);
    NewFile temp;
    if (Result<> created = temp.Create(TemporaryBeside(record.file)); !created) return created;
    if (Result<> wrote = temp.Write(text.data(), text.size()); !wrote) return wrote;
    const auto tempPath = temp.path();
    if (Result<> finished = temp.Finish(nullptr); !finished) return finished;
    if (Result<> renamed = RenameReplacing(tempPath, record.file); !renamed) {
      std::filesystem::remove(tempPath, ec);
      return renamed;
    }
  }
  return SyncFolder(folder);
}

// ---- The game files as they are now.

struct GameFile {
  bool present = false;
  FileContent content;
  std::filesystem::path real;  // the file itself (a link's target)

  std::string State() const { return present ? content.sha256 : "absent"; }
};

// The game file as it is now, or why it cannot be read or written.
Result<GameFile> Inspect(const std::filesystem::path& file) {
  GameFile g;
  g.real = file;
  const NameKind kind = KindOfName(file);
  if (kind == NameKind::kMissing) return g;
  if (kind == NameKind::kFolder || kind == NameKind::kOther) {
    return Result<GameFile>::Failure(Quoted(file) + " is " + KindText(kind) + ", not a file");
  }
  if (kind == NameKind::kLink) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) {
      return Result<GameFile>::Failure(Quoted(file) + " is a symbolic link to nothing");
    }
    if (!std::filesystem::is_regular_file(status)) {
      return Result<GameFile>::Failure(Quoted(file) + " is a symbolic link to something that is not a file");
    }
    g.real = std::filesystem::canonical(file, ec);
    if (ec) g.real = file;
  }
  Result<FileContent> content = ReadContent(file, true);
  if (!content) return Result<GameFile>::Failure(content.reason());
  g.content = std::move(content).value();
  g.present = true;
  return g;
}

std::string SizeText(uint64_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

// Whether the kept copy at `copy` is the one the entry recorded, and why not.
Result<> CheckCopy(const std::filesystem::path& copy, const Entry& e, const std::filesystem::path& file,
                   bool readContent) {
  const NameKind kind = KindOfName(copy);
  if (kind == NameKind::kMissing) {
    return Result<>::Failure("the copy of " + Quoted(file) + " kept before the first patch, " + Quoted(copy) +
                             ", is gone");
  }
  if (kind != NameKind::kRegular) {
    return Result<>::Failure(Quoted(copy) + " is " + KindText(kind) + ", not the copy of " + Quoted(file) +
                             " Vantorel kept");
  }
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(copy, ec);
  if (!ec && size != e.facts.size) {
    return Result<>::Failure(Quoted(copy) + " is " + SizeText(size) + " where the copy kept was " +
                             SizeText(e.facts.size) + ": it has been changed");
  }
  if (!readContent) return Result<>::Success();
  const Result<FileContent> content = ReadContent(copy, false);
  if (!content) return Result<>::Failure(content.reason());
  if (content->facts.size != e.facts.size || content->sha256 != e.sha256) {
    return Result<>::Failure(Quoted(copy) + " is not the copy of " + Quoted(file) +
                             " that was kept: its content has changed");
  }
  return Result<>::Success();
}

int NextGeneration(const Entry& e, const std::filesystem::path& copy) {
  int generation = e.history.empty() ? 1 : e.history.back().generation + 1;
  while (KindOfName(WithSuffix(copy, "." + std::to_string(generation))) != NameKind::kMissing) ++generation;
  return generation;
}

}  // namespace

std::filesystem::path OriginalOf(const std::filesystem::path& file) { return WithSuffix(file, kOriginalSuffix); }

// Windows renames without replacing as its first way; elsewhere a rename is the second.
#ifdef _WIN32
constexpr const char* kRenameNote = "";
#else
constexpr const char* kRenameNote = " (this disk makes no hard links)";
#endif

std::string KeepReport::Describe() const {
  std::string text;
  if (historyGeneration > 0) {
    text = PathToUtf8(file) +
           " is no longer what the last patch left (a new installation?): it is kept as the new "
           "original";
    text += historyCopy.empty() ? "" : ", the earlier one stays as " + PathToUtf8(historyCopy);
    text += ". ";
  }
  switch (kept) {
    case Kept::kAlready: break;
    case Kept::kCopy:
      text += "Kept " + PathToUtf8(file) + " as it was in " + PathToUtf8(copy) + ", checked, ";
      switch (placedBy) {
        case PlacedBy::kLink: text += "named by a hard link"; break;
        case PlacedBy::kRename: text += std::string("named by a rename") + kRenameNote; break;
        case PlacedBy::kCopy:
          text += "copied under its name (this disk makes no hard links, nor renames that keep a name that is taken)";
          break;
      }
      break;
    case Kept::kAbsent:
      text += "Noted that " + PathToUtf8(file) + " did not exist before the patch: restore removes it again";
      break;
    case Kept::kEarlier:
      text += "Took " + PathToUtf8(copy) + ", kept by an earlier release, as the original of " + PathToUtf8(file);
      break;
  }
  return text;
}

Result<KeepReport> KeepOriginal(const std::filesystem::path& gp2Folder, const std::filesystem::path& file) {
  KeepReport result;
  result.file = file;
  const std::string cannot = "cannot keep a copy of " + Quoted(file) + " as it was: ";
  int slotIndex = -1;
  const std::string name = NameInFolder(gp2Folder, file, &slotIndex);
  if (name.empty()) {
    return Result<KeepReport>::Failure(cannot + "it is not one of the game files in " + Quoted(gp2Folder));
  }
  const std::string slot = kSlots[slotIndex];
  RemoveLeftovers(gp2Folder);
  Record record;
  if (Result<> read = ReadRecord(gp2Folder, &record); !read) return Result<KeepReport>::Failure(read.reason());
  const Result<GameFile> inspected = Inspect(file);
  if (!inspected) return Result<KeepReport>::Failure(cannot + inspected.reason());
  const GameFile& now = *inspected;
  Entry* entry = record.Find(slot);
  bool rekeep = false;
  std::filesystem::path historyFrom;  // the earlier copy, renamed to result.historyCopy
  if (entry != nullptr && entry->original != Entry::Original::kNone) {
    const auto copy = FindGameFile(gp2Folder, entry->name + kOriginalSuffix);
    const std::string state = now.State();
    if (state == entry->left || state == entry->OriginalState()) {
      if (entry->original == Entry::Original::kPresent) {
        if (const Result<> checked = CheckCopy(copy, *entry, file, false); !checked) {
          const bool gone = KindOfName(copy) == NameKind::kMissing;
          if (!gone || state != entry->OriginalState()) {
            return Result<KeepReport>::Failure(cannot + checked.reason() +
                                               (gone ? "; if there is no other copy of it as it was, remove " +
                                                           Quoted(record.file) + " to keep it as it is now"
                                                     : "; move it away and patch again"));
          }
          rekeep = true;  // the copy is gone but the file is as it was: it is kept again
        }
      }
      if (!rekeep) {
        result.kept = KeepReport::Kept::kAlready;
        if (entry->original == Entry::Original::kPresent) result.copy = copy;
        return result;
      }
    } else {
      // Not what the last patch left: the user's file now, kept as the new original. The earlier
      // original becomes history.
      History h;
      h.generation = NextGeneration(*entry, copy);
      h.name = entry->name;
      if (entry->original == Entry::Original::kPresent) {
        h.present = true;
        h.size = entry->facts.size;
        h.sha256 = entry->sha256;
        const NameKind kind = KindOfName(copy);
        if (kind != NameKind::kRegular && kind != NameKind::kMissing) {
          return Result<KeepReport>::Failure(cannot + Quoted(copy) + " is " + KindText(kind) +
                                             ", not the copy Vantorel kept; move it away " + "and patch again");
        }
        if (kind == NameKind::kRegular) {
          const auto historyCopy = WithSuffix(copy, "." + std::to_string(h.generation));
          const Result<Placement> placed = PlaceIfFree(copy, historyCopy);
          if (!placed || placed->placing != Placing::kDone) {
            return Result<KeepReport>::Failure(cannot + "the earlier copy " + Quoted(copy) + " cannot be renamed to " +
                                               Quoted(historyCopy) +
                                               (placed.reason().empty() ? "" : ": " + placed.reason()));
          }
          historyFrom = copy;
          result.historyCopy = historyCopy;
        }
      }
      entry->history.push_back(h);
      entry->original = Entry::Original::kNone;
      entry->left = "-";
      result.historyGeneration = h.generation;
    }
  }
  if (entry == nullptr) {
    Entry fresh;
    fresh.slot = slot;
    record.entries.push_back(fresh);
    entry = &record.entries.back();
  }

  // Keep the file as it is now.
  const std::string oldName = entry->name;
  entry->name = name;
  const auto copy =
      rekeep ? FindGameFile(gp2Folder, oldName + kOriginalSuffix) : FindGameFile(gp2Folder, name + kOriginalSuffix);
  if (rekeep) entry->name = oldName;
  result.copy = copy;
  std::filesystem::path placed;  // a copy made by this call, removed again if the record fails
  const NameKind copyKind = KindOfName(copy);
  const auto undoHistory = [&] {
    // Best effort: the step that failed is what the caller hears of.
    if (!historyFrom.empty()) (void)PlaceIfFree(result.historyCopy, historyFrom);
  };
  if (copyKind == NameKind::kRegular && !rekeep) {
    // Kept by an earlier release, which wrote no record: taken as it is. A patch never changes
    // gp2.exe's size, so a copy of another size is not the whole file.
    const Result<FileContent> read = ReadContent(copy, false);
    if (!read) {
      undoHistory();
      return Result<KeepReport>::Failure(cannot + read.reason());
    }
    const FileContent& content = *read;
    if (slot == kGp2ExeName && now.present && content.facts.size != now.content.facts.size) {
      undoHistory();
      return Result<KeepReport>::Failure(cannot + Quoted(copy) + " is " + SizeText(content.facts.size) + " and " +
                                         Quoted(file) + " " + SizeText(now.content.facts.size) +
                                         ": it is not a whole copy; move it away and patch again");
    }
    entry->original = Entry::Original::kPresent;
    entry->facts = content.facts;
    if (now.present) {
      entry->facts.mode = now.content.facts.mode;
      entry->facts.hasOwner = now.content.facts.hasOwner;
      entry->facts.uid = now.content.facts.uid;
      entry->facts.gid = now.content.facts.gid;
    }
    entry->sha256 = content.sha256;
    entry->kept = "earlier";
    entry->left = now.State();
    result.kept = KeepReport::Kept::kEarlier;
  } else if (copyKind != NameKind::kMissing && !rekeep) {
    undoHistory();
    return Result<KeepReport>::Failure(cannot + Quoted(copy) + " is " + KindText(copyKind) +
                                       ", not a copy Vantorel kept; move it away " + "and patch again");
  } else if (!now.present) {
    entry->original = Entry::Original::kAbsent;
    result.kept = KeepReport::Kept::kAbsent;
    result.copy.clear();
  } else {
    const auto temp = TemporaryBeside(copy);
    const Result<FileContent> copied = CopyChecked(file, temp, nullptr, "");
    if (!copied) {
      undoHistory();
      return Result<KeepReport>::Failure(cannot + copied.reason());
    }
    const FileContent& content = *copied;
    // The copy as the file is: its mode, owner (where this process may give it) and times. Best
    // effort: a copy without them still holds the bytes.
    if (const Result<FileMeta> meta = ReadFileMeta(file)) (void)ApplyFileMeta(temp, *meta);
    const Result<Placement> placement = PlaceIfFree(temp, copy);
    std::error_code ec;
    if (!placement) {
      std::filesystem::remove(temp, ec);
      undoHistory();
      return Result<KeepReport>::Failure(cannot + placement.reason());
    }
    const PlacedBy how = placement->how;
    if (placement->placing == Placing::kTaken) {
      // Another keeper was first. Its copy is the original when it holds the same bytes.
      std::filesystem::remove(temp, ec);
      bool same = false;
      if (KindOfName(copy) == NameKind::kRegular) {
        const Result<FileContent> theirs = ReadContent(copy, false);
        same = theirs && theirs->sha256 == content.sha256;
      }
      if (!same) {
        undoHistory();
        return Result<KeepReport>::Failure(cannot + Quoted(copy) + " appeared while the copy was made");
      }
    } else {
      placed = copy;
    }
    if (Result<> synced = SyncFolder(copy.parent_path()); !synced) {
      if (!placed.empty()) std::filesystem::remove(placed, ec);
      undoHistory();
      return Result<KeepReport>::Failure(cannot + synced.reason());
    }
    entry->original = Entry::Original::kPresent;
    entry->facts = content.facts;
    entry->sha256 = content.sha256;
    entry->kept = how == PlacedBy::kLink ? "link" : how == PlacedBy::kRename ? "rename" : "copy";
    result.kept = KeepReport::Kept::kCopy;
    result.placedBy = how;
  }
  if (Result<> written = WriteRecord(record); !written) {
    std::error_code ec;
    if (!placed.empty()) std::filesystem::remove(placed, ec);
    undoHistory();
    return Result<KeepReport>::Failure(cannot + written.reason());
  }
  return result;
}

Result<> RecordPatched(const std::filesystem::path& gp2Folder, const std::filesystem::path& file) {
  int slotIndex = -1;
  if (NameInFolder(gp2Folder, file, &slotIndex).empty()) {
    return Result<>::Failure(Quoted(file) + " is not one of the game files in " + Quoted(gp2Folder));
  }
  Record record;
  if (Result<> read = ReadRecord(gp2Folder, &record); !read) return read;
  Entry* entry = record.Find(kSlots[slotIndex]);
  if (entry == nullptr || entry->original == Entry::Original::kNone) {
    return Result<>::Failure("no original of " + Quoted(file) + " was kept before the patch wrote it");
  }
  const Result<GameFile> inspected = Inspect(file);
  if (!inspected) {
    return Result<>::Failure("cannot record what the patch left in " + Quoted(file) + ": " + inspected.reason());
  }
  const GameFile& now = *inspected;
  if (entry->left == now.State()) return Result<>::Success();
  entry->left = now.State();
  if (Result<> written = WriteRecord(record); !written) {
    return Result<>::Failure("cannot record what the patch left in " + Quoted(file) + ": " + written.reason());
  }
  return Result<>::Success();
}

bool HasOriginals(const std::filesystem::path& gp2Folder) {
  Record record;
  if (!ReadRecord(gp2Folder, &record).ok()) return true;  // damaged: restore says why
  for (const char* slot : kSlots) {
    const Entry* e = record.Find(slot);
    if (e != nullptr && e->original != Entry::Original::kNone) return true;
    if (KindOfName(FindGameFile(gp2Folder, std::string(slot) + kOriginalSuffix)) != NameKind::kMissing) return true;
  }
  return false;
}

bool RestorePlan::NeedsForce() const {
  return std::any_of(items.begin(), items.end(),
                     [](const RestoreItem& i) { return i.changedSinceLastPatch || i.unrecorded; });
}

namespace {

// The plan and, for each of its items, what restore writes.
struct Planned {
  RestorePlan plan;
  Record record;
  std::vector<FileFacts> facts;             // per item: the mode, owner and time to put back
  std::vector<std::string> sha256;          // per item: the kept copy's content ("" for a copy without record)
  std::vector<std::filesystem::path> real;  // per item: the file written (a link's target)
};

Planned MakePlan(const std::filesystem::path& gp2Folder) {
  Planned p;
  if (Result<> read = ReadRecord(gp2Folder, &p.record); !read) {
    p.plan.refusals.push_back(read.reason());
    return p;
  }
  for (const char* slotName : kSlots) {
    const std::string slot = slotName;
    const Entry* e = p.record.Find(slot);
    if (e != nullptr) {
      for (const History& h : e->history) {
        const auto copy =
            WithSuffix(FindGameFile(gp2Folder, h.name + kOriginalSuffix), "." + std::to_string(h.generation));
        if (h.present && KindOfName(copy) == NameKind::kRegular) p.plan.history.push_back(copy);
      }
    }
    RestoreItem item;
    item.file = FindGameFile(gp2Folder, slot);
    if (e != nullptr && e->original != Entry::Original::kNone && KindOfName(item.file) == NameKind::kMissing) {
      item.file = FindGameFile(gp2Folder, e->name);  // recreated under its recorded name
    }
    const auto refuse = [&](const std::string& text) {
      p.plan.refusals.push_back("cannot restore " + Quoted(item.file) + ": " + text);
    };
    FileFacts facts;
    std::string sha;
    if (e != nullptr && e->original != Entry::Original::kNone) {
      const Result<GameFile> inspected = Inspect(item.file);
      if (!inspected) {
        refuse(inspected.reason());
        continue;
      }
      const GameFile& now = *inspected;
      if (now.State() == e->OriginalState()) {
        item.action = RestoreAction::kAlreadyAsItWas;
      } else if (e->original == Entry::Original::kAbsent) {
        item.action = RestoreAction::kRemove;
      } else {
        item.action = RestoreAction::kPutBack;
        item.copy = FindGameFile(gp2Folder, e->name + kOriginalSuffix);
        if (const Result<> checked = CheckCopy(item.copy, *e, item.file, true); !checked) {
          refuse(checked.reason());
          continue;
        }
      }
      if (e->original == Entry::Original::kPresent) {
        item.copy = FindGameFile(gp2Folder, e->name + kOriginalSuffix);
        facts = e->facts;
        sha = e->sha256;
      }
      item.changedSinceLastPatch = item.action != RestoreAction::kAlreadyAsItWas && now.State() != e->left;
      p.real.push_back(now.real);
    } else {
      // A copy an older release kept, without a record.
      const auto copy = FindGameFile(gp2Folder, slot + kOriginalSuffix);
      const NameKind kind = KindOfName(copy);
      if (kind == NameKind::kMissing) continue;
      if (kind != NameKind::kRegular) {
        refuse(Quoted(copy) + " is " + KindText(kind) + ", not a copy Vantorel kept");
        continue;
      }
      const Result<GameFile> inspected = Inspect(item.file);
      if (!inspected) {
        refuse(inspected.reason());
        continue;
      }
      const GameFile& now = *inspected;
      const Result<FileContent> read = ReadContent(copy, false);
      if (!read) {
        refuse(read.reason());
        continue;
      }
      const FileContent& content = *read;
      if (slot == kGp2ExeName && now.present && content.facts.size != now.content.facts.size) {
        refuse(Quoted(copy) + " is " + SizeText(content.facts.size) + " and " + Quoted(item.file) + " " +
               SizeText(now.content.facts.size) + ": it is not a whole copy");
        continue;
      }
      item.copy = copy;
      item.unrecorded = true;
      facts = content.facts;
      if (now.present) {
        facts.mode = now.content.facts.mode;
        facts.hasOwner = now.content.facts.hasOwner;
        facts.uid = now.content.facts.uid;
        facts.gid = now.content.facts.gid;
      }
      sha = content.sha256;
      item.action = now.State() == sha ? RestoreAction::kAlreadyAsItWas : RestoreAction::kPutBack;
      p.real.push_back(now.real);
    }
    p.plan.items.push_back(item);
    p.facts.push_back(facts);
    p.sha256.push_back(sha);
  }
  return p;
}

}  // namespace

RestorePlan PlanRestore(const std::filesystem::path& gp2Folder) { return MakePlan(gp2Folder).plan; }

RestoreResult RestoreOriginals(const std::filesystem::path& gp2Folder, bool force) {
  RestoreResult result;
  RemoveLeftovers(gp2Folder);
  Planned p = MakePlan(gp2Folder);
  result.history = p.plan.history;
  if (!p.plan.refusals.empty()) {
    result.errors = p.plan.refusals;
    result.refused = true;
    return result;
  }
  if (p.plan.NeedsForce() && !force) {
    for (const auto& item : p.plan.items) {
      if (item.unrecorded) {
        result.errors.push_back(Quoted(item.copy) +
                                " was kept by an earlier release, which recorded neither its size nor its content");
      } else if (item.changedSinceLastPatch) {
        result.errors.push_back(Quoted(item.file) +
                                " is no longer what the last patch left in it (a new installation "
                                "or a change since?)");
      }
    }
    result.refused = true;
    result.needsForce = true;
    return result;
  }
  for (size_t i = 0; i < p.plan.items.size(); ++i) {
    const RestoreItem& item = p.plan.items[i];
    std::error_code ec;
    if (item.action == RestoreAction::kPutBack) {
      const auto& real = p.real[i];
      const auto temp = TemporaryBeside(real);
      const Result<FileContent> copied = CopyChecked(item.copy, temp, &p.facts[i], p.sha256[i]);
      Result<> done = copied ? Result<>::Success() : Result<>::Failure(copied.reason());
#ifdef _WIN32
      // A read-only file cannot be replaced; the mode put back says whether it is read-only again.
      const DWORD attributes = GetFileAttributesW(real.c_str());
      if (done && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(real.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      }
      // The temporary copy may be read-only itself by now.
      const auto removeTemp = [&] {
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove(temp, ec);
      };
#else
      const auto removeTemp = [&] { std::filesystem::remove(temp, ec); };
#endif
      if (done) done = RenameReplacing(temp, real);
      if (done) done = SyncFolder(real.parent_path());
      if (!done) {
        removeTemp();
        result.errors.push_back("cannot put " + Quoted(item.copy) + " back as " + Quoted(item.file) + ": " +
                                done.reason());
        return result;
      }
    } else if (item.action == RestoreAction::kRemove) {
      if (!std::filesystem::remove(item.file, ec) && ec) {
        result.errors.push_back("cannot remove " + Quoted(item.file) + ": " + ec.message());
        return result;
      }
      (void)SyncFolder(item.file.parent_path());  // the file is gone either way
    }
    result.done.push_back(item);
  }
  // Everything is back: the copies are no longer needed; the record keeps only history.
  for (const auto& item : result.done) {
    std::error_code ec;
    if (!item.copy.empty() && KindOfName(item.copy) == NameKind::kRegular) std::filesystem::remove(item.copy, ec);
  }
  for (Entry& e : p.record.entries) {
    e.original = Entry::Original::kNone;
    e.left = "-";
  }
  if (Result<> written = WriteRecord(p.record); !written) result.errors.push_back(written.reason());
  return result;
}

Result<OriginalsRecord> ReadOriginalsRecord(const std::filesystem::path& gp2Folder) {
  Record record;
  if (Result<> read = ReadRecord(gp2Folder, &record); !read) return Result<OriginalsRecord>::Failure(read.reason());
  OriginalsRecord out;
  out.file = record.file;
  out.present = KindOfName(record.file) != NameKind::kMissing;
  for (const Entry& e : record.entries) {
    KeptOriginal k;
    k.file = e.slot;
    k.name = e.name;
    k.original = e.original == Entry::Original::kPresent  ? KeptOriginal::Original::kPresent
                 : e.original == Entry::Original::kAbsent ? KeptOriginal::Original::kAbsent
                                                          : KeptOriginal::Original::kNone;
    if (e.original == Entry::Original::kPresent) {
      k.size = e.facts.size;
      k.sha256 = e.sha256;
      k.kept = e.kept;
      k.copy = FindGameFile(gp2Folder, e.name + kOriginalSuffix);
    }
    k.left = e.left;
    k.history = static_cast<int>(e.history.size());
    out.files.push_back(k);
  }
  return out;
}

std::vector<std::filesystem::path> RemoveLeftovers(const std::filesystem::path& gp2Folder) {
  std::vector<std::filesystem::path> removed;
  std::vector<std::filesystem::path> folders = {gp2Folder};
  const auto bitmaps = FindGameFile(gp2Folder, "bitmaps");
  if (KindOfName(bitmaps) == NameKind::kFolder) folders.push_back(bitmaps);
  const std::string legacyMark = std::string(kOriginalSuffix) + ".part-";
  const auto digits = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (const auto& folder : folders) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = PathToUtf8(entry.path().filename());
      bool leftover = false;
      if (const size_t at = name.rfind(kTempMark); at != std::string::npos && at > 0) {
        // Ours, made only under the folder's lock: another process's is over, or it would hold it.
        const std::string tail = name.substr(at + std::string(kTempMark).size());
        const size_t dash = tail.find('-');
        long pid = 0;
        if (dash != std::string::npos && dash <= 9 && digits(tail.substr(0, dash)) && digits(tail.substr(dash + 1))) {
          pid = std::stol(tail.substr(0, dash));
          leftover = pid != CurrentProcessId() && (ProcessIsGone(pid) || OlderThan(entry.path(), kLeftoverAge));
        }
      } else if (const size_t legacy = name.rfind(legacyMark); legacy != std::string::npos && legacy > 0) {
        leftover = digits(name.substr(legacy + legacyMark.size()));  // an older release's, under the same lock
      } else if (name.size() > 1 && name[0] == '.') {
        // File replacement's temporary (".GP2.EXE.vantorel-123"): made without the lock too.
        const size_t mark = name.rfind(".vantorel-");
        leftover = mark != std::string::npos && mark > 1 && digits(name.substr(mark + 10)) &&
                   OlderThan(entry.path(), kLeftoverAge);
      }
      if (!leftover || KindOfName(entry.path()) != NameKind::kRegular) continue;
      std::error_code gone;
      if (std::filesystem::remove(entry.path(), gone)) removed.push_back(entry.path());
    }
  }
  return removed;
}

}  // namespace vantorel
