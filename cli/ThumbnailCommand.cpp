// thumbnail: a cockpit file's thumbnail for file managers, as the freedesktop thumbnailer entry
// (packaging/vantorel.thumbnailer) runs it.
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "cli/Cli.h"
#include "cli/OutputFiles.h"
#include "cockpit/CockpitFile.h"
#include "commands/CockpitThumbnail.h"
#include "picture/files/PictureFiles.h"
#include "platform/FileText.h"
#include "platform/Utf8Path.h"

namespace vantorel::cli {

namespace {

// A time in whole seconds since 1970, as the thumbnail cache records it: decimal digits only.
std::string CheckedSeconds(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long seconds = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0)
    throw UsageError("--mtime needs a whole number of seconds, not '" + text + "'");
  return std::to_string(seconds);
}

}  // namespace

int Thumbnail(const Args& a) {
  const std::filesystem::path cockpit = PathFromUtf8(a.positional[0]), out = PathFromUtf8(a.positional[1]);
  const int size = ParseInt("SIZE", a.positional[2]);
  if (size < 1) throw UsageError("SIZE must be at least 1, not " + a.positional[2]);
  // The entries of the freedesktop thumbnail cache, when asked for: the file's URI and time, and
  // then its size too.
  std::vector<PngText> texts;
  if (const std::string* uri = a.Value("--uri")) texts.push_back({"Thumb::URI", *uri});
  if (const std::string* mtime = a.Value("--mtime")) texts.push_back({"Thumb::MTime", CheckedSeconds(*mtime)});
  if (!texts.empty()) {
    std::error_code ec;
    if (const auto length = std::filesystem::file_size(cockpit, ec); !ec)
      texts.push_back({"Thumb::Size", std::to_string(length)});
  }
  texts.push_back({"Software", "Vantorel " VANTOREL_VERSION});

  // Only the bytes a cockpit file uses are read, as every read of it does.
  Result<std::vector<uint8_t>> bytes = ReadFileBytes(cockpit, {.limit = kUsedFileBytes});
  if (!bytes) throw Failure("cannot read " + PathToUtf8(cockpit) + ": " + bytes.reason());
  const Result<Picture24> thumbnail = MakeCockpitThumbnail(*bytes, size, "\"" + PathToUtf8(cockpit) + "\"");
  if (!thumbnail) throw Failure(thumbnail.reason());
  // Nothing is written before the thumbnail is complete, and a file is replaced only by a whole
  // one: a file manager never finds a part of a picture. A thumbnail is a cache, made again when
  // lost: it is not waited for until it is on the disk.
  WriteCacheOutput(out, EncodeThumbnailPng(*thumbnail, texts, OutputName(out)));
  MessagesFor(out) << "Wrote " << thumbnail->Width() << "x" << thumbnail->Height() << " thumbnail to "
                   << OutputName(out) << "\n";
  return 0;
}

}  // namespace vantorel::cli
