// TShellExt: its properties, Register and Unregister step by step, on the registry store file,
// and with the desktop's own association in a sandboxed user's folders.
#include "shell/ShellExt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DesktopSandbox.h"
#include "Recorders.h"
#include "ResultAssert.h"
#include "TestFiles.h"
#include "commands/AssociationCommands.h"
#include "platform/ProgramPath.h"
#include "platform/Registry.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

using test::ApplyMainWindowValuesFor;
using test::ReadText;
using test::RecordingDialogs;
using test::Succeeded;
using test::TempDir;
using test::WriteFile;
#ifndef _WIN32
using test::DesktopShellExt;
using test::HaveTool;
using test::RunTool;
using test::Snapshot;
using test::ToolResult;
#endif
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The blank in this path lets the expected values show quoting: the command must wrap the program
// in quotes, while the icon value carries the path bare.
constexpr const char* kProgramWithBlanks = "/opt/My Programs/vantorel";

TEST(ShellExt, ConstructionValues) {
  // The second argument takes the desktop association. Null leaves the object with the registry
  // steps alone, as in the other tests that run on every platform.
  TShellExt shellExt(std::make_unique<RegistryFileStore>(""), nullptr);
  EXPECT_EQ(shellExt.IconIndex(), 0);
  EXPECT_EQ(shellExt.ExtDescription(), "");
  EXPECT_EQ(shellExt.FileDescription(), "");
  EXPECT_EQ(shellExt.Extension(), "");
  // Set directly, without the replacement by the program's own path.
  EXPECT_EQ(shellExt.OpenWith(), "[Self]");
  EXPECT_TRUE(shellExt.OpenWithMe());
  EXPECT_EQ(shellExt.ParamString(), "");
}

TEST(ShellExt, SetterRules) {
  // The path depends on where the test program was built, so the expected value is looked up at
  // run time.
  const std::string self = PathToUtf8(ProgramExecutable());
  // An empty path would let the cases below pass with an OpenWith that had merely been emptied, so
  // the test stops here.
  ASSERT_FALSE(self.empty());
  // The steps run on a freshly built object; openWith and openWithMe are what its getters must
  // return afterwards.
  struct Case {
    const char* what;
    std::function<void(TShellExt&)> steps;
    std::string openWith;
    bool openWithMe;
  };
  // The expected "[Self]" or the program's path tells whether SetOpenWithMe(true) ever ran: that
  // call does the replacing, and setting false only opens OpenWith to changes without restoring an
  // earlier value.
  const Case cases[] = {
      {"OpenWith is ignored while OpenWithMe is true", [](TShellExt& s) { s.SetOpenWith("/x/prog"); }, "[Self]", true},
      {"OpenWithMe false keeps OpenWith", [](TShellExt& s) { s.SetOpenWithMe(false); }, "[Self]", false},
      {"OpenWith is taken once OpenWithMe is false",
       [](TShellExt& s) {
         // This has to come first, since SetOpenWith is dropped without an error while OpenWithMe
         // is true, as the first case shows.
         s.SetOpenWithMe(false);
         s.SetOpenWith("/x/prog");
       },
       "/x/prog", false},
      {"OpenWithMe true replaces OpenWith, also when it was already true", [](TShellExt& s) { s.SetOpenWithMe(true); },
       self, true},
      {"OpenWithMe true replaces a path set before",
       [](TShellExt& s) {
         s.SetOpenWithMe(false);
         s.SetOpenWith("/x/prog");
         // Going back to true discards "/x/prog"; the path set by hand is not kept for later.
         s.SetOpenWithMe(true);
       },
       self, true},
      {"OpenWithMe false after true keeps the program's path",
       [](TShellExt& s) {
         s.SetOpenWithMe(true);
         s.SetOpenWithMe(false);
       },
       self, false},
      {"the main window's values", [](TShellExt& s) { ApplyMainWindowValues(s); }, self, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, because OpenWithMe and OpenWith carry over from one step to the
    // next.
    TShellExt shellExt(std::make_unique<RegistryFileStore>(""), nullptr);
    c.steps(shellExt);
    EXPECT_EQ(shellExt.OpenWith(), c.openWith);
    EXPECT_EQ(shellExt.OpenWithMe(), c.openWithMe);
  }
}

// Records every change and fails the one numbered `failAt` (1-based; 0: none).
class ScriptedRegistry : public ClassesRegistry {
 public:
  // TShellExt takes ownership of the registry, so a test can't look into it afterwards; the calls
  // go into a vector the test owns. That vector must outlive the registry, hence its declaration
  // before the TShellExt in each test.
  ScriptedRegistry(std::vector<std::string>& calls, int failAt) : calls_(calls), failAt_(failAt) {}
  Result<> SetDefaultValue(const std::string& key, const std::string& value) override {
    // The text holds both key and value unescaped, so comparing one string checks the exact key,
    // the exact value and, by its position in the vector, the order.
    return Record("set " + key + " = " + value);
  }
  Result<> DeleteTree(const std::string& key) override { return Record("delete " + key); }
  // Every key reads as absent, so no earlier registration can influence the steps.
  std::optional<std::string> ReadDefaultValue(const std::string&) override { return std::nullopt; }
  std::string Location() const override { return "scripted"; }

 private:
  // The call is stored before the failure is decided, so the failing call is recorded too. With
  // failAt 2 the second call makes the size 2 and fails, leaving two entries; with 0 nothing
  // fails, because the size is at least 1 here.
  Result<> Record(std::string call) {
    calls_.push_back(std::move(call));
    if (static_cast<int>(calls_.size()) == failAt_) return Result<>::Failure("injected failure");
    return Result<>::Success();
  }
  std::vector<std::string>& calls_;
  int failAt_;
};

TEST(ShellExt, RegisterWritesTheStepsInOrderAndStopsAtAFailure) {
  // The extension's key points to the type's key by name, "VTL File", and the other three steps
  // fill in that type. The icon value is path, comma and index without quotes; the command quotes
  // the program and the parameter separately.
  const std::vector<std::string> steps = {
      "set .VTL = VTL File",
      "set VTL File = GP2 Gaugewright File",
      "set VTL File\\DefaultIcon = /opt/My Programs/vantorel,0",
      "set VTL File\\Shell\\Open\\Command = \"/opt/My Programs/vantorel\" \"%1\"",
  };
  // Zero is the run without a failure; 1 to 4 fail each of the four steps in turn.
  for (int failAt = 0; failAt <= 4; ++failAt) {
    SCOPED_TRACE("failing step " + std::to_string(failAt));
    std::vector<std::string> calls;
    TShellExt shellExt(std::make_unique<ScriptedRegistry>(calls, failAt), nullptr);
    // Uses a fixed program path in place of the test program's own, so the expected steps can be
    // written out as constants.
    ApplyMainWindowValuesFor(shellExt, kProgramWithBlanks);
    RecordingDialogs dialogs;
    const Result<> done = AssociateVtl(shellExt, dialogs);
    EXPECT_EQ(done.ok(), failAt == 0);
    // With failAt 3 three calls are expected: two that succeeded and the one that failed. The
    // fourth must not be tried.
    const size_t made = failAt == 0 ? steps.size() : static_cast<size_t>(failAt);
    EXPECT_EQ(calls, std::vector<std::string>(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(made)));
    // The registry's reason has to come through AssociateVtl unchanged; a success carries an empty
    // reason.
    EXPECT_EQ(done.reason(), failAt == 0 ? "" : "injected failure");
    // The message appears only after all the steps succeeded. On a failure AssociateVtl shows
    // nothing and leaves the reporting to its caller through the result.
    EXPECT_EQ(dialogs.calls, failAt == 0 ? std::vector<std::string>{std::string("information:") + kAssociatedMessage}
                                         : std::vector<std::string>{});
  }
}

// Each property gets a value unlike the main window's, so a constant left in Register, or two
// properties mixed up, would show in the recorded calls.
TEST(ShellExt, RegisterBuildsEachValueFromItsProperty) {
  std::vector<std::string> calls;
  TShellExt shellExt(std::make_unique<ScriptedRegistry>(calls, 0), nullptr);
  shellExt.SetIconIndex(12);
  shellExt.SetExtDescription("Other Type");
  // Quotes inside the description must reach the registry as they are; escaping belongs to the
  // store's file format, not to Register.
  shellExt.SetFileDescription("Other \"quoted\" description");
  shellExt.SetExtension(".abc");
  // Without this the next line would have no effect, and the icon and command would be built from
  // "[Self]".
  shellExt.SetOpenWithMe(false);
  shellExt.SetOpenWith("C:\\Program Files\\Other\\other.exe");
  // The whole parameter string is put in one pair of quotes, so "-o %1" becomes a single quoted
  // argument and is not split at the blank.
  shellExt.SetParamString("-o %1");
  ASSERT_TRUE(Succeeded(shellExt.Register()));
  EXPECT_THAT(calls, ElementsAre("set .abc = Other Type", "set Other Type = Other \"quoted\" description",
                                 "set Other Type\\DefaultIcon = C:\\Program Files\\Other\\other.exe,12",
                                 "set Other Type\\Shell\\Open\\Command = \"C:\\Program Files\\Other\\other.exe\" "
                                 "\"-o %1\""));
}

TEST(ShellExt, UnregisterDeletesBothKeysAndStopsAtAFailure) {
  // Two keys are deleted, so 1 and 2 cover a failure at either one and 0 the full run.
  for (int failAt = 0; failAt <= 2; ++failAt) {
    SCOPED_TRACE("failing step " + std::to_string(failAt));
    std::vector<std::string> calls;
    TShellExt shellExt(std::make_unique<ScriptedRegistry>(calls, failAt), nullptr);
    ApplyMainWindowValues(shellExt);
    RecordingDialogs dialogs;
    EXPECT_EQ(RemoveVtlAssociation(shellExt, dialogs).ok(), failAt == 0);
    const std::vector<std::string> all = {"delete .VTL", "delete VTL File"};
    // A failure at step 1 leaves one call. A failure at step 2 leaves two, the same as success,
    // because the failing call is recorded as well; the result and the dialogs tell those two runs
    // apart.
    EXPECT_EQ(calls, std::vector<std::string>(all.begin(), all.begin() + (failAt == 1 ? 1 : 2)));
    EXPECT_EQ(dialogs.calls, failAt == 0 ? std::vector<std::string>{std::string("information:") + kUnassociatedMessage}
                                         : std::vector<std::string>{});
  }
}

// ---- Register and Unregister on the registry store file

class StoreShellExt : public ::testing::Test {
 protected:
  // The fixture only names this path and creates none of the folders, so the first write has to
  // make them.
  std::filesystem::path StoreFile() const { return dir_ / "data" / "vantorel" / "classes.reg"; }
  // Each call gives a new object with a store of its own on the same file, so objects in one test
  // share state only through that file.
  TShellExt Make() const {
    TShellExt shellExt(std::make_unique<RegistryFileStore>(StoreFile()), nullptr);
    ApplyMainWindowValuesFor(shellExt, kProgramWithBlanks);
    return shellExt;
  }
  // A second store on the same file, separate from the one inside the TShellExt: what it reads has
  // really been written. Some tests keep it open across a Register, so it must also see changes
  // made by the other store.
  RegistryFileStore Store() const { return RegistryFileStore(StoreFile()); }

  TempDir dir_;
};

TEST_F(StoreShellExt, RegisterWritesTheFourEntriesWithTheirQuoting) {
  TShellExt shellExt = Make();
  RecordingDialogs dialogs;
  // Registering twice writes the same values again and says so both times.
  ASSERT_TRUE(Succeeded(AssociateVtl(shellExt, dialogs)));
  const std::string first = ReadText(StoreFile());
  ASSERT_TRUE(Succeeded(AssociateVtl(shellExt, dialogs)));
  // Comparing the whole text shows that the second registration neither adds a duplicate section
  // nor reorders the existing ones.
  EXPECT_EQ(ReadText(StoreFile()), first);
  EXPECT_THAT(dialogs.calls, ElementsAre(std::string("information:") + kAssociatedMessage,
                                         std::string("information:") + kAssociatedMessage));

  auto store = Store();
  EXPECT_EQ(store.ReadDefaultValue(".VTL"), "VTL File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File"), "GP2 Gaugewright File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\DefaultIcon"), "/opt/My Programs/vantorel,0");
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\Shell\\Open\\Command"), "\"/opt/My Programs/vantorel\" \"%1\"");
  // The keys above the command exist, as the registry creates them, without a value.
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\Shell"), std::nullopt);
  // ReadDefaultValue gives nullopt both for a missing key and for a key without a value, so only
  // the text proves that Shell and Shell\Open exist: they have a section but no @ line. In the
  // command's value each quote is stored with a backslash before it.
  EXPECT_EQ(first,
            "; Vantorel's file-type entries, as they stand under HKEY_CLASSES_ROOT on Windows.\n"
            "; One section a key; @ is the key's default value.\n"
            "\n[.VTL]\n@=\"VTL File\"\n"
            "\n[VTL File]\n@=\"GP2 Gaugewright File\"\n"
            "\n[VTL File\\DefaultIcon]\n@=\"/opt/My Programs/vantorel,0\"\n"
            "\n[VTL File\\Shell]\n"
            "\n[VTL File\\Shell\\Open]\n"
            "\n[VTL File\\Shell\\Open\\Command]\n@=\"\\\"/opt/My Programs/vantorel\\\" \\\"%1\\\"\"\n");
}

TEST_F(StoreShellExt, RegisterReplacesWhatAnotherProgramRegistered) {
  auto store = Store();
  // Lower case on purpose: the value is read back below as .VTL, so both spellings must lead to
  // the same key.
  ASSERT_TRUE(store.SetDefaultValue(".vtl", "Other.Type").ok());
  ASSERT_TRUE(store.SetDefaultValue("VTL File\\Shell\\Open\\Command", "other.exe %1").ok());
  TShellExt shellExt = Make();
  ASSERT_TRUE(Succeeded(shellExt.Register()));
  EXPECT_EQ(store.ReadDefaultValue(".VTL"), "VTL File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\Shell\\Open\\Command"), "\"/opt/My Programs/vantorel\" \"%1\"");
}

TEST_F(StoreShellExt, UnregisterDeletesBothTreesWithEverythingBeneath) {
  auto store = Store();
  TShellExt shellExt = Make();
  ASSERT_TRUE(Succeeded(shellExt.Register()));
  // Entries other programs added beneath our keys go with them; neighbours stay.
  for (const char* key : {".vtl\\OpenWithProgids", "VTL File\\Shell\\Edit\\Command", "VTL Files", ".VTLX", ".PCX"}) {
    // The first key lies beneath .VTL in other letter case and must go with it. "VTL Files" and
    // ".VTLX" merely begin with the names of the deleted keys, so a deletion that compared plain
    // text prefixes would wrongly take them.
    ASSERT_TRUE(store.SetDefaultValue(key, "other").ok());
  }
  RecordingDialogs dialogs;
  ASSERT_TRUE(Succeeded(RemoveVtlAssociation(shellExt, dialogs)));
  EXPECT_THAT(dialogs.calls, ElementsAre(std::string("information:") + kUnassociatedMessage));
  for (const char* gone : {".VTL", ".vtl\\OpenWithProgids", "VTL File", "VTL File\\DefaultIcon",
                           "VTL File\\Shell\\Open\\Command", "VTL File\\Shell\\Edit\\Command"}) {
    EXPECT_EQ(store.ReadDefaultValue(gone), std::nullopt) << gone;
  }
  for (const char* kept : {"VTL Files", ".VTLX", ".PCX"}) EXPECT_EQ(store.ReadDefaultValue(kept), "other") << kept;
  // The closing bracket is part of the pattern, because the section [VTL Files] is still in the
  // file and would match "VTL File" alone.
  EXPECT_THAT(ReadText(StoreFile()), Not(HasSubstr("VTL File]")));

  // Once everything is gone, so is the store file.
  for (const char* kept : {"VTL Files", ".VTLX", ".PCX"}) ASSERT_TRUE(store.DeleteTree(kept).ok());
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

// Deleting a key that does not exist counts as success, so removal can be repeated, and it must
// not create a store file along the way.
TEST_F(StoreShellExt, UnregisteringWhatIsNotRegisteredSucceeds) {
  TShellExt shellExt = Make();
  RecordingDialogs dialogs;
  EXPECT_TRUE(Succeeded(RemoveVtlAssociation(shellExt, dialogs)));
  EXPECT_THAT(dialogs.calls, ElementsAre(std::string("information:") + kUnassociatedMessage));
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(StoreShellExt, AStoreThatCannotBeWrittenFailsAtTheFirstStep) {
  // A file where the store's folder belongs: no one, not even root, can write the store.
  std::filesystem::create_directories(dir_ / "data");
  WriteFile(dir_ / "data" / "vantorel", std::string("in the way"));
  TShellExt shellExt = Make();
  RecordingDialogs dialogs;
  const Result<> done = AssociateVtl(shellExt, dialogs);
  EXPECT_FALSE(done.ok());
  EXPECT_THAT(dialogs.calls, IsEmpty());
  // The reason names the first key and the store's path, which shows that the run stopped before
  // the type's own key.
  EXPECT_THAT(done.reason(), HasSubstr("Failed to write key .VTL to " + PathToUtf8(StoreFile())));
  EXPECT_EQ(ReadText(dir_ / "data" / "vantorel"), "in the way");
}

TEST_F(StoreShellExt, ConstructionValuesNeverTouchTheRoot) {
  // With no names set, the keys would be the root itself: both operations refuse.
  auto store = Store();
  // Gives the root something to lose: if an empty key name were taken as the root, this entry
  // would vanish from the file.
  ASSERT_TRUE(store.SetDefaultValue(".PCX", "PCX File").ok());
  const std::string before = ReadText(StoreFile());
  // Built directly and not through Make, which would fill in the names this test needs to be
  // missing.
  TShellExt shellExt(std::make_unique<RegistryFileStore>(StoreFile()), nullptr);
  const Result<> registered = shellExt.Register();
  EXPECT_FALSE(registered.ok());
  EXPECT_THAT(registered.reason(), HasSubstr("not a key name"));
  EXPECT_FALSE(shellExt.Unregister().ok());
  EXPECT_EQ(ReadText(StoreFile()), before);
}

#ifndef _WIN32

TEST_F(DesktopShellExt, RegisterWritesTheDesktopFiles) {
  TShellExt shellExt = Make();
  ASSERT_TRUE(Succeeded(shellExt.Register()));

  const auto package = Data() / "mime" / "packages" / "vantorel-vtl.xml";
  const auto desktop = Data() / "applications" / "vantorel-vtl.desktop";
  EXPECT_EQ(ReadText(package),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!-- Written by Vantorel when it was associated with the file type; removed with the association. -->\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-vantorel-vtl\">\n"
            "    <comment>GP2 Gaugewright File</comment>\n"
            "    <icon name=\"vantorel\"/>\n"
            "    <glob pattern=\"*.vtl\" case-sensitive=\"false\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // The program's path holds a dollar sign, a double quote and a backtick, which need escaping
  // twice: once for the quoted Exec argument and once for the string value as a whole. So $
  // becomes \$ and then \\$ in the file. The apostrophe, blanks and parentheses need only the
  // surrounding quotes.
  EXPECT_EQ(ReadText(desktop),
            "# Written by Vantorel when it was associated with the file type; removed with the association.\n"
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vantorel\n"
            "Exec=\"" +
                dir_.path().string() +
                "/Vantorel's \\\\$Games (x86)/van\\\\\"tor\\\\`el\" %f\n"
                "Icon=vantorel\n"
                "MimeType=application/x-vantorel-vtl;\n"
                "NoDisplay=true\n"
                "Terminal=false\n");
  // The default is written as a single id, while the added associations form a list that ends in a
  // semicolon.
  EXPECT_EQ(ReadText(Config() / "mimeapps.list"),
            "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
            "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;\n");
  // The validator and the cache are checked only where the tools are installed; the comparisons
  // above hold without them.
  if (HaveTool("desktop-file-validate")) {
    const ToolResult valid = RunTool({"desktop-file-validate", desktop.string()}, Environment());
    EXPECT_EQ(valid.exitCode, 0);
    EXPECT_EQ(valid.out, "");
  }
  // update-mime-database produces mime.cache, so the file shows that Register had the database
  // rebuilt after writing the package.
  if (HaveTool("update-mime-database")) {
    EXPECT_TRUE(std::filesystem::exists(Data() / "mime" / "mime.cache"));
  }
}

TEST_F(DesktopShellExt, UnregisterRemovesExactlyWhatRegisterAdded) {
  // Other programs' types, entries and defaults, some of them for our own type.
  std::filesystem::create_directories(Config());
  // The added associations already name other.desktop for our type, so removal has to take one id
  // out of the list and not drop the whole line.
  WriteFile(Config() / "mimeapps.list",
            std::string("[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\n"
                        "application/x-vantorel-vtl=other.desktop;\nimage/png=gimp.desktop;\n"));
  std::filesystem::create_directories(Data() / "applications");
  std::filesystem::create_directories(Data() / "mime" / "packages");
  WriteFile(Data() / "applications" / "other.desktop",
            std::string("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
                        "MimeType=application/x-vantorel-vtl;\n"));
  WriteFile(Data() / "mime" / "packages" / "other.xml", std::string("<mime-info/>\n"));
  const auto before = Snapshot(dir_.path());

  TShellExt shellExt = Make();
  ASSERT_TRUE(Succeeded(shellExt.Register()));
  // Our entry goes to the front of the existing list, ahead of other.desktop, and the lines for
  // other types keep their place.
  EXPECT_EQ(ReadText(Config() / "mimeapps.list"),
            "[Default Applications]\ntext/plain=gedit.desktop\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
            "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;other.desktop;\n"
            "image/png=gimp.desktop;\n");
  ASSERT_TRUE(Succeeded(shellExt.Unregister()));
  // The snapshot was taken before Register, so the store, the package and the desktop entry must
  // be gone and mimeapps.list must be back to its earlier text.
  EXPECT_EQ(Snapshot(dir_.path()), before);
  // Again, with nothing of ours left: nothing changes.
  ASSERT_TRUE(Succeeded(shellExt.Unregister()));
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

// Removing puts back the default the association replaced, and hides the system's entries that
// would still open the files, saying so under the usual sentence.
TEST_F(DesktopShellExt, RemovingPutsBackTheEarlierDefaultAndHidesSystemEntries) {
  const std::string packageEntry =
      "[Desktop Entry]\nType=Application\nName=Vantorel\nExec=vantorel %f\nMimeType=application/x-vantorel-vtl;\n";
  const std::string earlierDefault = "[Default Applications]\napplication/x-vantorel-vtl=other.desktop\n";
  const std::string restoredLine = "other.desktop opens .VTL files again, as before the association.";
  const std::string listed = "it is listed under Removed Associations in " + (Config() / "mimeapps.list").string();
  const std::string hiddenLine =
      "vantorel.desktop, installed for all users, no longer opens .VTL files for you: " + listed + ".";
  // Builds the line expected for a default set in a system list. The file is given relative to the
  // sandbox, as in "system-config/mimeapps.list", and shown with its full path.
  const auto defaultLine = [&](const std::string& id, const std::string& file) {
    return id + " is the default for .VTL files set for all users in " + (dir_ / file).string() + "; " + listed +
           ", which not every desktop applies to a default.";
  };
  struct Case {
    const char* what;
    std::string before;                                       // the user's mimeapps.list ("" for none)
    std::vector<std::pair<std::string, std::string>> system;  // files below the system folders
    // With 2, the second Register finds our own entry as the default; it must still remember
    // other.desktop as the one to put back.
    int registrations;
    std::string after;               // the user's mimeapps.list after removing ("" for none)
    std::vector<std::string> lines;  // under the usual sentence
  };
  // In the last case the lists name vantorel.desktop, then site.desktop and vantorel.desktop
  // again. Each is appended once after the user's own old.desktop, giving old, vantorel, site, and
  // vantorel.desktop is reported only for the list where it was met first. An entry for text/plain
  // alone is left as it is.
  const Case cases[] = {
      {"no earlier default, no system entry", "", {}, 1, "", {}},
      {"an earlier default", earlierDefault, {}, 1, earlierDefault, {restoredLine}},
      {"an earlier default, associated twice", earlierDefault, {}, 2, earlierDefault, {restoredLine}},
      {"an earlier default among other lines",
       "[Default Applications]\ntext/plain=gedit.desktop\napplication/x-vantorel-vtl=other.desktop;b.desktop;\n"
       "image/png=gimp.desktop\n",
       {},
       1,
       "[Default Applications]\ntext/plain=gedit.desktop\napplication/x-vantorel-vtl=other.desktop;b.desktop;\n"
       "image/png=gimp.desktop\n",
       {restoredLine}},
      {"the package's entry",
       "",
       {{"system-data/applications/vantorel.desktop", packageEntry}},
       1,
       "[Removed Associations]\napplication/x-vantorel-vtl=vantorel.desktop;\n",
       {hiddenLine}},
      {"the package's entry and an earlier default",
       earlierDefault,
       {{"system-data/applications/vantorel.desktop", packageEntry}},
       1,
       earlierDefault + "\n[Removed Associations]\napplication/x-vantorel-vtl=vantorel.desktop;\n",
       {restoredLine, hiddenLine}},
      {"a vantorel.desktop for other types only",
       "",
       {{"system-data/applications/vantorel.desktop", "[Desktop Entry]\nType=Application\nMimeType=text/plain;\n"}},
       1,
       "",
       {}},
      {"system defaults, in either system list",
       "[Removed Associations]\napplication/x-vantorel-vtl=old.desktop;\n",
       {{"system-config/mimeapps.list", "[Default Applications]\napplication/x-vantorel-vtl=vantorel.desktop\n"},
        {"system-data/applications/mimeapps.list",
         "[Default Applications]\napplication/x-vantorel-vtl=site.desktop;vantorel.desktop;\n"}},
       1,
       "[Removed Associations]\napplication/x-vantorel-vtl=old.desktop;vantorel.desktop;site.desktop;\n",
       {defaultLine("vantorel.desktop", "system-config/mimeapps.list"),
        defaultLine("site.desktop", "system-data/applications/mimeapps.list")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one sandbox, so the user's and the system's folders are emptied first;
    // otherwise a hidden entry or a store from one case would change the next.
    for (const auto& folder : {Data(), Config(), SystemData(), SystemConfig()}) std::filesystem::remove_all(folder);
    if (!c.before.empty()) {
      std::filesystem::create_directories(Config());
      WriteFile(Config() / "mimeapps.list", c.before);
    }
    for (const auto& [file, text] : c.system) {
      std::filesystem::create_directories((dir_ / file).parent_path());
      WriteFile(dir_ / file, text);
    }
    TShellExt shellExt = Make();
    for (int i = 0; i < c.registrations; ++i) ASSERT_TRUE(Succeeded(shellExt.Register()));
    RecordingDialogs dialogs;
    ASSERT_TRUE(Succeeded(RemoveVtlAssociation(shellExt, dialogs)));
    std::string message = std::string("information:") + kUnassociatedMessage;
    // The extra lines belong to the same message, so exactly one dialog is expected however many
    // there are.
    for (const auto& line : c.lines) message += "\n" + line;
    EXPECT_THAT(dialogs.calls, ElementsAre(message));
    // An empty text stands for no file at all: a list that Register created must be deleted and
    // not left behind empty.
    if (c.after.empty()) {
      EXPECT_FALSE(std::filesystem::exists(Config() / "mimeapps.list"));
    } else {
      EXPECT_EQ(ReadText(Config() / "mimeapps.list"), c.after);
    }
    // Removing again changes nothing; system entries stay hidden and are named again.
    const auto removed = Snapshot(dir_.path());
    RecordingDialogs again;
    ASSERT_TRUE(Succeeded(RemoveVtlAssociation(shellExt, again)));
    EXPECT_EQ(Snapshot(dir_.path()), removed);
  }
}

// With the package's entry installed, the desktop itself (GLib) no longer offers it for the
// files once the association is removed.
TEST_F(DesktopShellExt, TheDesktopNoLongerOffersThePackagesEntry) {
  if (!HaveTool("gio")) GTEST_SKIP() << "gio missing";
  std::filesystem::create_directories(SystemData() / "applications");
  // Exec names a program that exists, because GLib passes over desktop entries whose program it
  // cannot find.
  WriteFile(SystemData() / "applications" / "vantorel.desktop",
            std::string("[Desktop Entry]\nType=Application\nName=Vantorel\nExec=/bin/true %f\n"
                        "MimeType=application/x-vantorel-vtl;\n"));
  // The package's installation refreshes the system's cache of types; GLib reads the
  // associations from it.
  if (!HaveTool("update-desktop-database")) GTEST_SKIP() << "update-desktop-database missing";
  ASSERT_EQ(RunTool({"update-desktop-database", (SystemData() / "applications").string()}, Environment()).exitCode, 0);
  const std::vector<std::string> query = {"gio", "mime", "application/x-vantorel-vtl"};
  // Shows that the entry is offered to begin with; without this the check at the end could pass
  // for a setup GLib never read.
  EXPECT_THAT(RunTool(query, Environment()).out, HasSubstr("vantorel.desktop"));
  TShellExt shellExt = Make();
  ASSERT_TRUE(Succeeded(shellExt.Register()));
  ASSERT_TRUE(Succeeded(shellExt.Unregister()));
  // Our own vantorel-vtl.desktop does not contain this text, so the match concerns the package's
  // entry alone.
  EXPECT_THAT(RunTool(query, Environment()).out, Not(HasSubstr("vantorel.desktop")));
}

TEST_F(DesktopShellExt, TheDesktopSeesTheTypeInAnyCase) {
  if (!HaveTool("gio") || !HaveTool("update-mime-database")) GTEST_SKIP() << "gio or update-mime-database missing";
  for (const char* name : {"a.VTL", "b.vtl", "c.Vtl"}) WriteFile(dir_ / name, std::string("VTL"));
  TShellExt shellExt = Make();
  ASSERT_TRUE(Succeeded(shellExt.Register()));
  // Asks GLib for the type as a file manager would see it. The check inside is an EXPECT because a
  // failing ASSERT returns without a value, which a function returning a string can't do.
  const auto typeOf = [&](const char* name) {
    const ToolResult r =
        RunTool({"gio", "info", "-a", "standard::content-type", (dir_ / name).string()}, Environment());
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
  };
  for (const char* name : {"a.VTL", "b.vtl", "c.Vtl"}) {
    // The line break closes the match, so a longer type name beginning with ours would not pass.
    EXPECT_THAT(typeOf(name), HasSubstr("standard::content-type: application/x-vantorel-vtl\n")) << name;
  }
  ASSERT_TRUE(Succeeded(shellExt.Unregister()));
  EXPECT_THAT(typeOf("a.VTL"), Not(HasSubstr("content-type: application/x-vantorel-vtl")));
}

TEST_F(DesktopShellExt, OurEntryIsTheDefaultApplicationUntilUnregistered) {
  if (!HaveTool("xdg-mime")) GTEST_SKIP() << "xdg-mime missing";
  // Without a desktop session xdg-mime reads the MIME applications files itself.
  const std::vector<std::string> query = {"xdg-mime", "query", "default", "application/x-vantorel-vtl"};
  TShellExt shellExt = Make();
  ASSERT_TRUE(Succeeded(shellExt.Register()));
  EXPECT_EQ(RunTool(query, Environment()).out, "vantorel-vtl.desktop\n");
  ASSERT_TRUE(Succeeded(shellExt.Unregister()));
  // With no default left xdg-mime prints nothing, so the output is empty and not even a line
  // break.
  EXPECT_EQ(RunTool(query, Environment()).out, "");
}

TEST_F(DesktopShellExt, OpeningAFileStartsTheProgramWithItsPath) {
  if (!HaveTool("gio") || !HaveTool("update-mime-database")) GTEST_SKIP() << "gio or update-mime-database missing";
  // Blanks, quotes and $1 would be split or expanded if a shell handled the path unquoted, and the
  // mixed-case extension has to be matched by the type's pattern.
  const auto cockpit = dir_ / "My Cockpits" / "Ferrari $1 'F92A'.Vtl";
  std::filesystem::create_directories(cockpit.parent_path());
  WriteFile(cockpit, std::string("VTL"));
  TShellExt shellExt = Make();
  ASSERT_TRUE(Succeeded(shellExt.Register()));
  ASSERT_EQ(RunTool({"gio", "open", cockpit.string()}, Environment()).exitCode, 0);
  // The desktop starts the program and returns at once; wait for what the program wrote.
  for (int i = 0; i < 600 && !std::filesystem::exists(dir_ / "args"); ++i) usleep(50 * 1000);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "args")) << "the program was not started";
  // The first line is the number of arguments: the path must arrive whole as one argument, with
  // its blanks and quotes unchanged.
  EXPECT_EQ(ReadText(dir_ / "args"), "1\n" + cockpit.string() + "\n");
}

TEST_F(DesktopShellExt, FailuresStopWhereTheyHappen) {
  // The store cannot be written: nothing at all is written, and no message is shown.
  {
    std::filesystem::create_directories(Data());
    // A plain file where the store's folder belongs makes the registry step fail, and that step
    // comes before the desktop's files.
    WriteFile(Data() / "vantorel", std::string("in the way"));
    const auto before = Snapshot(dir_.path());
    TShellExt shellExt = Make();
    RecordingDialogs dialogs;
    EXPECT_FALSE(AssociateVtl(shellExt, dialogs).ok());
    EXPECT_THAT(dialogs.calls, IsEmpty());
    EXPECT_EQ(Snapshot(dir_.path()), before);
    EXPECT_FALSE(std::filesystem::exists(Data() / "mime"));
    // Clears the way for the next block, which needs a store that can be written.
    std::filesystem::remove(Data() / "vantorel");
  }
  // The desktop's list cannot be written: the entries written before it stay.
  {
    // Here the whole configuration folder is a plain file, so mimeapps.list can't be created,
    // while the store and the data folder remain writable.
    WriteFile(Config(), std::string("in the way"));
    TShellExt shellExt = Make();
    RecordingDialogs dialogs;
    const Result<> done = AssociateVtl(shellExt, dialogs);
    EXPECT_FALSE(done.ok());
    EXPECT_THAT(dialogs.calls, IsEmpty());
    EXPECT_THAT(done.reason(), HasSubstr(Config().string()));
    // Nothing is rolled back: the registry entries written before the failure stay, although the
    // association as a whole is reported as failed.
    EXPECT_EQ(RegistryFileStore(StoreFile()).ReadDefaultValue(".VTL"), "VTL File");
    std::filesystem::remove(Config());
  }
  // A desktop entry cannot start a program whose name holds '='.
  {
    TShellExt shellExt = Make();
    // The setter takes this path only while OpenWithMe is false, so the test relies on Make
    // leaving it that way.
    shellExt.SetOpenWith("/opt/a=b/vantorel");
    const Result<> registered = shellExt.Register();
    EXPECT_FALSE(registered.ok());
    EXPECT_THAT(registered.reason(), HasSubstr("cannot start the program"));
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace vantorel
