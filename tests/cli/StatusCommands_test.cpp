// vantorel-cli status and export, run as a player runs them: a cockpit patched into a game
// folder reads back as that cockpit, and the cockpit exported from the game patches the game
// into the bytes it already holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <variant>

#include "CockpitFixture.h"
#include "TestFiles.h"
#include "patch/Layout.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CliResult;
using test::ReadFile;
using test::RunCli;
using test::WriteFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A JSON value, read strictly: enough to check that status --json is JSON and to look into it.
struct Json {
  // The alternative held is the JSON type. Every number is kept as a double, which holds any
  // int32_t exactly, and a default-made Json is null because nullptr_t comes first.
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>, std::map<std::string, Json>> v;

  // A missing key, or a value that is no object, gives the shared null instead of throwing. A
  // chain such as s["cockpit"]["layoutHeld"].True() therefore runs to its end and fails as an
  // ordinary expectation.
  const Json& operator[](const std::string& key) const {
    static const Json null;
    const auto* object = std::get_if<std::map<std::string, Json>>(&v);
    if (object == nullptr || object->count(key) == 0) return null;
    return object->at(key);
  }
  // Anything but an array reads as an empty one. Indexing the result is unchecked, so callers
  // assert the size first or use at().
  const std::vector<Json>& Array() const {
    static const std::vector<Json> none;
    const auto* array = std::get_if<std::vector<Json>>(&v);
    return array == nullptr ? none : *array;
  }
  // The fallback text differs from "", so a missing string is not taken for an empty one.
  std::string Text() const { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<none>"; }
  // The fallback lies far outside the int32_t range and so never equals a layout value.
  double Number() const { return std::holds_alternative<double>(v) ? std::get<double>(v) : -1e300; }
  bool True() const { return std::holds_alternative<bool>(v) && std::get<bool>(v); }
};

// A recursive descent parser over one cursor, at_. A failed step returns none and leaves the
// cursor where it stopped, and every caller passes the failure up, so a reader serves for a single
// Read().
class JsonReader {
 public:
  // Only a reference is kept: the text must outlive the reader.
  explicit JsonReader(const std::string& text) : s_(text) {}
  // The value, or none when the text is not exactly one JSON value.
  std::optional<Json> Read() {
    std::optional<Json> value = Value();
    Blanks();
    // Text left after the value, as in "{} x", makes the whole input invalid.
    if (!value || at_ != s_.size()) return std::nullopt;
    return value;
  }

 private:
  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  // Blanks are skipped even when c does not follow, but the character found stays unread, so the
  // caller can try another one, as Value() does with ',' and then the closing bracket.
  bool Take(char c) {
    Blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // What follows the word is not looked at: "truex" reads as true and the "x" then fails in the
  // caller. at_ must not lie past the end, or compare() throws; Value() has checked that.
  bool Word(const char* word) {
    const std::string w = word;
    if (s_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < s_.size() && s_[at_] != '"') {
      const char c = s_[at_++];
      // JSON allows control characters in strings only as escapes. Without the cast, bytes from
      // 0x80 up would be negative where char is signed, and the UTF-8 folder name in the output
      // would be refused.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return std::nullopt;
      const char e = s_[at_++];
      // The two strings run in parallel: 'n' is at index 5 of the first, and index 5 of the second
      // is the line feed it stands for.
      const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
      if (const size_t k = simple.find(e); k != std::string::npos) {
        out += meant[k];
      } else if (e == 'u' && at_ + 4 <= s_.size()) {
        // Four hexadecimal digits become one byte: "000a" gives 10.
        out += static_cast<char>(std::stoi(s_.substr(at_, 4), nullptr, 16));  // control characters only
        at_ += 4;
      } else {
        return std::nullopt;
      }
    }
    // The loop also stops at the end of the text; then the closing quote is missing.
    if (at_ >= s_.size()) return std::nullopt;
    ++at_;
    return out;
  }
  std::optional<Json> Value() {
    Blanks();
    if (at_ >= s_.size()) return std::nullopt;
    const char c = s_[at_];
    if (c == '{') {
      ++at_;
      std::map<std::string, Json> object;
      // The empty object is settled here because the loop below needs at least one member. That
      // also refuses "{"a":1,}": after the comma String() finds no quote.
      if (Take('}')) return Json{object};
      do {
        std::optional<std::string> key = String();
        if (!key || !Take(':')) return std::nullopt;
        std::optional<Json> value = Value();
        // A repeated key is an error, so no value can silently replace an earlier one.
        if (!value || object.count(*key) != 0) return std::nullopt;
        object[*key] = *value;
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
      return Json{object};
    }
    if (c == '[') {
      ++at_;
      std::vector<Json> array;
      // As with objects, "[]" is taken here, and "[1,]" fails because ']' starts no value.
      if (Take(']')) return Json{array};
      do {
        std::optional<Json> value = Value();
        if (!value) return std::nullopt;
        array.push_back(*value);
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
      return Json{array};
    }
    if (c == '"') {
      std::optional<std::string> text = String();
      if (!text) return std::nullopt;
      return Json{*text};
    }
    if (Word("true")) return Json{true};
    if (Word("false")) return Json{false};
    if (Word("null")) return Json{nullptr};
    // Whole numbers only: of "1.5" the "1" is taken, and the ".5" left over makes the caller fail.
    const size_t begin = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    // Neither a lone '-' nor a character that starts no value moves past a digit; both end here.
    if (at_ == begin || (s_[begin] == '-' && at_ == begin + 1)) return std::nullopt;
    return Json{std::stod(s_.substr(begin, at_ - begin))};
  }

  const std::string& s_;
  // The next byte to read; it only moves forward and never beyond s_.size().
  size_t at_ = 0;
};

// Keeps the numbers in their order and drops the rest, so two layouts can be compared with one
// expectation.
std::vector<int32_t> Values(const std::vector<LayoutValue>& layout) {
  std::vector<int32_t> values;
  for (const LayoutValue& v : layout) values.push_back(v.value);
  return values;
}

// Each test gets a fresh game folder and settings folder, both inside dir_, so no test sees what
// another patched.
class CliStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name holds a blank and a letter outside ASCII, so every run also checks that such a path
    // gets through the arguments and the output.
    gp2_ = dir_.path() / PathFromUtf8("GP2 \xC3\x9C");
    fs::create_directories(gp2_ / "BITMAPS");
    WriteFile(gp2_ / "GP2.EXE", test::FakeGp2Exe());
  }
  // Keeps the runs away from the settings of whoever runs the tests.
  std::vector<std::string> Env() const { return {"XDG_CONFIG_HOME=" + PathToUtf8(dir_ / "config")}; }
  CliResult Run(std::vector<std::string> args) {
    // The option goes right after the command: {"status", "c.vtl"} becomes {"status", "--gp2",
    // folder, "c.vtl"}. args must hold at least the command.
    args.insert(args.begin() + 1, {"--gp2", PathToUtf8(gp2_)});
    return RunCli(args, Env());
  }
  // A cockpit of the type with random positions, LCD byte and picture colour.
  fs::path MakeCockpit(const std::string& name, uint8_t typeByte, std::mt19937& rng) {
    test::CockpitSpec spec;
    spec.typeByte = typeByte;
    spec.lcdByte = static_cast<uint8_t>(rng());
    spec.picture = test::SolidPcx(typeByte == 0 ? 64 : 32, 24, static_cast<uint8_t>(rng()), 7, 9);
    // One pair for each element of the table. The language does not fix which of the two rng()
    // calls runs first, so tests compare with what the file holds, not with fixed numbers.
    for (size_t i = 0; i < kElementTable.size(); ++i) {
      spec.coords.emplace_back(static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng() % 640));
    }
    // A name used again replaces the earlier file, as the round trip does on each pass.
    const fs::path file = dir_ / name;
    WriteFile(file, test::MakeCockpit(spec));
    return file;
  }
  // Without a line feed find() gives npos, and the whole output is returned.
  std::string FirstLine(const CliResult& r) { return r.out.substr(0, r.out.find('\n')); }

  test::TempDir dir_;
  fs::path gp2_;
};

// For generated cockpits of both types: patch, then status says the game holds this cockpit;
// export gives a file of the same 59 values and picture, and patching with it changes no byte.
TEST_F(CliStatus, PatchStatusExportRoundTrip) {
  std::mt19937 rng(2025);
  // Each type comes twice; rng lives outside the loop, so the second time brings another cockpit.
  for (uint8_t typeByte : {0, 1, 0, 1}) {
    const std::string type = typeByte == 0 ? "SVGA" : "VGA";
    SCOPED_TRACE(type);
    const fs::path cockpit = MakeCockpit("c.vtl", typeByte, rng);
    // With --picture both halves are installed; the layout alone would give "this cockpit's
    // layout, another picture" below.
    ASSERT_EQ(Run({"patch", PathToUtf8(cockpit), "--picture"}).exitCode, 0);

    const CliResult status = Run({"status", PathToUtf8(cockpit)});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(FirstLine(status), "In GP2 now: this cockpit");
    EXPECT_THAT(status.out, HasSubstr("its layout is in gp2.exe, its picture is installed"));

    const CliResult json = Run({"status", PathToUtf8(cockpit), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::optional<Json> parsed = JsonReader(json.out).Read();
    ASSERT_TRUE(parsed.has_value()) << json.out;
    const Json& s = *parsed;
    EXPECT_EQ(s["holds"].Text(), "this cockpit");
    EXPECT_EQ(s["line"].Text(), "In GP2 now: this cockpit");
    EXPECT_TRUE(s["cockpit"]["layoutHeld"].True());
    EXPECT_TRUE(s["cockpit"]["pictureHeld"].True());
    EXPECT_EQ(s["gp2Folder"].Text(), PathToUtf8(gp2_));
    const std::vector<LayoutValue> layout = ReadLayout(cockpit);
    const std::vector<Json>& read = s["layouts"][type]["values"].Array();
    // Stops the test here on a different count, since the loop indexes read by the positions of
    // layout.
    ASSERT_EQ(read.size(), layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
      // An entry carries a list of values; after a patch it must hold exactly one, and the
      // assertion keeps [0] in range.
      ASSERT_EQ(read[i]["values"].Array().size(), 1u) << i;
      EXPECT_EQ(read[i]["values"].Array()[0].Number(), layout[i].value) << i;
      EXPECT_EQ(read[i]["element"].Text(), ElementName(layout[i].element));
    }
    const std::vector<Json>& pictures = s["pictures"].Array();
    ASSERT_EQ(pictures.size(), 2u);
    // The list is in the order of the type byte: SVGA at 0, VGA at 1.
    EXPECT_TRUE(pictures[typeByte]["present"].True());
    EXPECT_TRUE(pictures[typeByte]["reads"].True());
    EXPECT_EQ(s["originals"]["files"].Array().at(0)["file"].Text(), "gp2.exe");

    const fs::path exported = dir_ / "exported.vtl";
    const CliResult exportRun = Run({"export", PathToUtf8(exported), "--type", typeByte == 0 ? "svga" : "vga"});
    ASSERT_EQ(exportRun.exitCode, 0) << exportRun.err;
    EXPECT_EQ(ReadCockpitHeader(exported).typeByte, typeByte);
    EXPECT_EQ(Values(ReadLayout(exported)), Values(layout));
    // The picture must come back byte for byte, not merely decode to the same pixels.
    EXPECT_EQ(ReadCockpitPicture(exported).bytes, ReadCockpitPicture(cockpit).bytes);

    // Taken between the two patches: it already holds the first cockpit, so any byte the exported
    // one writes differently shows up.
    const Bytes exe = ReadFile(gp2_ / "GP2.EXE");
    ASSERT_EQ(Run({"patch", PathToUtf8(exported), "--picture"}).exitCode, 0);
    EXPECT_EQ(ReadFile(gp2_ / "GP2.EXE"), exe);
    EXPECT_EQ(FirstLine(Run({"status", PathToUtf8(cockpit)})), "In GP2 now: this cockpit");
    // Back to the game's own files for the next type.
    ASSERT_EQ(Run({"restore"}).exitCode, 0);
  }
}

// The one line through a game folder's life.
TEST_F(CliStatus, SaysWhatTheGameHolds) {
  std::mt19937 rng(7);
  const fs::path one = MakeCockpit("one.vtl", 0, rng);
  // Same type as the first but other random values, so only the contents can tell the two apart.
  const fs::path other = MakeCockpit("other.vtl", 0, rng);
  const auto line = [&](std::vector<std::string> args) {
    const CliResult r = Run(args);
    // EXPECT, not ASSERT: a failed ASSERT returns without a value, which a lambda returning a
    // string cannot do.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return FirstLine(r);
  };
  EXPECT_EQ(line({"status"}), "In GP2 now: the game's own layout");
  EXPECT_EQ(line({"status", PathToUtf8(one)}), "In GP2 now: the game's own layout");
  // No --picture here, which is why status later finds the layout of this cockpit but not its
  // picture.
  ASSERT_EQ(Run({"patch", PathToUtf8(one)}).exitCode, 0);
  // With no cockpit file to compare, status can only tell that the layout is not the game's own.
  EXPECT_EQ(line({"status"}), "In GP2 now: another layout");
  EXPECT_EQ(line({"status", PathToUtf8(other)}), "In GP2 now: another layout");
  EXPECT_EQ(line({"status", PathToUtf8(one)}), "In GP2 now: this cockpit's layout, another picture");
  ASSERT_EQ(Run({"restore"}).exitCode, 0);
  EXPECT_EQ(line({"status", PathToUtf8(one)}), "In GP2 now: the game's own layout");

  // RunCli directly, since Run would add the folder that exists. A missing folder is an answer of
  // status, not a failure, hence exit code 0.
  const CliResult none = RunCli({"status", "--gp2", PathToUtf8(dir_ / "nowhere")}, Env());
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(FirstLine(none), "In GP2 now: no GP2 folder");
  const CliResult noneJson = RunCli({"status", "--gp2", PathToUtf8(dir_ / "nowhere"), "--json"}, Env());
  const std::optional<Json> parsed = JsonReader(noneJson.out).Read();
  ASSERT_TRUE(parsed.has_value()) << noneJson.out;
  EXPECT_EQ((*parsed)["holds"].Text(), "no GP2 folder");
}

TEST_F(CliStatus, ExportSaysWhatItCannotDo) {
  std::mt19937 rng(11);
  // Neither picture, then both: the type must be given.
  for (int pictures = 0; pictures < 2; ++pictures) {
    const CliResult r = Run({"export", PathToUtf8(dir_ / "out.vtl")});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("give --type svga or --type vga"));
    // Written at the end of the body, so the first pass runs with no picture and the second with
    // both; neither case settles the type.
    WriteFile(gp2_ / "BITMAPS" / "CPITHI.PCX", test::SolidPcx(8, 4, 1, 2, 3));
    WriteFile(gp2_ / "BITMAPS" / "CPITLOW.PCX", test::SolidPcx(8, 4, 1, 2, 3));
  }
  // The game's own bytes are no cockpit file's layout.
  CliResult r = Run({"export", PathToUtf8(dir_ / "out.vtl"), "--type", "svga"});
  // Code 1, not 2: the arguments are right, but what the game holds cannot be exported.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("cannot be told back as one cockpit file"));
  EXPECT_FALSE(fs::exists(dir_ / "out.vtl"));

  // A patched layout without its type's picture.
  fs::remove(gp2_ / "BITMAPS" / "CPITLOW.PCX");
  // Patched without --picture, so the layout can now be exported and only the missing picture is
  // left to fail on.
  ASSERT_EQ(Run({"patch", PathToUtf8(MakeCockpit("v.vtl", 1, rng))}).exitCode, 0);
  r = Run({"export", PathToUtf8(dir_ / "out.vtl"), "--type", "vga"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("no VGA cockpit picture"));
  r = Run({"export", PathToUtf8(dir_ / "out.vtl"), "--type", "ega"});
  EXPECT_EQ(r.exitCode, 2);

  // To standard output, the message on standard error.
  ASSERT_EQ(Run({"patch", PathToUtf8(MakeCockpit("s.vtl", 0, rng)), "--picture"}).exitCode, 0);
  // CPITLOW.PCX is still gone, so only the SVGA picture is there and no --type is needed.
  r = Run({"export", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, StartsWith("Wrote the SVGA cockpit that GP2 holds"));
  // The output is the cockpit file itself; a message mixed into it would shift the bytes read back
  // here.
  WriteFile(dir_ / "stdout.vtl", r.out);
  EXPECT_EQ(Values(ReadLayout(dir_ / "stdout.vtl")), Values(ReadLayout(dir_ / "s.vtl")));
}

}  // namespace
}  // namespace vantorel
