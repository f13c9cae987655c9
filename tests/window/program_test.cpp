// The window program's answers that need no display: --help and --version on stdout, and one
// line with exit code 1 where no display can be opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// exitCode is -1 after a crash, a value that neither the expected 0 nor the expected 1 can match.
struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs the window program with no display named, plus `display` as DISPLAY when given.
ProgramRun RunProgram(const QStringList& args, const QString& display = QString()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM has to go as well: this test program's own main sets it to offscreen, and a
  // child that inherited it would start without needing a display at all.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  if (!display.isEmpty()) env.insert("DISPLAY", display);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(VANTOREL_PROGRAM, args);
  process.waitForFinished(30000);
  // Reading the output after the wait collects what the program wrote up to its end.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

TEST(ProgramTest, HelpAndVersionNeedNoDisplay) {
  const ProgramRun help = RunProgram({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, StartsWith("usage: vantorel [COCKPIT.VTL]\n"));
  EXPECT_THAT(help.out, HasSubstr("--version"));
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(RunProgram({"-h"}).out, help.out);
  // Help wins over a cockpit named before it, so some.vtl need not exist.
  EXPECT_EQ(RunProgram({"some.vtl", "--help"}).out, help.out);

  const ProgramRun version = RunProgram({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "vantorel " VANTOREL_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(ProgramTest, WithoutADisplayOneLineAndExitOne) {
  struct Case {
    const char* name;
    QString display;
    QStringList args;
  };
  // An empty QString leaves DISPLAY unset, while ":4711" names a display that cannot be reached.
  // The middle case shows that a cockpit argument does not change the outcome.
  const Case cases[] = {{"none named", QString(), {}},
                        {"none named, with a cockpit", QString(), {"some.vtl"}},
                        {"one named that is not there", ":4711", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = RunProgram(c.args, c.display);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("vantorel: "));
    EXPECT_THAT(r.err, HasSubstr("display"));
    // Together with the prefix check this makes stderr a single line: a further message from Qt
    // would raise the count to 2.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
