// decode, resize and preview: pictures.
#include <iostream>
#include <stdexcept>

#include "cli/Cli.h"
#include "cli/CliDialogs.h"
#include "cli/OutputFiles.h"
#include "cockpit/CockpitFile.h"
#include "commands/LoadCommand.h"
#include "commands/PreviewCanvas.h"
#include "picture/GraphicTools.h"
#include "picture/PCX.h"
#include "picture/files/PictureFiles.h"
#include "platform/Utf8Path.h"

namespace vantorel::cli {

int Decode(const Args& a) {
  const std::filesystem::path in = PathFromUtf8(a.positional[0]), out = PathFromUtf8(a.positional[1]);
  const ImageFormat format = OutputFormat(out, a.Value("--format"));
  // Any extension: the reader judges the bytes.
  PcxPalette palette;
  const Picture24 picture = ReadPcxFile(in, palette);
  WriteImageFile(out, picture, format);
  MessagesFor(out) << "Wrote " << picture.Width() << "x" << picture.Height() << " picture to " << OutputName(out)
                   << "\n";
  return 0;
}

int Resize(const Args& a) {
  // Both sizes are there: the parser requires them.
  const int w = ParseInt("--width", *a.Value("--width")), h = ParseInt("--height", *a.Value("--height"));
  const int filter = a.Value("--filter") ? ParseInt("--filter", *a.Value("--filter")) : 6;
  const int method = a.Value("--method") ? ParseInt("--method", *a.Value("--method")) : 1;
  if (filter < 1 || filter > 6) throw UsageError("--filter must be 1 to 6");
  if (method != 0 && method != 1) throw UsageError("--method must be 0 or 1");
  if (w < 0 && h < 0) throw Failure("both sizes are negative: give at least one of --width and --height");
  const std::filesystem::path out = PathFromUtf8(a.positional[1]);
  const ImageFormat format = OutputFormat(out, a.Value("--format"));

  PcxPalette palette;
  Picture24 picture = ReadImageFile(PathFromUtf8(a.positional[0]), true, palette);
  // The size the picture gets, a negative side following from the other by the aspect ratio (as
  // the resampler computes it), is checked before any memory is taken for it.
  auto aspect = [](int32_t side, int32_t otherNew, int32_t otherOld) {
    const auto product =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(side) * static_cast<int64_t>(otherNew)));
    return product / otherOld;
  };
  const int32_t newWidth = w >= 0 ? w : aspect(picture.Width(), h, picture.Height());
  const int32_t newHeight = h >= 0 ? h : aspect(picture.Height(), w, picture.Width());
  CheckPictureSize(newWidth, newHeight, "the resized picture");
  try {
    ResizeBitmap(picture, w, h, filter, method);
  } catch (const std::domain_error&) {
    throw Failure(a.positional[0] + ": a picture of " + std::to_string(picture.Width()) + "x" +
                  std::to_string(picture.Height()) + " pixels cannot be resized");
  }
  WriteImageFile(out, picture, format);
  MessagesFor(out) << "Wrote " << picture.Width() << "x" << picture.Height() << " picture to " << OutputName(out)
                   << "\n";
  return 0;
}

int Preview(const Args& a) {
  const std::filesystem::path cockpit = PathFromUtf8(a.positional[0]), out = PathFromUtf8(a.positional[1]);
  const ImageFormat format = OutputFormat(out, a.Value("--format"));
  CheckedCockpitType(cockpit);

  // The window's load of this file, drawn on a canvas in place of the window. On Linux the
  // picture stays in memory; Windows refuses more names than a check beforehand could tell, so
  // there the picture goes through a temporary file as in the window.
  PreviewCanvas canvas;
  CliDialogs dialogs(MessagesFor(out), {});
  dialogs.TreatMessagesAsErrors();
  PcxPalette palette;
#ifdef _WIN32
  ScopedTempFolder temp;
  const LoadResult loaded = LoadCockpitFile(cockpit, {temp.path()}, canvas, dialogs, palette);
#else
  const LoadResult loaded = LoadCockpitFileInMemory(cockpit, canvas, dialogs, palette);
#endif
  if (loaded.status != LoadStatus::kLoaded) {
    std::string line;
    // The boxes' first lines; the cause (the reason under a box's first line) follows once.
    for (const auto& e : dialogs.errors()) line += (line.empty() ? "" : "; ") + e.substr(0, e.find('\n'));
    throw Failure(line + (loaded.cause.empty() ? "" : " (" + loaded.cause + ")"));
  }
  const Picture24 preview = std::move(canvas).Render(a.Has("--markers"));
  WriteImageFile(out, preview, format);
  MessagesFor(out) << "Wrote " << preview.Width() << "x" << preview.Height() << " preview to " << OutputName(out)
                   << "\n";
  return 0;
}

}  // namespace vantorel::cli
