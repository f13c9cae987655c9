/*
 * Finds out what a game folder holds at present and compares it with a cockpit file.
 * ReadGameStatus gathers the pictures, the record of originals and the layouts in gp2.exe into one
 * GameStatus, and the other functions work from that snapshot without reading the disk again.
 * GameCockpit turns it back into cockpit contents, and StatusLineFor reduces it to one line of
 * text. Fields are filled in stages and an early return leaves the later ones unset, so exeReads
 * must be checked before a layout is used.
 */
#include "commands/GameStatus.h"

#include <exception>

#include "picture/PCX.h"
#include "platform/FileText.h"
#include "platform/GameFiles.h"
#include "platform/Sha256.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// Tells three cases apart: no regular file leaves present false, a file that cannot be read is
// present with a failed reads and no bytes, and a file that was read keeps its bytes even when
// they do not decode.
InstalledPicture ReadInstalledPicture(const std::filesystem::path& gp2Folder, CockpitType type) {
  InstalledPicture picture;
  picture.type = type;
  picture.file = GamePicture(gp2Folder, type);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(picture.file, ec)) return picture;
  Result<std::vector<uint8_t>> bytes = ReadFileBytes(picture.file);
  picture.present = true;
  if (!bytes.ok()) {
    picture.reads = Result<>::Failure(bytes.reason());
    return picture;
  }
  picture.bytes = std::move(bytes).value();
  picture.reads = PictureReads(picture.bytes, &picture.width, &picture.height);
  return picture;
}

// Whether gp2.exe is the game's own: what its kept original is, or not kept at all (never
// patched, or restored).
bool IsGamesOwn(const Result<OriginalsRecord>& record, const std::string& exeSha256) {
  if (!record.ok()) return false;  // a damaged record tells nothing
  for (const KeptOriginal& k : record->files) {
    // Only the entry for gp2.exe decides; a record without one falls through to true, as nothing
    // was kept for it.
    if (k.file != kGp2ExeName) continue;
    if (k.original == KeptOriginal::Original::kPresent) return k.sha256 == exeSha256;
    return k.original == KeptOriginal::Original::kNone;
  }
  return true;
}

}  // namespace

// Decodes the whole picture just to learn whether it can be. Either pointer may be null, and
// neither target is written on failure.
Result<> PictureReads(const std::vector<uint8_t>& bytes, int32_t* width, int32_t* height) {
  PcxPalette palette;  // only whether it reads matters here
  TPCX reader(palette);
  Bitmap bitmap;
  const PcxResult read = reader.LoadBitmap(bytes, bitmap);
  if (!read) return Result<>::Failure(read.Text());
  if (width != nullptr) *width = bitmap.Width();
  if (height != nullptr) *height = bitmap.Height();
  return Result<>::Success();
}

GameStatus ReadGameStatus(const std::filesystem::path& gp2Folder, const std::filesystem::path& cockpitFile,
                          CockpitType cockpitType) {
  GameStatus status;
  status.gp2Folder = gp2Folder;
  status.cockpitFile = cockpitFile;
  status.cockpitType = cockpitType;
  // The cockpit is read first: one that cannot be read stops here, before the game is looked at.
  std::vector<LayoutValue> cockpitLayout;
  CockpitPicture cockpitPicture;
  if (!cockpitFile.empty()) {
    // One CockpitBytes serves both values, so the layout and the picture come from the same
    // reading of the file.
    const CockpitBytes cockpit(cockpitFile);
    cockpitLayout = LayoutOf(cockpit);
    cockpitPicture = cockpit.Picture();
  }
  std::error_code ec;
  if (gp2Folder.empty() || !std::filesystem::is_directory(gp2Folder, ec)) return status;
  const std::filesystem::path exe = FindGameFile(gp2Folder, kGp2ExeName);
  if (!std::filesystem::exists(exe, ec)) return status;
  status.gp2Exe = exe;

  // The enum values 0 and 1 are the indexes into pictures and layouts, here and below.
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    status.pictures[static_cast<int>(type)] = ReadInstalledPicture(gp2Folder, type);
  }
  status.originals = ReadOriginalsRecord(gp2Folder);

  Result<std::vector<uint8_t>> bytes = ReadFileBytes(exe);
  if (!bytes.ok()) {
    status.exeReads = Result<>::Failure(bytes.reason());
    status.holds = GameHolds::kUnreadable;
    return status;
  }
  // Size, hash and layouts are all taken from the same bytes, so they describe one state of
  // gp2.exe.
  status.exeSize = bytes->size();
  status.exeSha256 = Sha256Hex(bytes->data(), bytes->size());
  for (CockpitType type : {CockpitType::SVGA, CockpitType::VGA}) {
    status.layouts[static_cast<int>(type)] = ReadGameLayout(bytes.value(), type);
  }
  status.gamesOwn = IsGamesOwn(*status.originals, status.exeSha256);

  // The loop above has set both layouts, so the optional can be dereferenced; cockpitType selects
  // the one to compare.
  const Result<GameLayout>& layout = *status.layouts[static_cast<int>(cockpitType)];
  if (!cockpitFile.empty() && layout.ok()) {
    status.layoutHeld = layout->Holds(cockpitLayout);
    const InstalledPicture& installed = status.pictures[static_cast<int>(cockpitType)];
    // The comparison is byte for byte, so a picture that looks the same but is encoded differently
    // does not count as held.
    status.pictureHeld = installed.present && installed.bytes == cockpitPicture.bytes;
  }
  // The layout decides first: a matching picture under a different layout is not reported as this
  // cockpit. One readable layout of the two is enough to avoid kUnreadable.
  if (status.layoutHeld) {
    status.holds = status.pictureHeld ? GameHolds::kThisCockpit : GameHolds::kThisLayout;
  } else if (!status.layouts[0]->ok() && !status.layouts[1]->ok()) {
    status.holds = GameHolds::kUnreadable;
  } else {
    status.holds = status.gamesOwn ? GameHolds::kGamesOwnLayout : GameHolds::kAnotherLayout;
  }
  return status;
}

std::optional<CockpitType> InstalledType(const GameStatus& status) {
  const bool svga = status.pictures[0].present, vga = status.pictures[1].present;
  // Equal flags mean both pictures are there or neither is, and then the type cannot be told.
  if (svga == vga) return std::nullopt;
  return svga ? CockpitType::SVGA : CockpitType::VGA;
}

// Rebuilds cockpit contents from the snapshot. The checks run in the order the status was filled,
// because the layouts are unset when gp2.exe is missing or could not be read.
Result<CockpitContents> GameCockpit(const GameStatus& status, CockpitType type) {
  using Failed = Result<CockpitContents>;
  if (status.gp2Exe.empty()) return Failed::Failure("no gp2.exe in \"" + PathToUtf8(status.gp2Folder) + "\"");
  if (!status.exeReads.ok()) return Failed::Failure(status.exeReads.reason());
  const Result<GameLayout>& layout = *status.layouts[static_cast<int>(type)];
  if (!layout.ok()) return Failed::Failure("\"" + PathToUtf8(status.gp2Exe) + "\": " + layout.reason());
  std::string unclear;
  // Collects all unclear values before failing, so one message names them together. Passing this
  // loop is also what makes the front() calls below valid.
  for (const ReadBackValue& v : layout->values) {
    if (v.Unique()) continue;
    unclear += std::string(unclear.empty() ? "" : ", ") + ElementName(v.element) + (v.axis == Axis::kX ? " x" : " y") +
               (v.values.empty() ? " (no value gives it)" : " (more than one value gives it)");
  }
  if (!unclear.empty()) {
    return Failed::Failure("the " + std::string(CockpitTypeName(type)) + " layout in \"" + PathToUtf8(status.gp2Exe) +
                           "\" cannot be told back as one cockpit file: " + unclear);
  }
  const InstalledPicture& picture = status.pictures[static_cast<int>(type)];
  if (!picture.present) {
    return Failed::Failure("no " + std::string(CockpitTypeName(type)) + " cockpit picture at \"" +
                           PathToUtf8(picture.file) + "\"");
  }
  // Fails only when there are no bytes to export; a picture that was read but does not decode is
  // still passed on as it is.
  if (!picture.reads.ok() && picture.bytes.empty()) return Failed::Failure(picture.reads.reason());
  CockpitContents contents;
  contents.typeByte = static_cast<uint8_t>(type);
  contents.versionByte = kExportVersionByte;
  for (size_t i = 0; i < kElementTable.size(); ++i) {
    // The layout lists x then y for each element in table order, with the LCD position last: rev3,
    // at index 3, takes values 6 and 7.
    contents.coordinates[i] = {static_cast<uint16_t>(layout->values[2 * i].values.front()),
                               static_cast<uint16_t>(layout->values[2 * i + 1].values.front())};
  }
  // A position read back is one a cockpit file of the type holds, so some LCD byte gives it.
  contents.lcdByte = *LcdByteFor(contents.typeByte, layout->values.back().values.front());
  contents.pictureName = PathToUtf8(picture.file.filename());
  contents.picture = picture.bytes;
  return contents;
}

const char* GameHoldsText(GameHolds holds) {
  switch (holds) {
    case GameHolds::kNoGp2Folder: return "no GP2 folder";
    case GameHolds::kUnreadable: return "gp2.exe cannot be read";
    case GameHolds::kThisCockpit: return "this cockpit";
    case GameHolds::kThisLayout: return "this cockpit's layout, another picture";
    case GameHolds::kGamesOwnLayout: return "the game's own layout";
    case GameHolds::kAnotherLayout: return "another layout";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string StatusLine(GameHolds holds) { return std::string("In GP2 now: ") + GameHoldsText(holds); }

// Does not let a standard exception out: it tries with the cockpit first, then without it, and if
// that also throws it reports gp2.exe as unreadable.
std::string StatusLineFor(const std::filesystem::path& gp2Folder, const std::filesystem::path& cockpitFile,
                          CockpitType cockpitType) {
  try {
    return StatusLine(ReadGameStatus(gp2Folder, cockpitFile, cockpitType).holds);
  } catch (const std::exception&) {
    // The cockpit file no longer reads: the game alone.
  }
  try {
    return StatusLine(ReadGameStatus(gp2Folder).holds);
  } catch (const std::exception&) {
    return StatusLine(GameHolds::kUnreadable);
  }
}

}  // namespace vantorel
