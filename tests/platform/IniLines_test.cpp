/*
 * Runs lookups and edits on INI text held in memory; no file is read or written. Edits are judged
 * by the whole resulting text, so a stray change to spacing, comments or blank lines fails as
 * well. The style decides where new lines go and what becomes of duplicates and carriage returns.
 */
#include "platform/IniLines.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using Style = IniLines::Style;

// Setting one key in each file's layout: what the edit writes, and that every other line stays.
TEST(IniLines, SetLaysOutNewLinesAsTheFileHasThem) {
  const struct {
    const char* what;
    Style style;
    const char* before;
    const char* after;
  } kCases[] = {
      {"a new file", Style::kPlain, "", "[S]\nK=v\n"},
      {"a new section, plain: right after the last line", Style::kPlain, "# c\n[T]\nA=1\n",
       "# c\n[T]\nA=1\n[S]\nK=v\n"},
      {"a new section, desktop: after a blank line", Style::kDesktop, "# c\n[T]\nA=1\n", "# c\n[T]\nA=1\n\n[S]\nK=v\n"},
      {"a new key, plain: last in its section", Style::kPlain, "[S]\nA=1\n\n[T]\n", "[S]\nA=1\n\nK=v\n[T]\n"},
      {"a new key, desktop: after the last entry", Style::kDesktop, "[S]\nA=1\n\n[T]\nB=2\n",
       "[S]\nA=1\nK=v\n\n[T]\nB=2\n"},
      {"a key again, plain: later duplicates stay", Style::kPlain, "[S]\n K = old\nK=dup\n", "[S]\nK=v\nK=dup\n"},
      {"a key again, desktop: later duplicates go", Style::kDesktop, "[S]\n K = old\nK=dup\n", "[S]\nK=v\n"},
      {"carriage returns, plain: dropped", Style::kPlain, "[S]\r\nA=1\r\n", "[S]\nA=1\nK=v\n"},
      {"carriage returns, desktop: kept", Style::kDesktop, "[S]\r\nA=1\r\n", "[S]\r\nA=1\r\nK=v\n"},
      {"a comment is no entry", Style::kDesktop, "[S]\n#K=c\n", "[S]\n#K=c\nK=v\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    IniLines lines(c.before, c.style);
    lines.Set("S", "K", "v");
    EXPECT_EQ(lines.Text(), c.after);
    // In the plain duplicate case K=dup is still in the text, so the first entry must win.
    EXPECT_EQ(lines.Get("S", "K"), "v");
  }
}

TEST(IniLines, GetLooksInEverySectionOfTheName) {
  // The first [S] has no K, so the search must go on to the second, where the spaces around "s"
  // are dropped.
  const IniLines lines("K=top\n[T]\nK=t\n[S]\nA=1\n[S]\n K = s \n", Style::kPlain);
  EXPECT_EQ(lines.Get("S", "K"), "s");
  EXPECT_EQ(lines.Get("T", "K"), "t");
  EXPECT_EQ(lines.Get("S", "B"), std::nullopt);
  // K=top stands before any section header and is no fallback for an unknown section.
  EXPECT_EQ(lines.Get("U", "K"), std::nullopt);
}

TEST(IniLines, EditEntriesRewritesOnlyTheLinesItChanges) {
  IniLines lines("[S]\n K = a \nK=b\nL=c\nK=d\n\n[T]\nK=e\n", Style::kDesktop);
  // The callback returns whether to keep an entry; keeping all of them unaltered counts as no
  // change.
  EXPECT_FALSE(lines.EditEntries("S", "K", [](std::string&) { return true; }));
  EXPECT_EQ(lines.Text(), "[S]\n K = a \nK=b\nL=c\nK=d\n\n[T]\nK=e\n");
  EXPECT_TRUE(lines.EditEntries("S", "K", [](std::string& v) {
    if (v == "b") v = "B";
    return v != "d";
  }));
  EXPECT_EQ(lines.Text(), "[S]\n K = a \nK=B\nL=c\n\n[T]\nK=e\n");
  EXPECT_FALSE(lines.RemoveSectionIfEmpty("S"));
  EXPECT_TRUE(lines.EditEntries("T", "K", [](std::string&) { return false; }));
  EXPECT_TRUE(lines.RemoveSectionIfEmpty("T"));
  // The blank line that set [T] apart is gone too.
  EXPECT_EQ(lines.Text(), "[S]\n K = a \nK=B\nL=c\n");
}

}  // namespace
}  // namespace vantorel
