// The desktop's own association: its names, its Exec line and the MIME applications list.
#include "platform/DesktopAssociation.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// Each name is built from the extension after its leading dot is dropped and its letters lowered,
// so ".VTL" and ".Vtl" both end up as "vtl" and share one MIME type.
TEST(DesktopAssociation, NamesFollowTheExtension) {
  const auto names = DesktopNamesFor(".VTL");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->mimeType, "application/x-vantorel-vtl");
  EXPECT_EQ(names->desktopId, "vantorel-vtl.desktop");
  EXPECT_EQ(names->packageFile, "vantorel-vtl.xml");
  EXPECT_EQ(names->glob, "*.vtl");
  EXPECT_EQ(DesktopNamesFor(".Vtl")->mimeType, "application/x-vantorel-vtl");
  // The leading dot is optional, and plus signs pass into the desktop id unchanged.
  EXPECT_EQ(DesktopNamesFor("c++")->desktopId, "vantorel-c++.desktop");
  // These would break a name or a format built from it: a slash splits a path or MIME type, a star
  // widens the glob, and a semicolon separates entries in the applications list. A second dot is
  // refused too, so "vtl.bak" gives no names at all.
  for (const char* bad : {"", ".", ".v tl", ".a/b", ".*", ".v;l", ".vtl.bak"}) {
    EXPECT_EQ(DesktopNamesFor(bad), std::nullopt) << bad;
  }
}

TEST(DesktopAssociation, ExecQuotesTheProgramAsTheDesktopEntrySpecificationSays) {
  // The expected strings carry C++ escaping on top of the two layers in the file. One backslash in
  // the path becomes two by quoting and four by the key file, which the literal spells as eight. A
  // tab gets only the key file's \t, so its backslash is not doubled. The %f stays outside the
  // quotes, since the specification bars field codes inside a quoted argument.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/vantorel", "/usr/bin/vantorel %f"},
      {"/opt/My Programs/vantorel", "\"/opt/My Programs/vantorel\" %f"},
      {"/opt/it's/vantorel", "\"/opt/it's/vantorel\" %f"},
      {"~/bin/vantorel", "\"~/bin/vantorel\" %f"},
      {"/opt/(x86)/v;1&2|3", "\"/opt/(x86)/v;1&2|3\" %f"},
      // '"', '`', '$' and '\' are escaped inside the quotes; the key file's own escaping then
      // doubles every backslash.
      {"/opt/a$b/vantorel", "\"/opt/a\\\\$b/vantorel\" %f"},
      {"/opt/a\"b/vantorel", "\"/opt/a\\\\\"b/vantorel\" %f"},
      {"/opt/a`b/vantorel", "\"/opt/a\\\\`b/vantorel\" %f"},
      {"/opt/a\\b/vantorel", "\"/opt/a\\\\\\\\b/vantorel\" %f"},
      {"/opt/tab\there", "\"/opt/tab\\there\" %f"},
      // A percent sign is doubled, quoted or not.
      {"/opt/100%/vantorel", "/opt/100%%/vantorel %f"},
      {"/opt/100 %/vantorel", "\"/opt/100 %%/vantorel\" %f"},
  };
  for (const auto& [program, exec] : cases) EXPECT_EQ(DesktopExecValue(program), exec) << program;
}

TEST(DesktopAssociation, MimeAppsListKeepsEveryOtherLine) {
  const std::string type = "application/x-vantorel-vtl", id = "vantorel-vtl.desktop";
  struct Case {
    const char* what;
    std::string before;
    std::string installed;
    // Not always equal to before: a default that installing replaced is not brought back, and our
    // id does not return to the removed list.
    std::string removedAgain;  // after installing, then removing
  };
  // A group already present takes the new line after its last entry, ahead of the blank line that
  // ends it; a missing group is appended at the end.
  const Case cases[] = {
      {"a new list", "",
       "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
       "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;\n",
       ""},
      {"other programs' lines",
       "# mine\n[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\n"
       "image/png=gimp.desktop;\n\n[Removed Associations]\ntext/x-c=kate.desktop;\n",
       "# mine\n[Default Applications]\ntext/plain=gedit.desktop\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
       "[Added Associations]\nimage/png=gimp.desktop;\napplication/x-vantorel-vtl=vantorel-vtl.desktop;\n\n"
       "[Removed Associations]\ntext/x-c=kate.desktop;\n",
       "# mine\n[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\n"
       "image/png=gimp.desktop;\n\n[Removed Associations]\ntext/x-c=kate.desktop;\n"},
      {"another program for our type: replaced as default, kept as an association",
       "[Default Applications]\napplication/x-vantorel-vtl=other.desktop\n"
       "[Added Associations]\napplication/x-vantorel-vtl=other.desktop;\n",
       "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n"
       "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;other.desktop;\n",
       "[Added Associations]\napplication/x-vantorel-vtl=other.desktop;\n"},
      {"our entry once removed by the user is taken back",
       "[Removed Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;other.desktop;\n",
       "[Removed Associations]\napplication/x-vantorel-vtl=other.desktop;\n\n"
       "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
       "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;\n",
       "[Removed Associations]\napplication/x-vantorel-vtl=other.desktop;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string installed = WithDefaultApplication(c.before, type, id);
    EXPECT_EQ(installed, c.installed);
    // The second run has to recognise its own id at the front of the line, or the associations
    // would grow to the same id twice.
    EXPECT_EQ(WithDefaultApplication(installed, type, id), installed) << "installing twice changes nothing";
    // Removal drops the id, then a line left without ids, then a group left without lines, which
    // is how a new list shrinks back to empty text.
    EXPECT_EQ(WithoutDefaultApplication(installed, type, id), c.removedAgain);
  }
  // Removing keeps others on our type's lines, and a list without us exactly as it was.
  EXPECT_EQ(WithoutDefaultApplication(
                "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;b.desktop;\n", type, id),
            "[Default Applications]\napplication/x-vantorel-vtl=b.desktop;\n");
  // The CRLF endings and the run of blank lines would show any splitting and rejoining of text
  // that has nothing to remove.
  const std::string untouched = "[Default Applications]\r\nx/y=a.desktop\r\n\r\n\r\n";
  EXPECT_EQ(WithoutDefaultApplication(untouched, type, id), untouched);
}

}  // namespace
}  // namespace vantorel
