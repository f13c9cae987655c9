#include "app/direct.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "app/QtDialogs.h"
#include "commands/AssociationCommands.h"
#include "commands/LoadCommand.h"
#include "commands/MainCommands.h"
#include "commands/PreviewLayout.h"
#include "picture/PreviewPicture.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// Copies and deletes like the shell: a copy that fails says so in an error box of its own;
// a deletion that fails stays silent.
class ShellFileOperation : public FileOperation {
 public:
  explicit ShellFileOperation(Dialogs& dialogs) : dialogs_(dialogs) {}
  bool Copy(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (local_.Copy(from, to)) return true;
    std::error_code ec;
    const std::string why = std::filesystem::exists(from, ec) ? "" : " (it does not exist)";
    dialogs_.Error("Cannot copy " + PathToUtf8(from) + why + " to " + PathToUtf8(to) + ".");
    return false;
  }
  bool Delete(const std::filesystem::path& file) override { return local_.Delete(file); }

 private:
  Dialogs& dialogs_;
  LocalFileOperation local_;
};

// "MS Sans Serif" at 8 points where it is installed, else the system's sans serif at 8 points.
// Whether it is installed is looked up in the list of families, which the first text would load
// anyway; asking for the font itself would search every family for a stand-in.
QFont WindowFont() {
  QFont font = QFontDatabase::hasFamily("MS Sans Serif") ? QFont("MS Sans Serif")
                                                         : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  return font;
}

void Place(QWidget* w, int left, int top, int width, int height) { w->setGeometry(left, top, width, height); }

// A control inside a disabled group takes no input, but paints in the colours it has when enabled.
void PaintAsEnabled(QWidget* w) {
  QPalette pal = w->palette();
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    pal.setColor(QPalette::Disabled, r, pal.color(QPalette::Active, r));
  }
  w->setPalette(pal);
}

}  // namespace

// ---- the controls

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int r = width() - 1, b = height() - 1;
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(0, 0, r, 0);
  p.drawLine(0, 0, 0, b);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, b, r, b);
  p.drawLine(r, 0, r, b);
}

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFontMetrics metrics = fontMetrics();
  const int top = FrameTop(metrics), r = width() - 1, b = height() - 1;
  // An etched frame: a light rectangle one pixel right of and below a dark one.
  p.setPen(palette().color(QPalette::Active, QPalette::Light));
  p.drawRect(1, top + 1, r - 1, b - top - 1);
  p.setPen(palette().color(QPalette::Active, QPalette::Dark));
  p.drawRect(0, top, r - 1, b - top - 1);
  if (title().isEmpty()) return;
  const QRect caption(8, 0, metrics.horizontalAdvance(title()), metrics.height());
  p.fillRect(caption, palette().color(QPalette::Active, backgroundRole()));
  p.setPen(palette().color(QPalette::Active, QPalette::WindowText));
  p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

TLabel::TLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { adjustSize(); }

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) adjustSize();
}

void TImage::SetPicture(const Picture24& picture) {
  picture_ = picture;
  Render();
}

void TImage::Clear() {
  picture_ = Picture24();
  Render();
}

void TImage::Render() {
  if (picture_.Empty()) {
    shown_ = QImage();
  } else {
    Picture24 stretched;
    StretchPlain(picture_, width(), height(), stretched);
    shown_ = QImage(stretched.Data(), stretched.Width(), stretched.Height(), static_cast<qsizetype>(stretched.Stride()),
                    QImage::Format_BGR888)
                 .convertToFormat(QImage::Format_RGB32);
  }
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, shown_);
}

// A widget resized while hidden hears of it when shown; the picture is stretched again only when
// the size it was stretched to is not the size at hand.
void TImage::resizeEvent(QResizeEvent*) {
  if (!picture_.Empty() && shown_.size() != size()) Render();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColor(kMarkerColour.red, kMarkerColour.green, kMarkerColour.blue), 0));
  p.setBrush(Qt::NoBrush);
  if (width() == 1 || height() == 1) {
    p.fillRect(rect(), p.pen().color());
  } else {
    p.drawRect(0, 0, width() - 1, height() - 1);
  }
}

TShape::TShape(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

QString TShape::Tip() const { return QString("%1 at %2, %3").arg(objectName()).arg(x()).arg(y()); }

// ---- the window

TFormZodezeDadad::TFormZodezeDadad(Dialogs* dialogs, FileOperation* files) : state_(UserWindowState()) {
  if (dialogs == nullptr) {
    ownDialogs_ = std::make_unique<QtDialogs>();
    dialogs = ownDialogs_.get();
  }
  if (files == nullptr) {
    ownFiles_ = std::make_unique<ShellFileOperation>(*dialogs);
    files = ownFiles_.get();
  }
  dialogs_ = dialogs;
  files_ = files;

  setObjectName("FormZodezeDadad");
  setWindowTitle(kApplicationTitle);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(WindowFont());
  CreateControls();
  CreateMenu();
  FitToClient(kStartGeometry.clientHeight);
  Panel1->installEventFilter(this);
  setAcceptDrops(true);

  // The start state: no markers, no picture, the two commands off.
  for (TShape* m : markers) m->hide();
  Image1->Clear();
  SetCommandsEnabled(false);
}

TFormZodezeDadad::~TFormZodezeDadad() { vantorel::FormDestroy(state_, *files_); }

void TFormZodezeDadad::CreateControls() {
  Client = new QWidget(this);
  Client->setObjectName("Client");
  setCentralWidget(Client);

  GroupBox1 = new TGroupBox(" Cockpit ", Client);
  GroupBox1->setObjectName("GroupBox1");
  Place(GroupBox1, 4, 4, 337, kStartGeometry.groupBoxHeight);

  Panel1 = new TPanel(GroupBox1);
  Panel1->setObjectName("Panel1");
  Place(Panel1, 8, 16, kPanelWidth, kStartGeometry.panelHeight);
  QFont panelFont = Panel1->font();
  panelFont.setPixelSize(12);
  Panel1->setFont(panelFont);

  Image1 = new TImage(Panel1);
  Image1->setObjectName("Image1");
  Place(Image1, 0, 0, kStartGeometry.imageWidth, kStartGeometry.imageHeight);

  for (int e = 1; e <= kElementCount; ++e) {
    auto* shape = new TShape(Panel1);
    shape->setObjectName(ElementName(static_cast<Element>(e)));
    Place(shape, 0, 0, kStartMarkerWidth, kStartMarkerHeight);
    markers[static_cast<size_t>(e) - 1] = shape;
  }

  GBFileInfo = new TGroupBox(" File Information ", Client);
  GBFileInfo->setObjectName("GBFileInfo");
  Place(GBFileInfo, 4, kStartGeometry.fileInfoTop, 337, 45);

  // The labels size themselves to their text: 72 x 13 and 69 x 13 in the font the layout was
  // drawn with, as wide as they need in the font at hand.
  Label1 = new TLabel(" Cockpit Type :", GBFileInfo);
  Label1->setObjectName("Label1");
  Label1->move(8, 20);
  Label2 = new TLabel("VTL Version : ", GBFileInfo);
  Label2->setObjectName("Label2");
  Label2->move(192, 20);

  auto edit = [&](const char* name, int left) {
    auto* e = new QLineEdit(GBFileInfo);
    e->setObjectName(name);
    e->setReadOnly(true);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    e->setPalette(pal);
    Place(e, left, 16, 65, 21);
    return e;
  };
  ECockitType = edit("ECockitType", 88);
  EVersion = edit("EVersion", 264);
  // Nothing in the file information takes focus or input; what it shows stays readable.
  GBFileInfo->setEnabled(false);
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2), static_cast<QWidget*>(ECockitType),
                     static_cast<QWidget*>(EVersion)}) {
    PaintAsEnabled(w);
  }

  setTabOrder(GroupBox1, GBFileInfo);
  setTabOrder(ECockitType, EVersion);
}

void TFormZodezeDadad::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  auto action = [&](QMenu* menu, const char* name, const char* caption, void (TFormZodezeDadad::*handler)()) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  auto separator = [&](QMenu* menu, const char* name) {
    QAction* a = menu->addSeparator();
    a->setObjectName(name);
    return a;
  };

  File1 = bar->addMenu("File");
  File1->setObjectName("File1");
  LoadVTLfile1 = action(File1, "LoadVTLfile1", "Load VTL file", &TFormZodezeDadad::BLoadCockpitClick);
  N1 = separator(File1, "N1");
  SavePCXFile1 = action(File1, "SavePCXFile1", "Save PCX File", &TFormZodezeDadad::SavePCXFile1Click);
  N3 = separator(File1, "N3");
  Exit1 = action(File1, "Exit1", "Exit", &TFormZodezeDadad::BCloseClick);

  GP21 = bar->addMenu("GP2");
  GP21->setObjectName("GP21");
  PatchGP21 = action(GP21, "PatchGP21", "Patch GP2", &TFormZodezeDadad::BPatchGP2Click);
  N2 = separator(GP21, "N2");
  SetGP2Path1 = action(GP21, "SetGP2Path1", "Set GP2 Path", &TFormZodezeDadad::SetGP2Path1Click);
  N4 = separator(GP21, "N4");
  AssociateVTLwithVantorel1 = action(GP21, "AssociateVTLwithVantorel1", "Associate .VTL with Vantorel",
                                     &TFormZodezeDadad::AssociateVTLwithVantorel1Click);
  RemoveVTLassociation1 =
      action(GP21, "RemoveVTLassociation1", "Remove .VTL association", &TFormZodezeDadad::RemoveVTLassociation1Click);

  About1 = bar->addAction("About");
  About1->setObjectName("About1");
  connect(About1, &QAction::triggered, this, &TFormZodezeDadad::About1Click);
}

// The window's size: the client area below the menu bar is 345 wide and `clientHeight` high.
void TFormZodezeDadad::FitToClient(int clientHeight) {
  Client->setFixedSize(kClientWidth, clientHeight);
  const int menuHeight = menuBar()->sizeHint().height();
  setFixedSize(kClientWidth, menuHeight + clientHeight);
}

TShape* TFormZodezeDadad::MarkerAt(QPoint point) const {
  constexpr int kReach = 2;  // pixels around an outline that still count as on it
  TShape* best = nullptr;
  int bestDistance = 0, bestArea = 0;
  for (TShape* m : markers) {
    if (m->isHidden()) continue;
    const QRect r = m->geometry();
    const int dx = std::max({r.left() - point.x(), point.x() - r.right(), 0});
    const int dy = std::max({r.top() - point.y(), point.y() - r.bottom(), 0});
    int distance;
    if (dx > 0 || dy > 0) {  // outside: the distance to the rectangle, on the outline
      if (dx > kReach || dy > kReach || dx * dx + dy * dy > kReach * kReach) continue;
      distance = std::max(dx, dy);
    } else {  // inside: the distance to the nearest side
      distance = std::min({point.x() - r.left(), r.right() - point.x(), point.y() - r.top(), r.bottom() - point.y()});
    }
    const int area = r.width() * r.height();
    if (best == nullptr || distance < bestDistance || (distance == bestDistance && area < bestArea)) {
      best = m;
      bestDistance = distance;
      bestArea = area;
    }
  }
  return best;
}

bool TFormZodezeDadad::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1 && event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const TShape* marker = MarkerAt(help->pos())) {
      QToolTip::showText(help->globalPos(), marker->Tip(), Panel1, marker->geometry());
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

std::optional<std::filesystem::path> TFormZodezeDadad::DroppedCockpit(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) return std::nullopt;
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return std::nullopt;
  const std::filesystem::path file = ToPath(url.toLocalFile());
  std::error_code ec;
  if (!url.toLocalFile().endsWith(".vtl", Qt::CaseInsensitive) || !std::filesystem::is_regular_file(file, ec)) {
    return std::nullopt;
  }
  return file;
}

void TFormZodezeDadad::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedCockpit(event->mimeData())) event->acceptProposedAction();
}

// A cockpit file dropped on the window is loaded as one given on the command line is.
void TFormZodezeDadad::dropEvent(QDropEvent* event) {
  const auto file = DroppedCockpit(event->mimeData());
  if (!file) return;
  event->acceptProposedAction();
  state_.pendingCockpitFile = *file;
  BLoadCockpitClick();
}

void TFormZodezeDadad::CentreOnScreen() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TFormZodezeDadad::FormShow(const std::string& firstArgument) {
  RunHandler(*dialogs_, [&] { vantorel::FormShow(state_, *this, *dialogs_, firstArgument); });
}

// ---- CockpitWindow

void TFormZodezeDadad::SetCockpitTypeText(const std::string& text) { ECockitType->setText(ToQString(text)); }

void TFormZodezeDadad::SetTypeGeometry(const TypeGeometry& g) {
  Image1->resize(g.imageWidth, g.imageHeight);
  Panel1->resize(Panel1->width(), g.panelHeight);
  GroupBox1->resize(GroupBox1->width(), g.groupBoxHeight);
  GBFileInfo->move(GBFileInfo->x(), g.fileInfoTop);
  FitToClient(g.clientHeight);
}

void TFormZodezeDadad::SetMarkerSize(Element marker, int width, int height) { Marker(marker)->resize(width, height); }

void TFormZodezeDadad::SetMarkerLeft(Element marker, int left) { Marker(marker)->move(left, Marker(marker)->y()); }

void TFormZodezeDadad::SetMarkerTop(Element marker, int top) { Marker(marker)->move(Marker(marker)->x(), top); }

void TFormZodezeDadad::ShowMarkers() {
  for (TShape* m : markers) {
    m->raise();
    m->show();
  }
}

void TFormZodezeDadad::ShowPicture(const Picture24& picture) { Image1->SetPicture(picture); }

void TFormZodezeDadad::SetVersionText(const std::string& text) { EVersion->setText(ToQString(text)); }

void TFormZodezeDadad::SetCommandsEnabled(bool enabled) {
  PatchGP21->setEnabled(enabled);
  SavePCXFile1->setEnabled(enabled);
}

// ---- menu handlers

void TFormZodezeDadad::BLoadCockpitClick() {
  RunHandler(*dialogs_, [&] { vantorel::BLoadCockpitClick(state_, *this, *dialogs_); });
}

void TFormZodezeDadad::SavePCXFile1Click() {
  RunHandler(*dialogs_, [&] { vantorel::SavePCXFile1Click(state_, *dialogs_, *files_); });
}

void TFormZodezeDadad::BCloseClick() { close(); }

void TFormZodezeDadad::BPatchGP2Click() {
  RunHandler(*dialogs_, [&] { vantorel::BPatchGP2Click(state_, *dialogs_, *files_); });
}

void TFormZodezeDadad::SetGP2Path1Click() {
  RunHandler(*dialogs_, [&] { vantorel::SetGP2Path1Click(state_, *dialogs_); });
}

void TFormZodezeDadad::AssociateVTLwithVantorel1Click() {
  RunHandler(*dialogs_, [&] {
    TShellExt shellExt;
    ApplyMainWindowValues(shellExt);
    AssociateVtl(shellExt, *dialogs_);
  });
}

void TFormZodezeDadad::RemoveVTLassociation1Click() {
  RunHandler(*dialogs_, [&] {
    TShellExt shellExt;
    ApplyMainWindowValues(shellExt);
    RemoveVtlAssociation(shellExt, *dialogs_);
  });
}

void TFormZodezeDadad::About1Click() {
  RunHandler(*dialogs_, [&] { vantorel::About1Click(*dialogs_); });
}

}  // namespace vantorel
