// The window offscreen: its controls and menu at start, the layout of each cockpit type, the
// preview's pixels against vantorel-cli's, and the real dialogs driven by a timer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHelpEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <cmath>

#include "CockpitFixture.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "app/BrowseDirectoryDlg.h"
#include "app/QtDialogs.h"
#include "app/direct.h"
#include "commands/MainCommands.h"
#include "picture/GraphicTools.h"
#include "picture/PreviewPicture.h"

namespace vantorel {
namespace {

using test::RecordingDialogs;
using test::TempDir;
using test::WriteFile;

// Taken from the source tree, so the samples are found whatever folder the tests run in.
const std::filesystem::path kExamples = std::filesystem::path(VANTOREL_SOURCE_DIR) / "examples";

// Position within the parent widget, then size. A tuple lets one comparison check the four numbers
// and print them when they differ.
std::tuple<int, int, int, int> Geometry(const QWidget* w) { return {w->x(), w->y(), w->width(), w->height()}; }

// Gives each test a window of its own, with recorded dialogs in place of real ones and a temporary
// folder for what the window stores. Tests act through the form's public handlers and read the
// widgets back.
class WindowTest : public ::testing::Test {
 protected:
  // Both redirections must be in place before a test acts on the window: temporary pictures then
  // go to dir_/temp, and settings to an ini file there, not to the user's own. The store is made
  // anew on each call, so a setting lasts through the file and not through an object.
  WindowTest() : form_(&dialogs_, &files_) {
    form_.state().tempFolders = {dir_ / "temp"};
    form_.state().openSettings = [this] { return std::make_unique<IniSettingsStore>(dir_ / "vantorel.ini"); };
  }
  // Loads a file the way a user does through the button. The answer is queued first because the
  // click handler asks for the file and goes on with the answer before it returns.
  void Load(const std::filesystem::path& file) {
    dialogs_.openAnswers.push_back(file);
    form_.BLoadCockpitClick();
  }
  // The order of these members matters. form_ is built last, since it takes the addresses of
  // dialogs_ and files_, and is destroyed first, while those two and the folder behind its paths
  // still exist.
  TempDir dir_;
  RecordingDialogs dialogs_;
  LocalFileOperation files_;
  TFormZodezeDadad form_;
};

TEST_F(WindowTest, ControlsAtStart) {
  EXPECT_EQ(form_.objectName(), "FormZodezeDadad");
  EXPECT_EQ(form_.windowTitle(), "Vantorel");
  // The size fits the boxes below: 4 + 337 + 4 = 345 across, and 272 + 45 + 3 = 320 down.
  EXPECT_EQ(form_.centralWidget()->size(), QSize(345, 320));
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize());  // not resizable
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form_.windowFlags() & Qt::WindowCloseButtonHint);

  struct Control {
    const char* name;
    std::tuple<int, int, int, int> geometry;
    QString text;
  };
  // Positions count from the control's parent, not from the window, which is why Image1 stands at
  // 0, 0. The names are object names and are looked up as such, odd spellings included.
  const Control controls[] = {
      {"GroupBox1", {4, 4, 337, 265}, " Cockpit "},
      {"Panel1", {8, 16, 321, 241}, ""},
      {"Image1", {0, 0, 320, 240}, ""},
      {"GBFileInfo", {4, 272, 337, 45}, " File Information "},
      {"ECockitType", {88, 16, 65, 21}, ""},
      {"EVersion", {264, 16, 65, 21}, ""},
  };
  for (const Control& c : controls) {
    const auto* w = form_.findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(Geometry(w), c.geometry) << c.name;
    // Text is held differently by each kind of widget, so the casts pick the right getter. Panel1
    // matches none of them and keeps the empty string, as its row expects.
    QString text;
    if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text();
    EXPECT_EQ(text, c.text) << c.name;
  }
  // The labels are as large as their text in the font in use, from their places.
  for (const auto& [label, left, text] :
       {std::make_tuple(form_.Label1, 8, " Cockpit Type :"), std::make_tuple(form_.Label2, 192, "VTL Version : ")}) {
    EXPECT_EQ(label->parentWidget(), form_.GBFileInfo);
    EXPECT_EQ(label->pos(), QPoint(left, 20));
    EXPECT_EQ(label->text(), text);
    // A lower bound and not a fixed size, because the width of the same text differs with the
    // fonts installed on the machine.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(text)) << text;
    EXPECT_GE(label->height(), label->fontMetrics().height()) << text;
  }
  EXPECT_FALSE(form_.GBFileInfo->isEnabled());
  EXPECT_EQ(form_.font().pointSize(), 8);
  // Elements count from 1, so the loop runs up to and including kElementCount. The 10 x 14 size is
  // what a marker has before a cockpit gives it a place; until then it stays hidden.
  for (int e = 1; e <= kElementCount; ++e) {
    const auto* m = form_.findChild<QWidget*>(ElementName(static_cast<Element>(e)));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->parentWidget(), form_.Panel1);
    EXPECT_EQ(m->size(), QSize(10, 14));
    EXPECT_TRUE(m->isHidden());
  }
}

TEST_F(WindowTest, MenuAtStart) {
  struct Item {
    const char* name;
    QString caption;  // with its access key
    bool enabled;
    QString shortcut = "";
    bool visible = true;
  };
  std::vector<Item> file = {{"LoadVTLfile1", "&Load VTL file\u2026", true, "Ctrl+O"},
                            {"N1", "", true},
                            {"SavePCXFile1", "&Save PCX File\u2026", false, "Ctrl+S"},
                            {"N3", "", true}};
  // The recent files' places, hidden (and so disabled) while there are none.
  for (int i = 1; i <= 8; ++i) file.push_back({"", "&" + QString::number(i), false, "", false});
  file.push_back({"N5", "", false, "", false});
  file.push_back({"Exit1", "E&xit", true, "Ctrl+Q"});
  const std::vector<Item> gp2 = {{"PatchGP21", "&Patch GP2", false, "Ctrl+P"},
                                 {"RestoreOriginalFiles1", "&Restore Original Files\u2026", false},
                                 {"N2", "", true},
                                 {"SetGP2Path1", "&Set GP2 Path\u2026", true},
                                 {"N4", "", true},
                                 {"AssociateVTLwithVantorel1", "&Associate .VTL with Vantorel", true},
                                 {"RemoveVTLassociation1", "Re&move .VTL association", true}};
  auto check = [](QMenu* menu, const std::vector<Item>& items) {
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      const QAction* action = actions[static_cast<qsizetype>(i)];
      const Item& item = items[i];
      SCOPED_TRACE(item.caption.toStdString());
      if (item.name[0] != '\0') {
        EXPECT_EQ(action->objectName(), item.name);
      }
      if (!item.caption.isEmpty()) {
        EXPECT_EQ(action->text(), item.caption);
      }
      EXPECT_EQ(action->isSeparator(), item.caption.isEmpty());
      EXPECT_EQ(action->isEnabled(), item.enabled) << item.name;
      EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), item.shortcut);
      EXPECT_EQ(action->isVisible(), item.visible);
    }
  };
  const QList<QAction*> bar = form_.menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[0]->text(), "&File");
  EXPECT_EQ(bar[1]->text(), "&GP2");
  EXPECT_EQ(bar[2]->text(), "&About");
  EXPECT_EQ(bar[2]->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(bar[2]->menu(), nullptr);
  check(form_.File1, file);
  check(form_.GP21, gp2);
}

// The keys reach the commands they name, and a disabled item's key does nothing.
TEST_F(WindowTest, ShortcutsRunTheirCommands) {
  form_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  form_.activateWindow();
  struct Case {
    QKeyCombination key;
    std::string firstCall;  // empty: nothing
  };
  const Case beforeLoad[] = {
      {Qt::CTRL | Qt::Key_O, "open:Please select VTL file for Zodeze Dadad"},
      {Qt::CTRL | Qt::Key_S, ""},  // Save PCX File is disabled
      {Qt::CTRL | Qt::Key_P, ""},  // and so is Patch GP2
      {QKeyCombination(Qt::Key_F1), "about:" + AboutBoxText() + "|" + kHomepage},
  };
  for (const Case& c : beforeLoad) {
    dialogs_.calls.clear();
    QTest::keyClick(&form_, c.key.key(), c.key.keyboardModifiers());
    QApplication::processEvents();
    if (c.firstCall.empty()) {
      EXPECT_TRUE(dialogs_.calls.empty()) << QKeySequence(c.key).toString().toStdString();
    } else {
      ASSERT_FALSE(dialogs_.calls.empty()) << QKeySequence(c.key).toString().toStdString();
      EXPECT_EQ(dialogs_.calls.front(), c.firstCall);
    }
  }
  Load(kExamples / "svga-sample.vtl");
  dialogs_.calls.clear();
  QTest::keyClick(&form_, Qt::Key_S, Qt::ControlModifier);
  ASSERT_FALSE(dialogs_.calls.empty());
  EXPECT_EQ(dialogs_.calls.front().rfind("save:Save PCX cockpit file|", 0), 0u);
  QTest::keyClick(&form_, Qt::Key_Q, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(form_.isVisible());
}

// The title, the recent files' items and the empty preview's hint, before and after a load.
TEST_F(WindowTest, TitleRecentFilesAndHint) {
  EXPECT_EQ(form_.windowTitle(), "Vantorel");
  EXPECT_TRUE(form_.PreviewHint->isVisibleTo(&form_));
  EXPECT_EQ(form_.PreviewHint->text(), "Load or drop a .VTL file");
  EXPECT_EQ(form_.PreviewHint->alignment(), Qt::AlignCenter);
  form_.resize(form_.size());
  form_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  // Centred in the panel, inside its bevel.
  EXPECT_EQ(form_.PreviewHint->geometry(), form_.Panel1->rect().adjusted(1, 1, -1, -1));

  const auto cockpit = dir_ / "My & Cockpit.VTL";
  std::filesystem::copy_file(kExamples / "svga-sample.vtl", cockpit);
  Load(cockpit);
  EXPECT_EQ(form_.windowTitle(), "My & Cockpit.VTL - Vantorel");
  EXPECT_FALSE(form_.PreviewHint->isVisibleTo(&form_));
  const QList<QAction*> actions = form_.File1->actions();
  std::vector<QString> shown;
  for (const QAction* a : actions) {
    if (a->isVisible()) shown.push_back(a->isSeparator() ? "-" : a->text());
  }
  EXPECT_THAT(shown, ::testing::ElementsAre("&Load VTL file\u2026", "-", "&Save PCX File\u2026", "-",
                                            "&1 My && Cockpit.VTL", "-", "E&xit"));
}

TEST_F(WindowTest, SvgaThenVgaLayout) {
  test::CockpitSpec spec;
  // The first coordinate pair belongs to gear. Odd numbers are chosen on purpose, so that halving
  // them for SVGA shows the rounding.
  spec.coords = {{301, 99}};
  spec.lcdByte = 0;
  spec.picture = test::SolidPcx(64, 48, 9, 9, 9);
  WriteFile(dir_ / "s.vtl", test::MakeCockpit(spec));
  Load(dir_ / "s.vtl");
  ASSERT_TRUE(form_.PatchGP21->isEnabled());
  EXPECT_TRUE(form_.SavePCXFile1->isEnabled());
  EXPECT_EQ(form_.ECockitType->text(), "SVGA");
  EXPECT_EQ(form_.EVersion->text(), "1.7");
  // SVGA coordinates are halved and rounded down: 301 gives 150 and 99 gives 49. The VGA load
  // further down uses the same pair unchanged, at 301, 99.
  EXPECT_EQ(Geometry(form_.Marker(Element::gear)), std::make_tuple(150, 49, 10, 14));
  EXPECT_EQ(Geometry(form_.Marker(Element::lcdunit)), std::make_tuple(115, 161, 94, 45));
  EXPECT_FALSE(form_.Marker(Element::gear)->isHidden());
  const int svgaHeight = form_.height();

  // The same spec is turned into a VGA cockpit and loaded into the same window, so the test also
  // covers the change from one layout to the other.
  spec.typeByte = 1;
  spec.versionByte = 12;
  spec.picture = test::SolidPcx(32, 20, 9, 9, 9);
  WriteFile(dir_ / "v.vtl", test::MakeCockpit(spec));
  Load(dir_ / "v.vtl");
  EXPECT_EQ(form_.ECockitType->text(), "VGA");
  // The version byte is written whole after the point: 12 reads as 1.12, not 1.2.
  EXPECT_EQ(form_.EVersion->text(), "1.12");
  // A VGA picture is 200 rows high where SVGA has 240, and those 40 rows run through the whole
  // layout: the panel goes from 241 to 201, its box from 265 to 225, and the file information
  // moves up from 272 to 232.
  EXPECT_EQ(form_.height(), svgaHeight - 40);
  EXPECT_EQ(form_.centralWidget()->height(), 280);
  EXPECT_EQ(Geometry(form_.Image1), std::make_tuple(0, 0, 320, 200));
  EXPECT_EQ(Geometry(form_.Panel1), std::make_tuple(8, 16, 321, 201));
  EXPECT_EQ(Geometry(form_.GroupBox1), std::make_tuple(4, 4, 337, 225));
  EXPECT_EQ(Geometry(form_.GBFileInfo), std::make_tuple(4, 232, 337, 45));
  EXPECT_EQ(Geometry(form_.Marker(Element::gear)), std::make_tuple(301, 99, 14, 11));
  EXPECT_EQ(Geometry(form_.Marker(Element::lcdunit)), std::make_tuple(110, 126, 94, 38));

  // A failed load keeps the markers visible and turns the commands off.
  WriteFile(dir_ / "short.vtl", test::Bytes(100, 0));
  Load(dir_ / "short.vtl");
  EXPECT_FALSE(form_.PatchGP21->isEnabled());
  EXPECT_FALSE(form_.SavePCXFile1->isEnabled());
  EXPECT_FALSE(form_.Marker(Element::gear)->isHidden());
  // The window goes back to the taller SVGA layout, although the cockpit loaded before the failure
  // was VGA.
  EXPECT_EQ(form_.height(), svgaHeight);
}

// WCAG's contrast ratio of two colours.
double Contrast(QRgb a, QRgb b) {
  // Weighs the three channels by how bright they look, after undoing the screen's gamma. The
  // weights add up to 1, so white gives 1 and black 0.
  auto luminance = [](QRgb c) {
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double la = luminance(a), lb = luminance(b);
  // Dividing the lighter by the darker makes the order of the arguments irrelevant. Equal colours
  // give 1; black on white gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The file information takes no input, yet its type and version read as clearly as any text,
// and each group box's caption sits on its frame's top line.
TEST_F(WindowTest, FileInformationReadsPlainlyAndCaptionsSitOnTheFrame) {
  Load(kExamples / "svga-sample.vtl");
  ASSERT_EQ(form_.ECockitType->text(), "SVGA");
  EXPECT_FALSE(form_.GBFileInfo->isEnabled());
  EXPECT_FALSE(form_.ECockitType->isEnabled());  // inside the disabled group: no focus, no input
  for (QWidget* w : {static_cast<QWidget*>(form_.ECockitType), static_cast<QWidget*>(form_.EVersion),
                     static_cast<QWidget*>(form_.Label1)}) {
    SCOPED_TRACE(w->objectName().toStdString());
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The background is sampled near the top edge, in row 3, so that it is taken from the field
    // and not from a letter.
    const QRgb background = image.pixel(image.width() / 2, 3);
    // The strongest contrast found counts, because smoothed letter edges blend into the background
    // and would pull an average down. The three columns at either side are left out so that a
    // border is not taken for text.
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 3; x < image.width() - 3; ++x) best = std::max(best, Contrast(image.pixel(x, y), background));
    }
    EXPECT_GE(best, 7.0);  // the text's darkest pixels against the field
  }

  for (TGroupBox* box : {form_.GroupBox1, form_.GBFileInfo}) {
    SCOPED_TRACE(box->objectName().toStdString());
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The line's height is worked out from the box's own font, so the pixel checks hold for
    // whatever font the machine supplies.
    const int line = TGroupBox::FrameTop(box->fontMetrics());
    const QRgb dark = box->palette().color(QPalette::Active, QPalette::Dark).rgb();
    EXPECT_GT(line, 0);
    EXPECT_EQ(image.pixel(2, line), dark);  // the frame's top line, left of the caption
    EXPECT_EQ(image.pixel(box->width() - 4, line), dark);
    // The caption starts at x = 8 and is as wide as its text in the box's font; x = 2 and width -
    // 4 lie outside that stretch, on unbroken line.
    const int captionEnd = 8 + box->fontMetrics().horizontalAdvance(box->title());
    int broken = 0;  // behind the caption the line gives way to the text's background
    for (int x = 8; x < captionEnd; ++x) broken += image.pixel(x, line) != dark;
    // More than half is asked for, not the whole stretch, which leaves room for letter pixels that
    // happen to have the frame's colour.
    EXPECT_GT(broken, (captionEnd - 8) / 2);
    EXPECT_EQ(image.pixel(0, box->height() - 2), dark);  // the left side down to the bottom
  }
}

// What the window shows in Image1's place is what vantorel-cli preview --markers writes.
TEST_F(WindowTest, PreviewMatchesTheCommandLinePixelForPixel) {
  for (const char* sample : {"svga-sample.vtl", "vga-sample.vtl"}) {
    SCOPED_TRACE(sample);
    Load(kExamples / sample);
    ASSERT_TRUE(form_.PatchGP21->isEnabled());
    // The panel is grabbed and not Image1, because the markers are children of Panel1 and would be
    // missing from a grab of the image alone. The rectangle leaves out the panel's extra row and
    // column: it is 321 x 241 around a 320 x 240 picture.
    const QImage shown =
        form_.Panel1->grab(QRect(QPoint(0, 0), form_.Image1->size())).toImage().convertToFormat(QImage::Format_RGB32);
    const auto png = dir_ / "preview.png";
    const auto r = test::RunCli({"preview", (kExamples / sample).string(), png.string(), "--markers"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both pictures are brought to the same pixel format first, so that only a difference in
    // colour can count.
    const QImage cli = QImage(ToQString(png)).convertToFormat(QImage::Format_RGB32);
    // Must hold before the loop, which reads shown at coordinates taken from cli's size.
    ASSERT_EQ(shown.size(), cli.size());
    int differing = 0;
    for (int y = 0; y < cli.height(); ++y) {
      for (int x = 0; x < cli.width(); ++x) differing += shown.pixel(x, y) != cli.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
    // And the outlines are there.
    const QPoint gear = form_.Marker(Element::gear)->pos();
    // Two pictures that both lacked the markers would also have agreed. The marker's top left
    // pixel lies on its outline and has to be yellow.
    EXPECT_EQ(shown.pixel(gear), qRgb(255, 255, 0));
  }
}

// The panel as a screen of `ratio` device pixels per layout pixel shows it, in device pixels.
QImage PanelAt(TFormZodezeDadad& form, qreal ratio) {
  if (ratio == form.Panel1->devicePixelRatioF())
    return form.Panel1->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage image(DeviceRect(form.Panel1->rect(), ratio).size(), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::black);
  form.Panel1->render(&image);
  image.setDevicePixelRatio(1);
  return image;
}

// At more device pixels than layout pixels (a scale of 1.5 or 2, and whatever scale the screen
// has) the picture is made again from the cockpit's own picture at the device size, with the
// preview's filter, not stretched from the preview; and every outline is whole, each of its four
// sides yellow.
TEST_F(WindowTest, PreviewIsSharpAndOutlinesWholeAtAnyScale) {
  const QRgb yellow = qRgb(255, 255, 0);
  std::vector<qreal> ratios = {1.25, 1.5, 2};
  if (form_.devicePixelRatioF() != 1) ratios.push_back(form_.devicePixelRatioF());
  for (const char* sample : {"svga-sample.vtl", "vga-sample.vtl"}) {
    Load(kExamples / sample);
    ASSERT_TRUE(form_.PatchGP21->isEnabled());
    PcxPalette palette;
    Bitmap bitmap;
    ASSERT_TRUE(TPCX(palette).LoadBitmap(form_.state().tempPicture, bitmap));
    const Picture24 original = ToPicture24(bitmap);
    for (const qreal ratio : ratios) {
      SCOPED_TRACE(::testing::Message() << sample << " at " << ratio);
      const QImage panel = PanelAt(form_, ratio);
      const QRect image = DeviceRect(form_.Image1->geometry(), ratio);
      ASSERT_EQ(panel.size(), DeviceRect(form_.Panel1->rect(), ratio).size());
      Picture24 expected;
      ASSERT_TRUE(ResizeInto(original, expected, image.width(), image.height(), kPreviewFilter, kPreviewMethod));
      int differing = 0, outlined = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const uint8_t* want = expected.Row(y) + x * 3;
          const QRgb got = panel.pixel(x, y);
          if (got == yellow) {
            ++outlined;
          } else {
            differing += got != qRgb(want[2], want[1], want[0]);
          }
        }
      }
      EXPECT_EQ(differing, 0);
      EXPECT_GT(outlined, 0);
      for (const TShape* m : form_.markers) {
        const QRect r = DeviceRect(m->geometry(), ratio);
        int gaps = 0;
        auto check = [&](int x, int y) {
          if (panel.rect().contains(x, y)) gaps += panel.pixel(x, y) != yellow;
        };
        for (int x = r.left(); x <= r.right(); ++x) {
          check(x, r.top());
          check(x, r.bottom());
        }
        for (int y = r.top(); y <= r.bottom(); ++y) {
          check(r.left(), y);
          check(r.right(), y);
        }
        EXPECT_EQ(gaps, 0) << m->objectName().toStdString();
      }
    }
  }
}

// The lcdunit outline lies over gear, suggear and detail3; each tooltip names the marker whose
// outline is nearest the pointer, the smaller one at equal distance.
TEST_F(WindowTest, TooltipsNameTheNearestMarker) {
  test::CockpitSpec spec;  // SVGA: markers at half the coordinates; lcdunit at 115, 161, 94 x 45
  spec.lcdByte = 0;
  spec.coords.assign(29, {1000, 40});  // everything else far away, at 500, 20
  spec.coords[0] = {300, 340};         // gear: 150, 170, 10 x 14
  spec.coords[22] = {360, 360};        // suggear: 180, 180, 10 x 14
  spec.coords[27] = {260, 380};        // detail3: 130, 190, 4 x 2
  spec.picture = test::SolidPcx(64, 48, 9, 9, 9);
  WriteFile(dir_ / "c.vtl", test::MakeCockpit(spec));
  EXPECT_EQ(form_.MarkerAt(QPoint(155, 176)), nullptr);  // hidden markers name nothing
  Load(dir_ / "c.vtl");
  ASSERT_EQ(Geometry(form_.Marker(Element::lcdunit)), std::make_tuple(115, 161, 94, 45));

  struct Case {
    QPoint point;
    const char* marker;  // nullptr: none
  };
  const Case cases[] = {
      {{155, 176}, "gear"},    {{150, 170}, "gear"},    {{148, 172}, "gear"},    {{185, 186}, "suggear"},
      {{131, 190}, "detail3"}, {{132, 192}, "detail3"}, {{120, 165}, "lcdunit"}, {{160, 200}, "lcdunit"},
      {{114, 180}, "lcdunit"}, {{500, 20}, "detail1"},  {{300, 120}, nullptr},   {{60, 60}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.point.x() << ", " << c.point.y());
    const TShape* m = form_.MarkerAt(c.point);
    if (c.marker == nullptr) {
      EXPECT_EQ(m, nullptr) << m->objectName().toStdString();
    } else {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->objectName().toStdString(), c.marker);
    }
  }
  // The markers let the pointer through: hovering gear reaches the panel, whose tooltip names it.
  form_.show();
  EXPECT_TRUE(form_.Marker(Element::gear)->testAttribute(Qt::WA_TransparentForMouseEvents));
  QHelpEvent help(QEvent::ToolTip, QPoint(155, 176), form_.Panel1->mapToGlobal(QPoint(155, 176)));
  QApplication::sendEvent(form_.Panel1, &help);
  EXPECT_EQ(QToolTip::text(), "gear at 300, 340");  // the picture's pixels, as the file holds them
  QToolTip::hideText();
}

// Dropping a cockpit file on the window loads it as the command line does; anything else is
// refused at the door.
TEST_F(WindowTest, DroppedCockpitFileLoads) {
  test::CockpitSpec spec;
  spec.typeByte = 1;
  spec.picture = test::SolidPcx(32, 20, 9, 9, 9);
  // The extension is in capitals, so accepting it also shows that lower case is not required.
  WriteFile(dir_ / "Dropped.VTL", test::MakeCockpit(spec));
  WriteFile(dir_ / "picture.png", test::Bytes(10));
  struct Case {
    const char* name;
    QList<QUrl> urls;
    bool accepted;
  };
  // The cockpit that loads has to come last: the refused cases expect an empty type field, and
  // after a load it would read VGA.
  const Case cases[] = {
      {"a picture", {QUrl::fromLocalFile(ToQString(dir_ / "picture.png"))}, false},
      {"a missing cockpit", {QUrl::fromLocalFile(ToQString(dir_ / "missing.vtl"))}, false},
      {"a remote cockpit", {QUrl("https://example.com/c.vtl")}, false},
      {"no files", {}, false},
      {"a cockpit", {QUrl::fromLocalFile(ToQString(dir_ / "Dropped.VTL"))}, true},
  };
  EXPECT_TRUE(form_.acceptDrops());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData data;
    data.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form_, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
    // The drop is sent even when the enter event was refused, so the drop handler has to turn the
    // file away by itself. sendEvent returns after the handler has run, which lets the next line
    // read the result and keeps data alive long enough.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form_, &drop);
    EXPECT_EQ(form_.ECockitType->text(), c.accepted ? "VGA" : "");
  }
  EXPECT_TRUE(dialogs_.openAnswers.empty());  // no dialog was asked
  EXPECT_TRUE(form_.PatchGP21->isEnabled());
  EXPECT_EQ(form_.state().currentCockpitFile, dir_ / "Dropped.VTL");
  EXPECT_TRUE(form_.state().pendingCockpitFile.empty());
}

// The bundled samples are drawn for the window: the middle of each light's marker is the lit lamp,
// not the dark dashboard around it.
TEST_F(WindowTest, SampleLightsSitUnderTheirMarkers) {
  for (const char* sample : {"svga-sample.vtl", "vga-sample.vtl"}) {
    SCOPED_TRACE(sample);
    Load(kExamples / sample);
    // After a failed load the markers would still stand where the previous sample put them, and
    // the lamps would be checked in the wrong places.
    ASSERT_TRUE(form_.PatchGP21->isEnabled());
    const auto png = dir_ / "plain.png";
    // Drawn without --markers, so that no outline can be mistaken for a lit lamp.
    ASSERT_EQ(test::RunCli({"preview", (kExamples / sample).string(), png.string()}).exitCode, 0);
    const QImage picture(ToQString(png));
    for (Element e : {Element::rev1, Element::rev2, Element::rev3, Element::rev4, Element::warn1, Element::warn4,
                      Element::status}) {
      // A marker's place can be used in the picture directly, because the preview has the same
      // scale as the window and starts at the panel's corner.
      const QPoint centre = form_.Marker(e)->geometry().center();
      const QColor c = picture.pixelColor(centre);
      // The brightest channel is taken so that a lamp of a single colour counts as lit: 200, 0, 0
      // passes with 200, though its average is only 66.
      EXPECT_GE(std::max({c.red(), c.green(), c.blue()}), 150)
          << ElementName(e) << " at " << centre.x() << ", " << centre.y();
    }
  }
}

// Runs `check` on the modal dialog that `open` brings up.
template <typename Dialog>
void WithModal(const std::function<void(Dialog*)>& check) {
  // Has to be called before the dialog is opened, since opening one blocks the caller. The timer
  // waits in the queue until the dialog's own event loop runs it. check is captured by value
  // because this function has returned by then.
  QTimer::singleShot(0, [check] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // check must close the dialog itself, or the call that opened it does not return.
    check(dialog);
  });
}

TEST(QtDialogsTest, FolderDialogFollowsTheRule) {
  TempDir dir;
  std::filesystem::create_directories(dir / "GP2");
  std::filesystem::create_directories(dir / "Other");
  WriteFile(dir / "GP2" / "GP2.EXE", test::Bytes(4));
  const QString gp2 = ToQString(dir / "GP2"), other = ToQString(dir / "Other");
  // Filled from inside the dialog: first the state on Other, then on GP2. Capturing by reference
  // works because BrowseFolder returns only once the dialog has closed.
  std::vector<bool> okStates;
  WithModal<TBrowseDirectoryDlg>([&](TBrowseDirectoryDlg* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Select GP2 Path");
    EXPECT_TRUE(dlg->statusLine()->isVisible());
    // The text set below is over 300 characters long, so the line has to cut it short and end it
    // with dots.
    EXPECT_TRUE(dlg->statusLine()->text().endsWith("..."));
    QPushButton* ok = dlg->buttons()->button(QDialogButtonBox::Ok);
    okStates.push_back(ok->isEnabled());  // opened on Other
    auto* model = qobject_cast<QFileSystemModel*>(dlg->tree()->model());
    dlg->tree()->setCurrentIndex(model->index(gp2));
    okStates.push_back(ok->isEnabled());
    ok->click();
  });
  FolderDialogSettings settings;
  settings.statusText = "Current : " + std::string(300, 'x');
  settings.selection = dir / "Other";
  // The rule is passed in as a callback and decides whether OK is enabled: GP2 holds a GP2.EXE and
  // Other does not.
  const auto chosen = QtDialogs().BrowseFolder(settings, BrowseDirectoryDlg1SelChanged);
  EXPECT_EQ(okStates, (std::vector<bool>{false, true}));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir / "GP2");
}

// Processes events until `done` or five seconds have passed.
bool WaitFor(const std::function<bool()>& done) {
  // The folder model reads the disk in a background thread and reports through events, so waiting
  // has to keep processing them; a plain sleep would never see the rows arrive.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  // Asked once more, so a condition met during the last round of events still counts after the
  // time has run out.
  return done();
}

// HOME pointed at a folder for one test.
class ScopedHome {
 public:
  // The old value is saved in the initialiser, before the body overwrites it, and the destructor
  // puts it back. The object must live until the dialog has closed.
  explicit ScopedHome(const std::filesystem::path& home) : old_(qgetenv("HOME")) {
    qputenv("HOME", ToQString(home).toUtf8());
  }
  ~ScopedHome() { qputenv("HOME", old_); }

 private:
  QByteArray old_;
};

// With nothing stored the dialog opens at the home folder with nothing selected; hidden folders
// are listed, and a path typed into the field selects its folder for the rule to judge.
TEST(QtDialogsTest, FolderDialogStartsAtHomeAndReachesHiddenFolders) {
  TempDir dir;
  const auto gp2 = dir / ".wine" / "drive_c" / "GP2";
  std::filesystem::create_directories(gp2);
  std::filesystem::create_directories(dir / "Documents");
  WriteFile(gp2 / "GP2.EXE", test::Bytes(4));
  ScopedHome home(dir.path());
  // Set near the end of the callback. An ASSERT in there leaves only the callback, so this flag
  // tells the test whether its checks were reached to the end.
  bool checked = false;
  WithModal<TBrowseDirectoryDlg>([&](TBrowseDirectoryDlg* dlg) {
    auto* model = qobject_cast<QFileSystemModel*>(dlg->tree()->model());
    QPushButton* ok = dlg->buttons()->button(QDialogButtonBox::Ok);
    // A persistent index, because rows are added and sorted while the folders are still being
    // read, and an ordinary index could go stale during the waits.
    const QPersistentModelIndex homeIndex = model->index(ToQString(dir.path()));
    EXPECT_FALSE(dlg->tree()->currentIndex().isValid());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dlg->tree()->isExpanded(homeIndex));
    // The count is 0 until the folder has been read; 2 means that the hidden .wine is listed next
    // to Documents.
    ASSERT_TRUE(WaitFor([&] { return model->rowCount(homeIndex) == 2; }));
    QStringList names;
    for (int row = 0; row < model->rowCount(homeIndex); ++row)
      names << model->index(row, 0, homeIndex).data().toString();
    names.sort();
    EXPECT_EQ(names, QStringList({".wine", "Documents"}));
    EXPECT_TRUE(
        WaitFor([&] { return dlg->tree()->viewport()->rect().intersects(dlg->tree()->visualRect(homeIndex)); }));

    struct Typed {
      QString text;
      bool selects;
    };
    // A path counts only if it is absolute and its folder exists: ".wi" is merely the start of
    // .wine and clears the selection made just before. Spaces around a path are ignored in the
    // lookup.
    const Typed typed[] = {{ToQString(dir / "Documents"), true},
                           {ToQString(dir / ".wi"), false},
                           {ToQString(gp2), true},
                           {"relative/path", false},
                           {"  " + ToQString(gp2) + "  ", true}};
    for (const Typed& t : typed) {
      SCOPED_TRACE(t.text.toStdString());
      dlg->pathField()->setText(t.text);
      EXPECT_EQ(dlg->tree()->currentIndex().isValid(), t.selects);
      // Being selected is not enough for OK. Documents is selected but holds no GP2.EXE, so its
      // button stays off.
      EXPECT_EQ(ok->isEnabled(), t.selects && t.text.contains("GP2"));
      EXPECT_EQ(dlg->pathField()->text(), t.text);  // the field keeps what was typed
    }
    // Choosing in the tree writes the path into the field.
    dlg->tree()->setCurrentIndex(model->index(ToQString(dir / "Documents")));
    EXPECT_EQ(dlg->pathField()->text(), ToQString(dir / "Documents"));
    // Goes back to the GP2 folder, because Documents has just turned OK off and a click on a
    // disabled button does nothing.
    dlg->pathField()->setText(ToQString(gp2));
    checked = true;
    ok->click();
  });
  const auto chosen = QtDialogs().BrowseFolder(FolderDialogSettings{}, BrowseDirectoryDlg1SelChanged);
  EXPECT_TRUE(checked);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, gp2);
}

TEST(QtDialogsTest, TypedPathsExpandTheHomeFolderAndVariables) {
  ScopedHome home("/home/player");
  qputenv("VANTOREL_TEST_GAMES", "/games");
  qunsetenv("VANTOREL_TEST_UNSET");
  const std::pair<QString, QString> cases[] = {
      {"~", "/home/player"},
      {"~/.wine/drive_c/GP2", "/home/player/.wine/drive_c/GP2"},
      {"$HOME/x", "/home/player/x"},
      {"${HOME}/x", "/home/player/x"},
      {"$VANTOREL_TEST_GAMES/GP2", "/games/GP2"},
      {"${VANTOREL_TEST_GAMES}GP2", "/gamesGP2"},
      {"/a/$VANTOREL_TEST_GAMES", "/a//games"},
      // Left as typed: "~" inside a path or before a name, a variable not set, a "$" without
      // a name, a brace not closed.
      {"/a/~/b", "/a/~/b"},
      {"~player/x", "~player/x"},
      {"$VANTOREL_TEST_UNSET/x", "$VANTOREL_TEST_UNSET/x"},
      {"/a/$/b", "/a/$/b"},
      {"${HOME/x", "${HOME/x"},
      {"/price$5", "/price$5"},
  };
  for (const auto& [typed, expanded] : cases) EXPECT_EQ(ExpandTypedPath(typed), expanded) << typed.toStdString();
  qunsetenv("VANTOREL_TEST_GAMES");
}

// The path field has a label and a placeholder, the reason line tells why OK is disabled, and
// the dialog opens at its own size (340 x 400), or larger when its contents need more.
TEST(QtDialogsTest, FolderDialogTellsWhyOkIsDisabled) {
  TempDir dir;
  const auto gp2 = dir / ".wine" / "drive_c" / "GP2";
  std::filesystem::create_directories(gp2);
  std::filesystem::create_directories(dir / "Documents");
  WriteFile(gp2 / "gp2.exe", test::Bytes(4));
  ScopedHome home(dir.path());
  bool checked = false;
  WithModal<TBrowseDirectoryDlg>([&](TBrowseDirectoryDlg* dlg) {
    EXPECT_EQ(dlg->pathLabel()->text(), "&Folder:");
    EXPECT_EQ(dlg->pathLabel()->buddy(), dlg->pathField());
    EXPECT_FALSE(dlg->pathField()->placeholderText().isEmpty());
    EXPECT_GE(dlg->width(), std::max(340, dlg->layout()->sizeHint().width()));
    EXPECT_GE(dlg->height(), std::max(400, dlg->layout()->sizeHint().height()));
    QPushButton* ok = dlg->buttons()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(dlg->reasonLine()->text(), "Choose a folder");  // opened with nothing selected
    struct Typed {
      QString text;
      bool ok;
      QString reason;
    };
    const Typed typed[] = {
        {"~/.wine/drive_c/GP2", true, ""},
        {"~/Documents", false, "No GP2.EXE in this folder"},
        {"$HOME/.wine/drive_c/GP2", true, ""},
        {"~/.wine/drive_c/GP3", false, "This folder does not exist"},
        {"${HOME}/.wine/drive_c/GP2/", true, ""},
        {"~/Documents/../.wine/drive_c/GP2", true, ""},
        {"relative/path", false, "Choose a folder"},
        {"/", false, "The top folder of a drive cannot be the GP2 folder"},
        {"~/.wine/drive_c/GP2/gp2.exe", false, "This folder does not exist"},
    };
    for (const Typed& t : typed) {
      SCOPED_TRACE(t.text.toStdString());
      dlg->pathField()->setText(t.text);
      EXPECT_EQ(ok->isEnabled(), t.ok);
      EXPECT_EQ(dlg->reasonLine()->text(), t.reason);
    }
    dlg->pathField()->setText("~/.wine/drive_c/GP2");
    checked = true;
    ok->click();
  });
  const auto chosen = QtDialogs().BrowseFolder(FolderDialogSettings{}, BrowseDirectoryDlg1SelChanged);
  EXPECT_TRUE(checked);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, gp2);
}

// A stored folder far down a long list is selected and in view once the tree has been read.
TEST(QtDialogsTest, FolderDialogScrollsToItsSelection) {
  TempDir dir;
  // Numbering from 100 keeps the names at three digits, so sorting by name follows the numbers and
  // Folder179 is the last of the 80.
  for (int i = 0; i < 80; ++i) std::filesystem::create_directories(dir / ("Folder" + std::to_string(100 + i)));
  const auto gp2 = dir / "Folder179" / "GP2";
  std::filesystem::create_directories(gp2);
  // The lower-case name shows that the rule finds the program file whatever its case.
  WriteFile(gp2 / "gp2.exe", test::Bytes(4));
  bool checked = false;
  WithModal<TBrowseDirectoryDlg>([&](TBrowseDirectoryDlg* dlg) {
    auto* model = qobject_cast<QFileSystemModel*>(dlg->tree()->model());
    const QModelIndex parent = model->index(ToQString(dir.path()));
    ASSERT_TRUE(WaitFor([&] { return model->rowCount(parent) == 80; }));
    QApplication::processEvents();
    const QModelIndex current = dlg->tree()->currentIndex();
    EXPECT_EQ(model->filePath(current), ToQString(gp2));
    // The rectangle is asked for anew in each round, since it moves as the tree scrolls. contains
    // wants the whole row in view, not just a part of it.
    EXPECT_TRUE(WaitFor([&] {
      return dlg->tree()->viewport()->rect().contains(dlg->tree()->visualRect(dlg->tree()->currentIndex()));
    }));
    EXPECT_TRUE(dlg->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    checked = true;
    // Cancelling returns no folder, even though a valid one is selected and OK is enabled.
    dlg->reject();
  });
  FolderDialogSettings settings;
  settings.selection = gp2;
  EXPECT_FALSE(QtDialogs().BrowseFolder(settings, BrowseDirectoryDlg1SelChanged).has_value());
  EXPECT_TRUE(checked);
}

TEST(QtDialogsTest, MessageBoxKinds) {
  struct Case {
    const char* name;
    QString caption;
    QMessageBox::Icon icon;
    QStringList buttons;
    std::function<void()> run;
  };
  QtDialogs dialogs;
  bool answer = true;
  const Case cases[] = {
      {"plain", "Vantorel", QMessageBox::NoIcon, {"OK"}, [&] { dialogs.Message("m"); }},
      {"information", "Information", QMessageBox::Information, {"OK"}, [&] { dialogs.Information("m"); }},
      {"error", "Error", QMessageBox::Critical, {"OK"}, [&] { dialogs.Error("m"); }},
      {"uncaught", "Vantorel", QMessageBox::Critical, {"OK"}, [&] { dialogs.UncaughtError("m"); }},
      {"confirm",
       "Confirm",
       QMessageBox::Question,
       {"&Yes", "&No"},
       [&] { answer = dialogs.Confirm(Question::kUsePicture, "m"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WithModal<QMessageBox>([&](QMessageBox* box) {
      EXPECT_EQ(box->windowTitle(), c.caption);
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->text(), "m");
      QStringList texts;
      for (QAbstractButton* b : box->buttons()) texts << b->text();
      texts.sort();
      QStringList wanted = c.buttons;
      wanted.sort();
      EXPECT_EQ(texts, wanted);
      box->reject();  // closing the box any other way than Yes counts as No
    });
    c.run();
  }
  EXPECT_FALSE(answer);
}

// Every box, short or of many lines, stands in the middle of the screen once shown, and is wide
// enough for its caption in a bold title font with the title bar's icon and buttons beside it.
TEST(QtDialogsTest, BoxesAreCentredAndShowTheirWholeCaption) {
  QtDialogs dialogs;
  const std::string longLine(300, 'x');
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"short plain", [&] { dialogs.Message("m"); }},
      {"short confirm", [&] { (void)dialogs.Confirm(Question::kUsePicture, "?"); }},
      {"two lines", [&] { dialogs.Message("Failed to load file : /tmp/trunc.vtl\nRead beyond end of file"); }},
      {"many lines", [&] { dialogs.Error("a\nb\nc\nd\ne\nf\ng\nh\n" + longLine + " " + longLine); }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    WithModal<QMessageBox>([&](QMessageBox* box) {
      QFont bold = box->font();
      bold.setBold(true);
      const QFontMetrics metrics(bold);
      EXPECT_GE(box->width(), metrics.horizontalAdvance(box->windowTitle()) + 4 * metrics.height());
      const QPoint centre = box->screen()->availableGeometry().center();
      const QPoint at = box->frameGeometry().center();
      EXPECT_LE(std::abs(at.x() - centre.x()), 1) << at.x() << " " << centre.x();
      EXPECT_LE(std::abs(at.y() - centre.y()), 1) << at.y() << " " << centre.y();
      box->reject();
    });
    run();
  }
}

TEST(QtDialogsTest, FiltersIgnoreCase) {
  const QString filter = QtNameFilter(kOpenDialog1.filter);
  // The visible label is kept as it was, and the patterns follow in brackets of their own, which
  // is where Qt looks for them.
  EXPECT_TRUE(filter.startsWith("Gaugewright Files (*.VTL) ("));
  for (const char* p : {"*.vtl", "*.VTL", "*.Vtl", "*.vTl"}) EXPECT_TRUE(filter.contains(p)) << p;
}

}  // namespace
}  // namespace vantorel
