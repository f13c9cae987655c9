// vantorel-cli thumbnail, and the freedesktop thumbnailer entry that runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CockpitFixture.h"
#include "TestFiles.h"
#include "cockpit/CockpitFile.h"
#include "picture/GraphicTools.h"
#include "picture/Thumbnail.h"
#include "picture/files/PictureFiles.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;
using ::testing::HasSubstr;

// Set by the build, so the tests read the examples and packaging files straight from the source
// tree.
const std::filesystem::path kSource(VANTOREL_SOURCE_DIR);
const std::filesystem::path kExamples = kSource / "examples";

// The text entries (tEXt chunks) of a PNG file, keyword to text, in the file's order.
std::vector<std::pair<std::string, std::string>> PngTexts(const Bytes& png) {
  std::vector<std::pair<std::string, std::string>> texts;
  // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
  // checksum of 4 bytes each. The loop ends when no room is left for those.
  for (size_t at = 8; at + 12 <= png.size();) {
    // The length is big-endian: bytes 0, 0, 1, 2 give 258. Widening to size_t first keeps a high
    // byte from overflowing int when shifted by 24.
    const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    if (type == "tEXt") {
      const std::string body(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
      // A zero byte parts keyword and text: in "Software" it stands at index 8, and the text
      // begins at 9.
      const size_t zero = body.find('\0');
      texts.emplace_back(body.substr(0, zero), body.substr(zero + 1));
    }
    // A chunk at 8 with 13 bytes of data puts the next one at 8 + 12 + 13 = 33.
    at += 12 + length;
  }
  return texts;
}

// What the thumbnail must show: the cockpit picture decoded whole and resized with the preview's
// filter to the fitted size.
Picture24 ExpectedThumbnail(const std::filesystem::path& cockpit, int32_t size) {
  // The picture goes through a file because ReadPcxFile takes a path; the result is in memory and
  // does not need the folder afterwards.
  TempDir dir;
  WriteFile(dir / "c.pcx", ReadCockpitPicture(cockpit).bytes);
  PcxPalette palette;
  Picture24 picture = ReadPcxFile(dir / "c.pcx", palette);
  const PictureSize fitted = FitThumbnail(picture.Width(), picture.Height(), size);
  // A picture that already fits stays as decoded, so the comparison also catches a command that
  // filters or enlarges it without need.
  if (fitted.width != picture.Width())
    ResizeBitmap(picture, fitted.width, fitted.height, kMitchellFilterIndex, kStretchFiltered);
  return picture;
}

TEST(CliThumbnail, WritesTheFittedPictureWithTheCacheEntriesAskedFor) {
  TempDir dir;
  const std::filesystem::path cockpit = kExamples / "svga-sample.vtl";
  auto r = RunCli({"thumbnail", cockpit.string(), (dir / "t.png").string(), "128", "--uri",
                   "file:///home/ann/cockpits/svga-sample.vtl", "--mtime", "1700000000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote 128x96 thumbnail to " + (dir / "t.png").string() + "\n");
  const Bytes png = ReadFile(dir / "t.png");
  // Decoded pixels are compared, not PNG bytes, so the compression of the file does not matter.
  EXPECT_TRUE(DecodeImage(png, ImageFormat::kPng, "t.png") == ExpectedThumbnail(cockpit, 128));
  // The order counts, as PngTexts keeps that of the file. Thumb::Size is the length of the cockpit
  // file, not of its picture or of the PNG.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Thumb::URI", "file:///home/ann/cockpits/svga-sample.vtl"},
      {"Thumb::MTime", "1700000000"},
      {"Thumb::Size", std::to_string(std::filesystem::file_size(cockpit))},
      {"Software", "Vantorel " VANTOREL_VERSION},
  };
  EXPECT_EQ(PngTexts(png), expected);

  // Without them only the program is named; a VGA cockpit smaller than the size keeps its own.
  r = RunCli({"thumbnail", (kExamples / "vga-sample.vtl").string(), (dir / "v.png").string(), "512"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes vga = ReadFile(dir / "v.png");
  EXPECT_TRUE(DecodeImage(vga, ImageFormat::kPng, "v.png") == ExpectedThumbnail(kExamples / "vga-sample.vtl", 512));
  EXPECT_EQ(PngTexts(vga).size(), 1u);
}

TEST(CliThumbnail, AFileThatDoesNotLoadLeavesNoOutput) {
  TempDir dir;
  Bytes illegal = ReadFile(kExamples / "svga-sample.vtl");
  // Neither 0 (SVGA) nor 1 (VGA), in a file that is otherwise whole, so the type byte alone causes
  // the refusal.
  illegal[kCockpitTypeOffset] = 7;
  WriteFile(dir / "illegal.vtl", illegal);
  Bytes cut = ReadFile(kExamples / "svga-sample.vtl");
  // Half the file still has its header; what runs short is the picture, and the reason has to say
  // so.
  cut.resize(cut.size() / 2);
  WriteFile(dir / "cut.vtl", cut);
  struct Case {
    const char* file;
    const char* reason;
  };
  // The last file is never written, which makes it the case of a cockpit that cannot be opened.
  const Case cases[] = {
      {"illegal.vtl", "Illegal cockpit file!"},
      {"cut.vtl", "picture bytes that can be read"},
      {"missing.vtl", "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = RunCli({"thumbnail", (dir / c.file).string(), (dir / "t.png").string(), "128"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("vantorel-cli: error: "));
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    // All cases share one output path, so even an empty or partly written file left by a failed
    // run is noticed.
    EXPECT_FALSE(std::filesystem::exists(dir / "t.png"));
  }
  // Wrong arguments are usage errors, and write nothing either.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"128x"}, {"0"}, {"-4"}, {"128", "--mtime", "-1"}, {"128", "--mtime", "soon"}}) {
    // The cockpit and output path are good ones, so only the size or time added below can be at
    // fault: trailing text, zero, a negative number or a word.
    std::vector<std::string> call = {"thumbnail", (kExamples / "svga-sample.vtl").string(), (dir / "t.png").string()};
    call.insert(call.end(), args.begin(), args.end());
    SCOPED_TRACE(args.back());
    // Code 2 tells a wrong call from a cockpit that does not load, which gives 1 above.
    EXPECT_EQ(RunCli(call).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "t.png"));
  }
}

#ifndef _WIN32
// The thumbnailer entry as a file manager reads it: "Key=value" lines of [Thumbnailer Entry].
std::map<std::string, std::string> ThumbnailerEntry() {
  std::map<std::string, std::string> keys;
  std::istringstream in(test::ReadText(kSource / "packaging" / "vantorel.thumbnailer"));
  std::string line, group;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A heading changes the group for the lines after it; keys before the first heading or under
    // another one are left out.
    if (line[0] == '[') {
      group = line;
    } else if (group == "[Thumbnailer Entry]" && line.find('=') != std::string::npos) {
      // Split at the first '=' only, so a value may hold more of them. A key given twice keeps its
      // last value.
      keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return keys;
}

// A file manager's run of the entry: the program TryExec names found in PATH (here the built
// one's folder), Exec split into words, each field code replaced by one argument, the thumbnail
// written into the cache folder of the normal size, 128 pixels.
TEST(Thumbnailer, TheEntrysOwnCommandLineMakesTheThumbnail) {
  const std::map<std::string, std::string> entry = ThumbnailerEntry();
  // Asserted first, because the run below reads Exec with at(), which throws when the key is
  // missing.
  ASSERT_EQ(entry.count("Exec"), 1u);
  EXPECT_EQ(entry.at("TryExec"), "vantorel-cli");
  // The type the package's MIME file defines.
  EXPECT_EQ(entry.at("MimeType"), "application/x-vantorel-vtl;");
  // The entry and the MIME file must name the same type, or a file manager would never pick this
  // thumbnailer for cockpits. The ';' above only ends the entry's list.
  EXPECT_THAT(test::ReadText(kSource / "packaging" / "vantorel.xml"),
              HasSubstr("<mime-type type=\"application/x-vantorel-vtl\">"));

  TempDir home;
  const std::filesystem::path cache = home / ".cache" / "thumbnails" / "normal";
  std::filesystem::create_directories(cache);
  std::filesystem::create_directories(home / "Cockpits");
  // The blank in the first name checks that a path reaches the program as one argument.
  const std::filesystem::path good = home / "Cockpits" / "My Cockpit.vtl", broken = home / "Cockpits" / "broken.vtl";
  std::filesystem::copy_file(kExamples / "svga-sample.vtl", good);
  WriteFile(broken, Bytes(900, 0));
  // The name comes from the entry and only the folder from the build, so an entry naming another
  // program cannot pass by running the built one.
  const std::filesystem::path program = std::filesystem::path(VANTOREL_CLI).parent_path() / entry.at("TryExec");

  auto run = [&](const std::filesystem::path& input, const std::filesystem::path& output) {
    std::vector<std::string> words;
    std::istringstream exec(entry.at("Exec"));
    // Exec is split before the codes are replaced; the other way round "My Cockpit.vtl" would fall
    // into two arguments. A code is replaced only where it is a whole word.
    for (std::string word; exec >> word;) {
      if (word == "%i") word = input.string();
      if (word == "%u") word = "file://" + input.string();
      if (word == "%o") word = output.string();
      if (word == "%s") word = "128";
      words.push_back(word);
    }
    EXPECT_EQ(words.front(), entry.at("TryExec"));
    // The first word is the program's own name, already given as the path, so only the words after
    // it are arguments.
    return test::RunProgram(program, std::vector<std::string>(words.begin() + 1, words.end()),
                            {"HOME=" + home.path().string()});
  };
  // The file manager chooses this name and hands it over as %o; the command has to write to
  // exactly that path.
  const std::filesystem::path thumbnail = cache / "5d41402abc4b2a76b9719d911017c592.png";
  auto r = run(good, thumbnail);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes png = ReadFile(thumbnail);
  const Picture24 shown = DecodeImage(png, ImageFormat::kPng, "the thumbnail");
  EXPECT_EQ(shown.Width(), 128);
  EXPECT_EQ(shown.Height(), 96);
  // Size alone would not show a wrong picture, so the pixels are compared with the reference as
  // well.
  EXPECT_TRUE(shown == ExpectedThumbnail(good, 128));

  const std::filesystem::path failed = cache / "7d793037a0760186574b0282f2f435e7.png";
  r = run(broken, failed);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(failed));
  // The good thumbnail is still the only entry: the failed run left no partial or temporary file
  // in the cache under any name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator()), 1);
}
#endif

}  // namespace
}  // namespace vantorel
