// info, extract and patch: the cockpit file and the game.
#include <iostream>
#include <random>
#include <sstream>

#include "cli/Cli.h"
#include "cli/CliDialogs.h"
#include "cli/Json.h"
#include "cli/OutputFiles.h"
#include "cockpit/CockpitFile.h"
#include "cockpit/Cp1252.h"
#include "commands/PatchCommand.h"
#include "commands/RestoreCommand.h"
#include "patch/Layout.h"
#include "platform/FileOperation.h"
#include "platform/GameFiles.h"
#include "platform/Leftovers.h"
#include "platform/Settings.h"
#include "platform/Utf8Path.h"

namespace vantorel::cli {

// A private folder for the picture the patch installs, removed with its contents at the end. Its
// name holds this process's number: the folders of runs that were killed (whose process is gone)
// are removed by the next one, once they are older than any run takes.
ScopedTempFolder::ScopedTempFolder() {
  RemoveStaleFolders(std::filesystem::temp_directory_path(), "vantorel-cli-", kLeftoverAge);
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("vantorel-cli-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(rng() % 1000000000));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name in use is not
    // taken over and the next attempt draws another number. path_ is set only after success; if
    // the constructor throws, the destructor does not run and there is nothing to remove.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw Failure("cannot create a temporary folder in " + std::filesystem::temp_directory_path().string());
}

ScopedTempFolder::~ScopedTempFolder() {
  std::error_code ec;
  // The error_code form does not throw on a file system error, which matters because this also
  // runs while a Failure is on its way up. A folder that cannot be removed is left behind without
  // a message.
  std::filesystem::remove_all(path_, ec);
}

CockpitType CheckedCockpitType(const std::filesystem::path& file) {
  const CockpitHeader header = ReadCockpitHeader(file);
  // Only 0 and 1 name a type, so the byte is tested before the cast turns it into a CockpitType.
  if (header.typeByte > 1) {
    throw Failure("Illegal cockpit file! (" + file.string() + ": type byte " + std::to_string(header.typeByte) + ")");
  }
  return static_cast<CockpitType>(header.typeByte);
}

int Info(const Args& a) {
  const std::filesystem::path file = PathFromUtf8(a.positional[0]);

  // Everything is read before anything is printed: a read that fails prints nothing. The file is
  // read once; each value is what its own read of the file would give.
  const CockpitBytes cockpit(file);
  const CockpitHeader header = cockpit.Header();
  std::ostringstream json;
  json << "{\"typeByte\":" << int{header.typeByte} << ",\"type\":";
  if (header.typeByte <= 1) {
    json << JsonString(CockpitTypeName(static_cast<CockpitType>(header.typeByte)));
  } else {
    json << "null";
  }
  json << ",\"versionByte\":" << int{header.versionByte} << ",\"version\":\"1." << int{header.versionByte}
       << "\",\"elements\":[";
  for (size_t i = 0; i < kElementTable.size(); ++i) {
    const auto& e = kElementTable[i];
    json << (i ? "," : "") << "{\"name\":" << JsonString(e.name)
         << ",\"x\":" << cockpit.ElementCoordinate(e.element, Axis::kX)
         << ",\"y\":" << cockpit.ElementCoordinate(e.element, Axis::kY) << "}";
  }
  json << "],\"lcdunit\":" << cockpit.LcdUnitY();
  const CockpitPicture picture = cockpit.Picture();
  json << ",\"picture\":{\"name\":" << JsonString(Cp1252ToUtf8(picture.name)) << ",\"size\":" << picture.size << "}}";
  std::cout << json.str() << "\n";
  return 0;
}

int Extract(const Args& a) {
  const CockpitPicture picture = ReadCockpitPicture(PathFromUtf8(a.positional[0]));
  const std::filesystem::path out = PathFromUtf8(a.positional[1]);
  WriteOutput(out, picture.bytes);
  MessagesFor(out) << "Wrote " << picture.bytes.size() << " bytes to " << OutputName(out) << "\n";
  return 0;
}

std::filesystem::path StoredOrGivenGp2Folder(const Args& a) {
  if (const std::string* gp2 = a.Value("--gp2")) return PathFromUtf8(*gp2);
  return PathFromUtf8(OpenUserSettings()->ReadString(kSettingsSection, kGp2PathName, ""));
}

std::filesystem::path Gp2Folder(const Args& a) {
  std::filesystem::path folder = StoredOrGivenGp2Folder(a);
  if (folder.empty()) throw Failure("no GP2 folder: give one with --gp2 FOLDER");
  return folder;
}

int Restore(const Args& a) {
  const RestoreReport report = RestoreWithoutAsking(Gp2Folder(a), a.Has("--force"));
  for (const auto& line : report.lines) std::cout << line << "\n";
  if (!report.result.ok()) throw Failure(report.result.reason());
  return 0;
}

namespace {

// The patch's questions answered from the flags, without a word: the report after the patch says
// what it did. Kept for that report: what the patch said on the way (a gp2.exe with other names)
// and its errors, those of the layout apart from those of the picture.
class PatchDialogs : public CommandLineDialogs {
 public:
  PatchDialogs(bool picture, bool backup) : picture_(picture), backup_(backup) {}
  // The game program's path, which the window shows first: the report names it.
  void Message(const std::string&) override {}
  void Information(const std::string& text) override {
    // The window's success message: the report says it in its own words.
    if (text.rfind(kPatchedText, 0) != 0) notes.push_back(text);
  }
  void Error(const std::string& text) override {
    errors.push_back(text);
    (asked_ ? pictureErrors : layoutErrors).push_back(text);
  }
  bool Confirm(Question question, const std::string&) override {
    if (question == Question::kUsePicture) {
      asked_ = true;
      return picture_;
    }
    return question == Question::kBackupPicture && backup_;
  }
  void UncaughtError(const std::string& text) override { Error(text); }

  std::vector<std::string> notes;
  std::vector<std::string> errors;         // all of them, in order
  std::vector<std::string> layoutErrors;   // before the picture was asked about
  std::vector<std::string> pictureErrors;  // after

 private:
  const bool picture_, backup_;
  bool asked_ = false;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

// What a patch did, step by step, for the text and the JSON report.
struct PatchSteps {
  std::filesystem::path exe, picture, backup;
  PatchReport report;
  bool pictureGiven = false;  // --picture
  std::vector<std::string> notes, errors;
  std::string layoutReason, pictureReason;  // why the step was not done ("": it was, or no reason)

  bool LayoutWritten() const { return !report.refused && report.failedWrites == 0; }
  const char* LayoutResult() const {
    return report.refused ? "refused" : report.failedWrites != 0 ? "failed" : "written";
  }
  const char* PictureResult() const {
    using Step = PatchReport::Step;
    switch (report.install) {
      case Step::kDone: return "installed";
      case Step::kFailed: return "failed";
      case Step::kSkipped: return "skipped";
      case Step::kNoPicture: return "not at hand";
      case Step::kUnreadable: return "unreadable";
      case Step::kNotAsked:
      case Step::kNothingToDo: break;
    }
    // Asked for, but the patch ended before it (the layout was not written).
    return pictureGiven && !LayoutWritten() ? "not reached" : "not asked";
  }
  const char* BackupResult() const {
    using Step = PatchReport::Step;
    switch (report.backup) {
      case Step::kDone: return "done";
      case Step::kFailed: return "failed";
      case Step::kSkipped: return "skipped";
      case Step::kNothingToDo: return "nothing to do";
      case Step::kNotAsked:
      case Step::kNoPicture:
      case Step::kUnreadable: break;
    }
    return "not asked";
  }
};

// The report as lines, in the order things happened. Failures are left to the error line.
void PrintPatchSteps(const PatchSteps& s, std::ostream& out) {
  using Step = PatchReport::Step;
  const auto kept = [&](bool exe) {
    for (const KeepReport& k : s.report.kept) {
      if ((k.file == s.exe) == exe) out << k.Describe() << "\n";
    }
  };
  kept(true);
  for (const auto& note : s.notes) out << note << "\n";
  if (!s.LayoutWritten()) return;
  out << "Wrote the cockpit layout into " << PathToUtf8(s.exe) << " (" << kLayoutValueCount << " values)\n";
  if (!s.pictureGiven) {
    out << "Left " << PathToUtf8(s.picture) << " as it was (no --picture)\n";
    return;
  }
  kept(false);
  if (s.report.backup == Step::kDone) {
    out << "Backed up " << PathToUtf8(s.picture) << " to " << PathToUtf8(s.backup) << "\n";
  } else if (s.report.backup == Step::kNothingToDo) {
    out << "No cockpit picture to back up at " << PathToUtf8(s.picture) << "\n";
  }
  if (s.report.install == Step::kDone) out << "Installed the cockpit picture as " << PathToUtf8(s.picture) << "\n";
}

// The report as one JSON object: each step with its result, the originals kept, what was said on
// the way and the errors.
void PrintPatchJson(const PatchSteps& s, std::ostream& out) {
  const auto reason = [](const std::string& why) {
    return why.empty() ? std::string() : ",\"reason\":" + JsonString(why);
  };
  const auto list = [](const std::vector<std::string>& lines) {
    std::string text = "[";
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "," : "") + JsonString(lines[i]);
    return text + "]";
  };
  const std::string layout = s.LayoutResult();
  out << "{\"gp2exe\":" << JsonString(PathToUtf8(s.exe)) << ",\"layout\":{\"result\":\"" << layout
      << "\",\"values\":" << kLayoutValueCount << ",\"failed\":" << s.report.failedWrites
      << (layout == "written" ? "" : reason(s.layoutReason)) << "}";
  const std::string picture = s.PictureResult();
  const bool pictureDone = picture == "installed" || picture == "not asked";
  out << ",\"picture\":{\"result\":\"" << picture << "\",\"file\":" << JsonString(PathToUtf8(s.picture))
      << (pictureDone ? "" : reason(s.pictureReason)) << "}";
  const std::string backup = s.BackupResult();
  const bool backupDone = backup != "failed" && backup != "skipped";
  out << ",\"backup\":{\"result\":\"" << backup << "\",\"file\":" << JsonString(PathToUtf8(s.backup))
      << (backupDone ? "" : reason(s.pictureReason)) << "}";
  out << ",\"originals\":[";
  for (size_t i = 0; i < s.report.kept.size(); ++i) {
    const KeepReport& k = s.report.kept[i];
    out << (i ? "," : "") << "{\"file\":" << JsonString(PathToUtf8(k.file)) << ",\"said\":" << JsonString(k.Describe())
        << "}";
  }
  out << "],\"notes\":" << list(s.notes) << ",\"errors\":" << list(s.errors) << "}\n";
}

}  // namespace

int Patch(const Args& a) {
  if (a.Has("--backup") && !a.Has("--picture")) throw UsageError("--backup goes with --picture");
  const std::filesystem::path cockpit = PathFromUtf8(a.positional[0]);

  const std::filesystem::path folder = Gp2Folder(a);

  // The patch command on what a load would have left: the cockpit file, its type and, when the
  // picture is to be installed, the picture the load would have extracted.
  PatchInput input;
  input.type = CheckedCockpitType(cockpit);
  input.cockpitFile = cockpit;
  input.gp2Folder = folder;
  input.gp2Exe = FindGameFile(folder, kGp2ExeName);
  ScopedTempFolder temp;
  input.tempPicture = temp.path() / "cockpit.pcx";
  if (a.Has("--picture")) {
    const CockpitPicture picture = ReadCockpitPicture(cockpit);
    if (Result<> written = WriteFileReplacing(input.tempPicture, picture.bytes.data(), picture.bytes.size());
        !written) {
      throw Failure("cannot write the temporary picture " + PathToUtf8(input.tempPicture) + " (" + written.reason() +
                    ")");
    }
  }

  PatchDialogs dialogs(a.Has("--picture"), a.Has("--backup"));
  LocalFileOperation files;
  PatchSteps steps;
  steps.report = RunPatchCommand(input, dialogs, files);
  steps.exe = input.gp2Exe;
  steps.picture = GamePicture(folder, input.type);
  steps.backup = GamePictureBackup(folder, input.type);
  steps.pictureGiven = a.Has("--picture");
  steps.notes = dialogs.notes;
  steps.errors = dialogs.errors;
  steps.layoutReason = Joined(dialogs.layoutErrors);
  std::vector<std::string> pictureErrors = dialogs.pictureErrors;
  if (steps.report.install == PatchReport::Step::kFailed) {
    const std::string why = files.LastError();
    const std::string error =
        "cannot install the cockpit picture as " + PathToUtf8(steps.picture) + (why.empty() ? "" : " (" + why + ")");
    steps.errors.push_back(error);
    pictureErrors.push_back(error);
  }
  steps.pictureReason = Joined(pictureErrors);

  if (a.Has("--json")) {
    PrintPatchJson(steps, std::cout);
  } else {
    PrintPatchSteps(steps, std::cout);
  }
  if (!steps.errors.empty()) throw Failure(Joined(steps.errors));
  return 0;
}

}  // namespace vantorel::cli
