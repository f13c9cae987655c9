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
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw Failure("cannot create a temporary folder in " + std::filesystem::temp_directory_path().string());
}

ScopedTempFolder::~ScopedTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

CockpitType CheckedCockpitType(const std::filesystem::path& file) {
  const CockpitHeader header = ReadCockpitHeader(file);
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
         << ",\"x\":" << cockpit.ElementCoordinate(e.element, Axis::x)
         << ",\"y\":" << cockpit.ElementCoordinate(e.element, Axis::y) << "}";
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
    std::string why;
    if (!WriteFileReplacing(input.tempPicture, picture.bytes.data(), picture.bytes.size(), &why)) {
      throw Failure("cannot write the temporary picture " + PathToUtf8(input.tempPicture) + ": " + why);
    }
  }

  CliDialogs dialogs(std::cout,
                     {{Question::kUsePicture, a.Has("--picture")}, {Question::kBackupPicture, a.Has("--backup")}});
  LoggingFileOperation files(std::cout);
  const PatchReport outcome = RunPatchCommand(input, dialogs, files);
  for (const auto& line : outcome.kept) std::cout << line << "\n";

  std::vector<std::string> errors = dialogs.errors();
  using Step = PatchReport::Step;
  const auto picture = GamePicture(folder, input.type);
  if (outcome.backup == Step::NothingToDo) std::cout << "No cockpit picture to back up at " << picture.string() << "\n";
  if (outcome.install == Step::Failed) {
    const std::string why = files.LastError();
    errors.push_back("cannot install the cockpit picture as " + picture.string() + (why.empty() ? "" : ": " + why));
  }
  if (!errors.empty()) {
    std::string line;
    for (const auto& e : errors) line += (line.empty() ? "" : "; ") + e;
    throw Failure(line);
  }
  return 0;
}

}  // namespace vantorel::cli
