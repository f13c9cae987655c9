#include "commands/LoadCommand.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "cockpit/Cp1252.h"
#include "commands/PreviewLayout.h"
#include "picture/PreviewPicture.h"
#include "platform/FileText.h"
#include "platform/Result.h"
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
// place tried. Nothing when no folder takes it.
std::optional<std::ofstream> CreateTempPicture(const std::vector<std::filesystem::path>& folders,
                                               const std::string& fileName, std::filesystem::path& path) {
  if (fileName.empty() || fileName == "." || fileName == ".." || IsReservedDeviceName(fileName)) return std::nullopt;
  const std::filesystem::path name = PathFromUtf8(fileName);
  for (const auto& folder : folders) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows when the file is created
    path = folder / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.is_open()) return out;
  }
  return std::nullopt;
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file) {
  Result<std::vector<uint8_t>> bytes = ReadFileBytes(file);
  if (!bytes.ok()) throw Error("cannot read \"" + file.string() + "\"");
  return std::move(bytes).value();
}

}  // namespace

LoadResult LoadCockpitFile(const std::filesystem::path& file, const std::vector<std::filesystem::path>& tempFolders,
                           CockpitWindow& window, Dialogs& dialogs, PcxPalette& palette) {
  LoadResult result;
  try {
    // Type check: a file of another type changes nothing.
    // The file is read once; each value is what its own read of the file would give.
    const CockpitBytes cockpit(file);
    const CockpitHeader header = cockpit.Header();
    if (header.typeByte > 1) {
      dialogs.Message(kIllegalCockpitText);
      result.status = LoadStatus::kIllegal;
      return result;
    }
    const auto type = static_cast<CockpitType>(header.typeByte);
    result.type = type;

    ApplyPreviewLayout(window, type, cockpit);

    // Extract the picture.
    const CockpitPicture picture = cockpit.Picture();
    const std::string fileName = PictureFileName(Cp1252ToUtf8(picture.name));
    std::optional<std::ofstream> out = CreateTempPicture(tempFolders, fileName, result.tempPicture);
    if (!out) {
      dialogs.Error(kUnableToCreatePcxText);
      result.status = LoadStatus::kCannotCreatePicture;
      return result;
    }
    out->write(reinterpret_cast<const char*>(picture.bytes.data()), static_cast<std::streamsize>(picture.bytes.size()));
    out->close();
    if (!*out) throw Error("cannot write \"" + result.tempPicture.string() + "\"");

    // Decode, scale and show.
    const TypeGeometry& geometry = GeometryOf(type);
    Picture24 preview;
    std::vector<uint8_t> pcx = ReadWholeFile(result.tempPicture);
    const PcxResult decoded = MakePreviewPicture(palette, pcx, geometry.previewWidth, geometry.previewHeight, preview);
    if (!decoded) {
      throw Error("the cockpit picture gives no bitmap (" + decoded.Text() + ")");
    }
    window.ShowPicture(preview, PreviewSource(std::move(pcx), palette));

    window.SetVersionText("1." + std::to_string(header.versionByte));
    window.SetCommandsEnabled(true);
    result.status = LoadStatus::kLoaded;
  } catch (const std::exception& e) {
    result.cause = e.what();
    dialogs.Message(kFailedToLoadText + PathToUtf8(file));
    window.SetCommandsEnabled(false);
    result.status = LoadStatus::kFailed;
  }
  return result;
}

LoadStatus BLoadCockpitClick(MainWindowState& state, CockpitWindow& window, Dialogs& dialogs) {
  // Choose the file.
  std::filesystem::path file = state.currentCockpitFile;
  if (!state.pendingCockpitFile.empty()) {
    file = state.pendingCockpitFile;
  } else if (auto chosen = dialogs.OpenFile(kOpenDialog1)) {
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
  if (result.status == LoadStatus::kFailed) {
    state.currentCockpitFile.clear();
  } else if (result.status != LoadStatus::kIllegal) {
    state.currentCockpitFile = file;
  }
  return result.status;
}

}  // namespace vantorel
