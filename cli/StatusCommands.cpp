// status and export: what the game holds now.
#include <iostream>
#include <sstream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/OutputFiles.h"
#include "commands/GameStatus.h"
#include "patch/PatchMap.h"
#include "platform/Utf8Path.h"

namespace vantorel::cli {

namespace {

const char* AxisName(Axis axis) { return axis == Axis::kX ? "x" : "y"; }

// Gives a JSON array, "[4096,65526]" for two values and "[]" for none. std::to_string takes a byte
// as an integer, so a vector of bytes comes out as digits, not as characters.
template <typename Number>
std::string JsonNumbers(const std::vector<Number>& numbers) {
  std::string text = "[";
  for (size_t i = 0; i < numbers.size(); ++i) text += (i ? "," : "") + std::to_string(numbers[i]);
  return text + "]";
}

// Always four digits, padded with zeros: 10 gives "000a". A 16-bit word is at most ffff, so the
// text and its closing zero fit the buffer.
std::string Hex4(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", word);
  return text;
}

// "11", "4096 or 65526", "none"
std::string ValuesText(const std::vector<int32_t>& values) {
  if (values.empty()) return "none";
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    // The separator goes before each value but the first, and the last one gets " or ": 1, 2, 3
    // gives "1, 2 or 3", while two values give "1 or 2" without a comma.
    text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
  }
  return text;
}

// One value read back, in words: the value, then what keeps it from being one when it is not.
std::string ValueText(const ReadBackValue& v, CockpitType type) {
  std::string text = ValuesText(v.values);
  // The LCD unit is told by a single byte, not by words, so this branch returns by itself and the
  // word code further down never sees it.
  if (v.element == Element::lcdunit) {
    const uint32_t offset = type == CockpitType::SVGA ? kSvgaLcdOffset : kVgaLcdOffset;
    text += " (LCD byte " + std::to_string(v.lcdByte) + " at " + std::to_string(offset);
    if (v.lcdPositions.size() > 1) {
      text += "; the LCD byte does not tell " + ValuesText(v.lcdPositions) + " apart";
    }
    if (v.values.empty()) text += "; no cockpit file's LCD byte gives it";
    // More than one file byte can stand for the same position. LcdRule shows how: for type byte 0,
    // LCD byte 0 gives 322 by its special case, and 153 gives 153 * 2.10526 = 322.10, rounded to
    // 322 too. A single file byte is not mentioned.
    if (v.lcdFileBytes.size() > 1) {
      std::string bytes;
      for (size_t i = 0; i < v.lcdFileBytes.size(); ++i) {
        bytes += (i == 0 ? "" : " or ") + std::to_string(v.lcdFileBytes[i]);
      }
      text += "; a cockpit file's LCD byte " + bytes + " gives it";
    }
    return text + ")";
  }
  if (v.words.size() > 1) {
    text += " (from " + std::to_string(v.words.size()) + " words";
    // Words that agree are only counted. When they do not, each is listed by its entry with the
    // values it would give, so the reader can see which one differs.
    if (v.WordsDisagree()) {
      text += ", which do not agree:";
      for (const GameWord& w : v.words) {
        text += " " + std::to_string(w.entry) + ": " + ValuesText(w.values);
      }
    }
    return text + ")";
  }
  // Needs at least one word here: front() of an empty vector is undefined. Any element but the LCD
  // unit gets this far with one word or none.
  const GameWord& w = v.words.front();
  // A value told back as exactly one prints bare, such as "11". The raw word and its offset are
  // added only when they help to explain several values or none.
  if (!v.Unique()) text += " (word " + Hex4(w.word) + " at " + std::to_string(w.offset) + ")";
  return text;
}

// A layout that could not be read becomes an object with only "error", so a script has to look for
// that key before "unique" and "values".
std::string LayoutJson(const Result<GameLayout>& layout) {
  if (!layout.ok()) return "{\"error\":" + JsonString(layout.reason()) + "}";
  std::ostringstream json;
  json << "{\"unique\":" << (layout->Unique() ? "true" : "false") << ",\"values\":[";
  for (size_t i = 0; i < layout->values.size(); ++i) {
    const ReadBackValue& v = layout->values[i];
    json << (i ? "," : "") << "{\"element\":" << JsonString(ElementName(v.element))
         << ",\"axis\":" << JsonString(AxisName(v.axis)) << ",\"values\":" << JsonNumbers(v.values);
    // The LCD unit has its own keys and closes its object here. The continue keeps "wordsAgree"
    // and "words" out of it, and with them a second closing brace.
    if (v.element == Element::lcdunit) {
      json << ",\"offset\":" << (layout->type == CockpitType::SVGA ? kSvgaLcdOffset : kVgaLcdOffset)
           << ",\"lcdByte\":" << int{v.lcdByte} << ",\"positions\":" << JsonNumbers(v.lcdPositions)
           << ",\"fileLcdBytes\":" << JsonNumbers(v.lcdFileBytes) << "}";
      continue;
    }
    json << ",\"wordsAgree\":" << (v.WordsDisagree() ? "false" : "true") << ",\"words\":[";
    for (size_t k = 0; k < v.words.size(); ++k) {
      const GameWord& w = v.words[k];
      // int{} makes the stream print a number where a byte would go out as a character. The word
      // is decimal here but hexadecimal in ValueText: 65526 there is fff6.
      json << (k ? "," : "") << "{\"entry\":" << int{w.entry} << ",\"offset\":" << w.offset
           << ",\"addend\":" << int{w.addend} << ",\"word\":" << w.word << ",\"values\":" << JsonNumbers(w.values)
           << "}";
    }
    json << "]}";
  }
  json << "]}";
  return json.str();
}

const char* OriginalText(KeptOriginal::Original original) {
  switch (original) {
    case KeptOriginal::Original::kPresent: return "present";
    case KeptOriginal::Original::kAbsent: return "absent";
    case KeptOriginal::Original::kNone: return "none";
  }
  // Reached only by a value that no case names. The switch has no default, so a compiler can warn
  // when an enumerator is added without its text.
  return "?";
}

// Every top-level key is written whatever the status holds, with null, {} or [] where there is
// nothing to tell, so scripts can count on the keys. The keys inside an object do vary with its
// state.
std::string StatusJson(const GameStatus& s) {
  std::ostringstream json;
  const auto pathOrNull = [](const std::filesystem::path& p) {
    return p.empty() ? std::string("null") : JsonString(PathToUtf8(p));
  };
  json << "{\"gp2Folder\":" << pathOrNull(s.gp2Folder) << ",\"holds\":" << JsonString(GameHoldsText(s.holds))
       << ",\"line\":" << JsonString(StatusLine(s.holds)) << ",\"gp2Exe\":";
  if (s.gp2Exe.empty()) {
    json << "null";
  } else {
    json << "{\"file\":" << JsonString(PathToUtf8(s.gp2Exe));
    if (s.exeReads.ok()) {
      json << ",\"size\":" << s.exeSize << ",\"sha256\":" << JsonString(s.exeSha256)
           << ",\"gamesOwn\":" << (s.gamesOwn ? "true" : "false");
    } else {
      json << ",\"error\":" << JsonString(s.exeReads.reason());
    }
    json << "}";
  }
  json << ",\"layouts\":{";
  // A type without a layout is skipped, so the comma depends on whether one was written before,
  // not on the type: with VGA alone there must be none. The pictures below are both written, so
  // there the type is enough.
  bool first = true;
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    // The type's number is the index into layouts and pictures alike, so the enumerators' values
    // must stay in step with those arrays.
    const auto& layout = s.layouts[static_cast<int>(type)];
    if (!layout) continue;
    json << (first ? "" : ",") << JsonString(CockpitTypeName(type)) << ":" << LayoutJson(*layout);
    first = false;
  }
  json << "},\"pictures\":[";
  if (!s.gp2Exe.empty()) {
    for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
      const InstalledPicture& p = s.pictures[static_cast<int>(type)];
      json << (type == CockpitType::SVGA ? "" : ",") << "{\"type\":" << JsonString(CockpitTypeName(type))
           << ",\"file\":" << JsonString(PathToUtf8(p.file)) << ",\"present\":" << (p.present ? "true" : "false");
      if (p.present) {
        json << ",\"size\":" << p.bytes.size() << ",\"reads\":" << (p.reads.ok() ? "true" : "false");
        if (p.reads.ok()) {
          json << ",\"width\":" << p.width << ",\"height\":" << p.height;
        } else {
          json << ",\"reason\":" << JsonString(p.reads.reason());
        }
      }
      json << "}";
    }
  }
  json << "],\"originals\":";
  // Three states: null when the status carries no answer about the originals, an object with
  // "error" when reading the record failed, else the record, which may itself say that it is not
  // present.
  if (!s.originals) {
    json << "null";
  } else if (!s.originals->ok()) {
    json << "{\"error\":" << JsonString(s.originals->reason()) << "}";
  } else {
    const OriginalsRecord& r = s.originals->value();
    json << "{\"record\":" << JsonString(PathToUtf8(r.file)) << ",\"present\":" << (r.present ? "true" : "false")
         << ",\"files\":[";
    for (size_t i = 0; i < r.files.size(); ++i) {
      const KeptOriginal& k = r.files[i];
      json << (i ? "," : "") << "{\"file\":" << JsonString(k.file) << ",\"name\":" << JsonString(k.name)
           << ",\"original\":" << JsonString(OriginalText(k.original));
      // Only an original kept as a copy has a path, size and checksum to show. "left" and
      // "history" follow for every entry.
      if (k.original == KeptOriginal::Original::kPresent) {
        json << ",\"copy\":" << JsonString(PathToUtf8(k.copy)) << ",\"size\":" << k.size
             << ",\"sha256\":" << JsonString(k.sha256) << ",\"kept\":" << JsonString(k.kept);
      }
      json << ",\"left\":" << JsonString(k.left) << ",\"history\":" << k.history << "}";
    }
    json << "]}";
  }
  json << ",\"cockpit\":";
  if (s.cockpitFile.empty()) {
    json << "null";
  } else {
    json << "{\"file\":" << JsonString(PathToUtf8(s.cockpitFile))
         << ",\"type\":" << JsonString(CockpitTypeName(s.cockpitType))
         << ",\"layoutHeld\":" << (s.layoutHeld ? "true" : "false")
         << ",\"pictureHeld\":" << (s.pictureHeld ? "true" : "false") << "}";
  }
  json << "}";
  return json.str();
}

// The report stops at the first thing missing: without a folder or a gp2.exe, no cockpit, layout,
// picture or originals lines follow, unlike the JSON, which still writes those keys.
std::string StatusText(const GameStatus& s) {
  std::ostringstream out;
  out << StatusLine(s.holds) << "\n";
  if (s.gp2Folder.empty()) {
    out << "GP2 folder: none chosen (give one with --gp2 FOLDER)\n";
    return out.str();
  }
  out << "GP2 folder: " << PathToUtf8(s.gp2Folder) << "\n";
  if (s.gp2Exe.empty()) {
    out << "gp2.exe: not there\n";
    return out.str();
  }
  out << "gp2.exe: " << PathToUtf8(s.gp2Exe);
  if (!s.exeReads.ok()) {
    out << ": " << s.exeReads.reason() << "\n";
  } else {
    out << ", " << s.exeSize << " bytes, SHA-256 " << s.exeSha256
        << (s.gamesOwn ? ", the game's own" : ", not the original kept of it") << "\n";
  }
  if (!s.cockpitFile.empty()) {
    out << "Cockpit " << PathToUtf8(s.cockpitFile) << " (" << CockpitTypeName(s.cockpitType) << "): its layout is "
        << (s.layoutHeld ? "" : "not ") << "in gp2.exe, its picture is " << (s.pictureHeld ? "" : "not ")
        << "installed\n";
  }
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    const auto& layout = s.layouts[static_cast<int>(type)];
    if (!layout) continue;
    out << CockpitTypeName(type) << " layout in gp2.exe";
    if (!layout->ok()) {
      out << ": " << layout->reason() << "\n";
      continue;
    }
    out << (layout->value().Unique() ? "" : " (not every value can be told back as one)") << ":\n";
    for (const ReadBackValue& v : layout->value().values) {
      out << "  " << ElementName(v.element) << " " << AxisName(v.axis) << " " << ValueText(v, type) << "\n";
    }
  }
  out << "Cockpit pictures:\n";
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    const InstalledPicture& p = s.pictures[static_cast<int>(type)];
    out << "  " << CockpitTypeName(type) << " " << PathToUtf8(p.file) << ": ";
    if (!p.present) {
      out << "not there\n";
    } else if (p.reads.ok()) {
      out << p.bytes.size() << " bytes, a PCX picture of " << p.width << " x " << p.height << "\n";
    } else {
      out << p.bytes.size() << " bytes, does not read (" << p.reads.reason() << ")\n";
    }
  }
  // Originals that are not set print nothing at all, where StatusJson writes null.
  if (s.originals && !s.originals->ok()) {
    out << "Kept originals: " << s.originals->reason() << "\n";
  } else if (s.originals) {
    const OriginalsRecord& r = s.originals->value();
    if (!r.present) {
      out << "Kept originals: none (no " << PathToUtf8(r.file.filename()) << ")\n";
    } else {
      out << "Kept originals (" << PathToUtf8(r.file) << "):\n";
      for (const KeptOriginal& k : r.files) {
        out << "  " << k.file << ": ";
        switch (k.original) {
          case KeptOriginal::Original::kPresent:
            out << "kept as " << PathToUtf8(k.copy) << ", " << k.size << " bytes, SHA-256 " << k.sha256;
            break;
          case KeptOriginal::Original::kAbsent: out << "was not there before the first patch"; break;
          case KeptOriginal::Original::kNone: out << "restored"; break;
        }
        if (k.history > 0) out << "; " << k.history << " earlier original" << (k.history == 1 ? "" : "s") << " kept";
        out << "\n";
      }
    }
  }
  return out.str();
}

}  // namespace

int Status(const Args& a) {
  const std::filesystem::path folder = StoredOrGivenGp2Folder(a);
  std::filesystem::path cockpit;
  // Only a starting value: both reports show a cockpit type only beside a cockpit file, and a
  // named file replaces it with its own checked type.
  CockpitType type = CockpitType::SVGA;
  if (!a.positional.empty()) {
    cockpit = PathFromUtf8(a.positional[0]);
    type = CheckedCockpitType(cockpit);
  }
  const GameStatus status = ReadGameStatus(folder, cockpit, type);
  // The JSON is one line without an end, so the line feed is added here. StatusText ends its own
  // lines. A gp2.exe that is missing or does not read is part of the report, and the exit code is
  // still 0.
  std::cout << (a.Has("--json") ? StatusJson(status) + "\n" : StatusText(status));
  return 0;
}

int Export(const Args& a) {
  const std::filesystem::path out = PathFromUtf8(a.positional[0]);
  std::optional<CockpitType> type;
  // A wrong --type is refused before the game's files are read.
  if (const std::string* given = a.Value("--type")) {
    if (*given == "svga") {
      type = CockpitType::SVGA;
    } else if (*given == "vga") {
      type = CockpitType::VGA;
    } else {
      throw UsageError("--type is svga or vga, not '" + *given + "'");
    }
  }
  const GameStatus status = ReadGameStatus(Gp2Folder(a));
  if (status.gp2Exe.empty()) throw Failure("no gp2.exe in " + PathToUtf8(status.gp2Folder));
  if (!type) {
    type = InstalledType(status);
    if (!type) {
      // With no type to choose, the message takes it that both pictures are there or neither is,
      // so the first one's flag is enough to tell which.
      throw UsageError(std::string(status.pictures[0].present ? "both cockpit pictures are" : "no cockpit picture is") +
                       " installed: give --type svga or --type vga");
    }
  }
  const Result<CockpitContents> contents = GameCockpit(status, *type);
  if (!contents.ok()) throw Failure(contents.reason());
  // The whole file is built in memory before WriteOutput is called, so a cockpit that cannot be
  // read back or encoded fails with the output file untouched.
  const Result<std::vector<uint8_t>> bytes = CockpitFileBytes(contents.value());
  if (!bytes.ok()) throw Failure("cannot write the game's cockpit as a cockpit file: " + bytes.reason());
  WriteOutput(out, bytes.value());
  // For "-" this line goes to standard error, so that it does not end up among the cockpit's bytes
  // on standard output.
  MessagesFor(out) << "Wrote the " << CockpitTypeName(*type) << " cockpit that GP2 holds (" << bytes->size()
                   << " bytes) to " << OutputName(out) << "\n";
  return 0;
}

}  // namespace vantorel::cli
