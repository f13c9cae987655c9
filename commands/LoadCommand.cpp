#include "commands/LoadCommand.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "cockpit/Cp1252.h"
#include "commands/PreviewLayout.h"
#include "picture/PreviewPicture.h"
#include "platform/Utf8Path.h"

namespace vantorel {

std::string PictureFileName(const std::string& pictureName) {
  const size_t cut = pictureName.find_last_of("\\/:");
  return cut == std::string::npos ? pictureName : pictureName.substr(cut + 1);
}

namespace {

// Creates the temporary picture in the first folder where that works, and points the state at
// it. Nothing when no folder takes it.
std::optional<std::ofstream> CreateTempPicture(MainWindowState& state, const std::string& fileName) {
  if (fileName.empty() || fileName == "." || fileName == "..") return std::nullopt;
  const std::filesystem::path name = PathFromUtf8(fileName);
  for (const auto& folder : state.tempFolders) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows when the file is created
    state.tempPicture = folder / name;
    std::ofstream out(state.tempPicture, std::ios::binary | std::ios::trunc);
    if (out.is_open()) return out;
  }
  return std::nullopt;
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read \"" + file.string() + "\"");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read \"" + file.string() + "\"");
  return bytes;
}

}  // namespace

LoadOutcome BLoadCockpitClick(MainWindowState& state, CockpitWindow& window, Dialogs& dialogs, std::string* why) {
  // Choose the file.
  const std::filesystem::path previous = state.currentCockpitFile;
  if (!state.pendingCockpitFile.empty()) {
    state.currentCockpitFile = state.pendingCockpitFile;
  } else if (auto chosen = dialogs.OpenFile(kOpenDialog1)) {
    state.currentCockpitFile = *chosen;
  }
  if (state.currentCockpitFile.empty()) return LoadOutcome::NothingChosen;
  state.pendingCockpitFile.clear();

  try {
    // Type check: a file of another type changes nothing.
    const CockpitHeader header = ReadCockpitHeader(state.currentCockpitFile);
    if (header.typeByte > 1) {
      state.currentCockpitFile = previous;
      dialogs.Message(kIllegalCockpitText);
      return LoadOutcome::Illegal;
    }
    const auto type = static_cast<CockpitType>(header.typeByte);
    state.cockpitType = type;

    ApplyPreviewLayout(window, type, state.currentCockpitFile);

    // Extract the picture.
    const CockpitPicture picture = ReadCockpitPicture(state.currentCockpitFile);
    const std::string fileName = PictureFileName(Cp1252ToUtf8(picture.name));
    std::optional<std::ofstream> out = CreateTempPicture(state, fileName);
    if (!out) {
      dialogs.Error(kUnableToCreatePcxText);
      return LoadOutcome::CannotCreatePicture;
    }
    out->write(reinterpret_cast<const char*>(picture.bytes.data()), static_cast<std::streamsize>(picture.bytes.size()));
    out->close();
    if (!*out) throw std::runtime_error("cannot write \"" + state.tempPicture.string() + "\"");

    // Decode, scale and show.
    const bool svga = type == CockpitType::SVGA;
    Picture24 preview;
    const PcxOutcome decoded =
        MakePreviewPicture(ReadWholeFile(state.tempPicture), svga ? kSvgaPreviewWidth : kVgaPreviewWidth,
                           svga ? kSvgaPreviewHeight : kVgaPreviewHeight, preview);
    if (!decoded.Ok()) {
      throw std::runtime_error("the cockpit picture gives no bitmap (" + decoded.Text() + ")");
    }
    window.ShowPicture(preview);

    window.SetVersionText("1." + std::to_string(header.versionByte));
    window.SetCommandsEnabled(true);
    return LoadOutcome::Loaded;
  } catch (const std::exception& e) {
    if (why != nullptr) *why = e.what();
    dialogs.Message(kFailedToLoadText + PathToUtf8(state.currentCockpitFile));
    state.currentCockpitFile.clear();
    window.SetCommandsEnabled(false);
    return LoadOutcome::Failed;
  }
}

}  // namespace vantorel
