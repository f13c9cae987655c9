#include "commands/LoadCommand.h"

#include <cerrno>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "cockpit/Cp1252.h"
#include "commands/PreviewLayout.h"
#include "picture/PreviewPicture.h"
#include "platform/FileText.h"
#include "platform/Result.h"
#include "platform/Sha256.h"
#include "platform/Utf8Path.h"

namespace vantorel {

std::string PictureFileName(const std::string& pictureName) {
  const size_t cut = pictureName.find_last_of("\\/:");
  return cut == std::string::npos ? pictureName : pictureName.substr(cut + 1);
}

bool IsReservedDeviceName(const std::string& fileName) {
  // Windows ignores trailing dots and blanks, and any extension: "nul.pcx" and "CON ." name
  // devices too.
  std::string stem = fileName.substr(0, fileName.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  std::string upper;
  for (char c : stem) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (upper == device) return true;
  }
  if (upper.size() >= 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
    const std::string digit = upper.substr(3);
    // 1 to 9, and the superscript digits one, two and three.
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
  }
  return false;
}

namespace {

// Creates the temporary picture in the first folder where that works; `path` is left at the last
// place tried. When no folder takes it, the reason, naming the picture but not the folders (they
// are the program's own business).
// Whether the picture's name can name a file at all: the checks made before any folder is tried.
Result<> CheckPictureFileName(const std::string& fileName) {
  if (fileName.empty()) return Result<>::Failure("the cockpit names no picture file");
  if (fileName == "." || fileName == "..") {
    return Result<>::Failure("the cockpit's picture name \"" + fileName + "\" is not a file name");
  }
  if (IsReservedDeviceName(fileName)) {
    return Result<>::Failure("the cockpit's picture name \"" + fileName + "\" is the name of a device on Windows");
  }
  return Result<>::Success();
}

Result<std::ofstream> CreateTempPicture(const std::vector<std::filesystem::path>& folders, const std::string& fileName,
                                        std::filesystem::path& path) {
  if (Result<> name = CheckPictureFileName(fileName); !name) return Result<std::ofstream>::Failure(name.reason());
  if (folders.empty()) return Result<std::ofstream>::Failure("no folder for temporary files could be made");
  const std::filesystem::path name = PathFromUtf8(fileName);
  std::string why;
  for (const auto& folder : folders) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows when the file is created
    path = folder / name;
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.is_open()) return out;
    why = errno != 0 ? std::generic_category().message(errno) : "it cannot be created";
  }
  return Result<std::ofstream>::Failure("the cockpit picture \"" + fileName +
                                        "\" cannot be written to the folder for temporary files (" + why + ")");
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file) {
  Result<std::vector<uint8_t>> bytes = ReadFileBytes(file);
  if (!bytes.ok()) throw Error("the cockpit picture cannot be read back from the folder for temporary files");
  return std::move(bytes).value();
}

// The longest file name the file systems of Linux take, in bytes (NAME_MAX).
constexpr size_t kLongestFileName = 255;

// The load, with the picture extracted into the first of `tempFolders` that takes it, or kept in
// memory when there are none (`tempFolders` null).
LoadResult Load(const std::filesystem::path& file, const std::vector<std::filesystem::path>* tempFolders,
                CockpitWindow& window, Dialogs& dialogs, PcxPalette& palette) {
  LoadResult result;
  try {
    // Type check: a file of another type changes nothing.
    // The file is read once; each value is what its own read of the file would give.
    const CockpitBytes cockpit(file);
    const CockpitHeader header = cockpit.Header();
    if (header.typeByte > 1) {
      dialogs.Message(WithReason(kIllegalCockpitText, PathToUtf8(file) + " has type byte " +
                                                          std::to_string(header.typeByte) +
                                                          "; a cockpit file has 0 (SVGA) or 1 (VGA)"));
      result.status = LoadStatus::kIllegal;
      return result;
    }
    const auto type = static_cast<CockpitType>(header.typeByte);
    result.type = type;

    ApplyPreviewLayout(window, type, cockpit);

    // Extract the picture.
    CockpitPicture picture = cockpit.Picture();
    const std::string fileName = PictureFileName(Cp1252ToUtf8(picture.name));
    std::vector<uint8_t> pcx;
    if (tempFolders == nullptr) {
      // No file is made, but a name that could not be given to one fails as it would.
      Result<> name = CheckPictureFileName(fileName);
      if (name && fileName.size() > kLongestFileName) {
        name = Result<>::Failure("the cockpit picture \"" + fileName +
                                 "\" cannot be written to the folder for temporary files (" +
                                 std::generic_category().message(ENAMETOOLONG) + ")");
      }
      if (!name) {
        dialogs.Error(WithReason(kUnableToCreatePcxText, name.reason()));
        result.status = LoadStatus::kCannotCreatePicture;
        return result;
      }
      pcx = std::move(picture.bytes);
    } else {
      Result<std::ofstream> out = CreateTempPicture(*tempFolders, fileName, result.tempPicture);
      if (!out.ok()) {
        dialogs.Error(WithReason(kUnableToCreatePcxText, out.reason()));
        result.status = LoadStatus::kCannotCreatePicture;
        return result;
      }
      out->write(reinterpret_cast<const char*>(picture.bytes.data()),
                 static_cast<std::streamsize>(picture.bytes.size()));
      out->close();
      if (!*out) throw Error("the cockpit picture cannot be written to the folder for temporary files");
      pcx = ReadWholeFile(result.tempPicture);
    }

    // Decode, scale and show.
    const TypeGeometry& geometry = GeometryOf(type);
    Picture24 preview;
    const PcxResult decoded = MakePreviewPicture(palette, pcx, geometry.previewWidth, geometry.previewHeight, preview);
    if (!decoded) {
      throw Error("the cockpit picture gives no bitmap (" + decoded.Text() + ")");
    }
    window.ShowPicture(std::move(preview), PreviewSource(std::move(pcx), palette));

    window.SetVersionText("1." + std::to_string(header.versionByte));
    window.SetCommandsEnabled(true);
    // The window saves the picture again later from the cockpit file, if it still holds this one;
    // the in-memory load (the command line's) has moved the bytes on and needs no digest.
    if (tempFolders != nullptr) result.pictureDigest = Sha256Hex(picture.bytes.data(), picture.bytes.size());
    result.status = LoadStatus::kLoaded;
  } catch (const std::exception& e) {
    result.cause = e.what();
    dialogs.Message(WithReason(kFailedToLoadText + PathToUtf8(file), result.cause));
    window.SetCommandsEnabled(false);
    result.status = LoadStatus::kFailed;
  }
  return result;
}

}  // namespace

LoadResult LoadCockpitFile(const std::filesystem::path& file, const std::vector<std::filesystem::path>& tempFolders,
                           CockpitWindow& window, Dialogs& dialogs, PcxPalette& palette) {
  return Load(file, &tempFolders, window, dialogs, palette);
}

LoadResult LoadCockpitFileInMemory(const std::filesystem::path& file, CockpitWindow& window, Dialogs& dialogs,
                                   PcxPalette& palette) {
  return Load(file, nullptr, window, dialogs, palette);
}

std::vector<std::filesystem::path> ReadRecentFiles(SettingsStore& settings) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i <= kMaxRecentFiles; ++i) {
    const std::string value = settings.ReadString(kSettingsSection, kRecentFileNamePrefix + std::to_string(i), "");
    if (!value.empty()) files.push_back(PathFromUtf8(value));
  }
  return files;
}

bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef _WIN32
  std::wstring left = a.lexically_normal().wstring(), right = b.lexically_normal().wstring();
  for (auto* text : {&left, &right}) {
    for (wchar_t& c : *text) c = static_cast<wchar_t>(std::towlower(c));
  }
  return left == right;
#else
  return a.lexically_normal() == b.lexically_normal();
#endif
}

namespace {

// The recent files and the last cockpit folder after a load of `file` that ended in `status`.
void RememberLoad(MainWindowState& state, const std::filesystem::path& file, LoadStatus status) {
  if (status != LoadStatus::kLoaded && status != LoadStatus::kFailed) return;
  try {
    if (!state.settings && state.openSettings) state.settings = state.openSettings();
    if (!state.settings) return;
    SettingsStore& settings = *state.settings;
    const std::vector<std::filesystem::path> before = ReadRecentFiles(settings);
    std::vector<std::filesystem::path> after;
    if (status == LoadStatus::kLoaded) after.push_back(file);
    for (const auto& earlier : before) {
      if (!SameFileName(earlier, file) && after.size() < static_cast<size_t>(kMaxRecentFiles)) {
        after.push_back(earlier);
      }
    }
    // Only the values that change are written.
    for (int i = 0; i < kMaxRecentFiles; ++i) {
      const std::string name = kRecentFileNamePrefix + std::to_string(i + 1);
      const std::string value = i < static_cast<int>(after.size()) ? PathToUtf8(after[i]) : "";
      if (settings.ReadString(kSettingsSection, name, "") != value) {
        settings.WriteString(kSettingsSection, name, value);
      }
    }
    if (status == LoadStatus::kLoaded) {
      const std::string folder = PathToUtf8(file.parent_path());
      if (settings.ReadString(kSettingsSection, kLastCockpitFolderName, "") != folder) {
        settings.WriteString(kSettingsSection, kLastCockpitFolderName, folder);
      }
    }
  } catch (const SettingsError&) {
    // The list is a convenience: the load itself went as it went.
  }
}

}  // namespace

LoadStatus BLoadCockpitClick(MainWindowState& state, CockpitWindow& window, Dialogs& dialogs) {
  // Choose the file.
  std::filesystem::path file = state.currentCockpitFile;
  if (!state.pendingCockpitFile.empty()) {
    file = state.pendingCockpitFile;
  } else if (auto chosen = dialogs.OpenFile(kOpenDialog1, state.lastCockpitFolder)) {
    file = *chosen;
  }
  if (file.empty()) return LoadStatus::kNothingChosen;
  state.pendingCockpitFile.clear();

  // Load it into the window's own folder inside the temp folder, so that two windows never
  // share a temporary picture; the state keeps what the load got as far as.
  if (!state.windowTemp) state.windowTemp = WindowTempFolder::Create(state.tempFolders);
  std::vector<std::filesystem::path> folders;
  if (state.windowTemp) folders.push_back(state.windowTemp->path());
  const LoadResult result = LoadCockpitFile(file, folders, window, dialogs, state.palette);
  if (result.type) state.cockpitType = *result.type;
  if (result.status == LoadStatus::kCannotCreatePicture) {
    // No earlier cockpit's picture may stand in for this one's.
    state.tempPicture.clear();
  } else if (!result.tempPicture.empty()) {
    state.tempPicture = result.tempPicture;
  }
  if (result.status != LoadStatus::kIllegal) state.pictureDigest = result.pictureDigest;
  if (result.status == LoadStatus::kFailed) {
    state.currentCockpitFile.clear();
  } else if (result.status != LoadStatus::kIllegal) {
    state.currentCockpitFile = file;
  }
  if (result.status == LoadStatus::kLoaded) state.lastCockpitFolder = file.parent_path();
  RememberLoad(state, file, result.status);
  return result.status;
}

}  // namespace vantorel
