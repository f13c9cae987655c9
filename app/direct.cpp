#include "app/direct.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/QtDialogs.h"
#include "commands/GameStatus.h"
#include "commands/MainCommands.h"
#include "commands/PreviewLayout.h"
#include "picture/PreviewPicture.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

// "MS Sans Serif" at 8 points where it is installed, else the system's sans serif at 8 points.
// Whether it is installed is looked up in the list of families, which the first text would load
// anyway; asking for the font itself would search every family for a stand-in.
QFont WindowFont() {
  QFont font = QFontDatabase::hasFamily(kWindowFontName) ? QFont(kWindowFontName)
                                                         : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  return font;
}

// A control named and placed as the layout says.
void Place(QWidget* w, const ControlPlace& place) {
  w->setObjectName(place.name);
  w->setGeometry(place.left, place.top, place.width, place.height);
}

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

void TImage::SetPicture(const Picture24& picture, const PreviewSource& original) {
  picture_ = picture;
  original_ = original;
  Render();
}

void TImage::Clear() {
  picture_ = Picture24();
  original_ = PreviewSource();
  Render();
}

QRect DeviceRect(const QRect& layout, qreal ratio) {
  auto device = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
  const int left = device(layout.x()), top = device(layout.y());
  return QRect(left, top, device(layout.x() + layout.width()) - left, device(layout.y() + layout.height()) - top);
}

QImage TImage::ShownAt(qreal ratio) {
  if (ratio == 1 || original_.Empty() || shown_.isNull()) return shown_;
  const QSize size = DeviceRect(rect(), ratio).size();
  if (sharp_.isNull() || sharp_.size() != size) {
    Picture24 made;
    if (!original_.Make(size.width(), size.height(), made)) return shown_;
    sharp_ =
        QImage(made.Data(), made.Width(), made.Height(), static_cast<qsizetype>(made.Stride()), QImage::Format_BGR888)
            .convertToFormat(QImage::Format_RGB32);
  }
  return sharp_;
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
  sharp_ = QImage();
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter p(this);
  // Device pixels per layout pixel, on the screen or in a grab.
  const qreal ratio = p.deviceTransform().m11();
  if (ratio == 1) {
    p.drawImage(0, 0, shown_);
    return;
  }
  QImage sharp = ShownAt(ratio);
  if (sharp.size() == shown_.size()) {
    p.drawImage(rect(), sharp);  // no original: the preview stretched as before
    return;
  }
  sharp.setDevicePixelRatio(ratio);
  p.drawImage(0, 0, sharp);
}

// A widget resized while hidden hears of it when shown; the picture is stretched again only when
// the size it was stretched to is not the current size.
void TImage::resizeEvent(QResizeEvent*) {
  if (!picture_.Empty() && shown_.size() != size()) Render();
}

TShape::TShape(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

TOutlines::TOutlines(QWidget* panel, const std::array<TShape*, kElementCount>& markers)
    : QWidget(panel), markers_(markers) {
  setObjectName("Outlines");
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The outlines are drawn into a picture of the layer's device pixels, which the painter puts on
// the device one to one: no side falls between two device pixels or off the layer's clip.
void TOutlines::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const qreal ratio = p.deviceTransform().m11();
  const QRect area = DeviceRect(rect(), ratio);
  Picture24 outlines(area.width(), area.height());
  std::fill(outlines.Data(), outlines.Data() + outlines.ByteSize(), uint8_t{0});
  QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  bool any = false;
  for (const TShape* m : markers_) {
    if (m == nullptr || m->isHidden()) continue;
    const QRect r = DeviceRect(m->geometry(), ratio);
    DrawOutline(outlines, r.x(), r.y(), r.width(), r.height(), kMarkerColour);
    any = true;
  }
  if (!any) return;
  const QRgb yellow = qRgb(kMarkerColour.red, kMarkerColour.green, kMarkerColour.blue);
  for (int y = 0; y < outlines.Height(); ++y) {
    const uint8_t* from = outlines.Row(y);
    auto* to = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int x = 0; x < outlines.Width(); ++x, from += 3) {
      if (from[0] != 0 || from[1] != 0 || from[2] != 0) to[x] = yellow;
    }
  }
  mask.setDevicePixelRatio(ratio);
  p.drawImage(0, 0, mask);
}

// ---- the window

TFormZodezeDadad::TFormZodezeDadad(Dialogs* dialogs, FileOperation* files, std::optional<MainWindowState> state)
    : ownDialogs_(dialogs != nullptr ? nullptr : std::make_unique<QtDialogs>()),
      controller_(*this, dialogs != nullptr ? *dialogs : *ownDialogs_, files, std::move(state)) {
  setObjectName("FormZodezeDadad");
  setWindowTitle(kApplicationTitle);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(WindowFont());
  CreateControls();
  CreateMenu();
  CreateStatusLine();
  FitToClient(kStartGeometry.clientHeight);
  Panel1->installEventFilter(this);
  setAcceptDrops(true);

  // The start state: no markers, no picture, the commands that wait for something off.
  for (TShape* m : markers) m->hide();
  Image1->Clear();
  SetCommandsEnabled(false);
  for (const MenuItem& item : MainWindowController::Menu()) {
    if (item.enabledWhen == EnabledWhen::kOriginalsKept) SetMenuItemEnabled(item.command, false);
  }
}

TFormZodezeDadad::~TFormZodezeDadad() { controller_.Destroy(); }

void TFormZodezeDadad::CreateControls() {
  Client = new QWidget(this);
  Client->setObjectName("Client");
  setCentralWidget(Client);

  GroupBox1 = new TGroupBox(kGroupBox1Place.caption, Client);
  Place(GroupBox1, kGroupBox1Place);

  Panel1 = new TPanel(GroupBox1);
  Place(Panel1, kPanel1Place);
  QFont panelFont = Panel1->font();
  panelFont.setPixelSize(kPanelFontPixels);
  Panel1->setFont(panelFont);

  Image1 = new TImage(Panel1);
  Place(Image1, kImage1Place);

  // The hint fills the panel inside its bevel, whatever size the panel takes; the pointer
  // passes through it to the panel.
  PreviewHint = new QLabel(ToQString(std::string(kEmptyPreviewHint)), Panel1);
  PreviewHint->setObjectName("PreviewHint");
  PreviewHint->setAlignment(Qt::AlignCenter);
  PreviewHint->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette hintPalette = PreviewHint->palette();
  hintPalette.setColor(QPalette::WindowText, hintPalette.color(QPalette::PlaceholderText));
  PreviewHint->setPalette(hintPalette);
  auto* hintLayout = new QVBoxLayout(Panel1);
  hintLayout->setContentsMargins(1, 1, 1, 1);
  hintLayout->addWidget(PreviewHint);

  for (int e = 1; e <= kElementCount; ++e) {
    auto* shape = new TShape(Panel1);
    shape->setObjectName(ElementName(static_cast<Element>(e)));
    shape->setGeometry(0, 0, kStartMarkerWidth, kStartMarkerHeight);
    markers[static_cast<size_t>(e) - 1] = shape;
  }
  Outlines = new TOutlines(Panel1, markers);
  Outlines->setGeometry(0, 0, kPanel1Place.width, kPanel1Place.height);

  GBFileInfo = new TGroupBox(kGBFileInfoPlace.caption, Client);
  Place(GBFileInfo, kGBFileInfoPlace);

  // The labels size themselves to their text: 72 x 13 and 69 x 13 in the font the layout was
  // drawn with, as wide as they need in the font in use.
  Label1 = new TLabel(kLabel1Place.caption, GBFileInfo);
  Label1->setObjectName(kLabel1Place.name);
  Label1->move(kLabel1Place.left, kLabel1Place.top);
  Label2 = new TLabel(kLabel2Place.caption, GBFileInfo);
  Label2->setObjectName(kLabel2Place.name);
  Label2->move(kLabel2Place.left, kLabel2Place.top);

  auto edit = [&](const ControlPlace& place) {
    auto* e = new QLineEdit(GBFileInfo);
    e->setReadOnly(true);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    e->setPalette(pal);
    Place(e, place);
    return e;
  };
  ECockitType = edit(kECockitTypePlace);
  EVersion = edit(kEVersionPlace);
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
  QMenu* menu = nullptr;
  for (const MenuItem& item : MainWindowController::Menu()) {
    QAction* action = nullptr;
    if (item.level == 0 && item.command == MenuCommand::kNone) {
      menu = bar->addMenu(item.caption);
      menu->setObjectName(item.name);
      continue;
    }
    if (item.level == 0) {
      action = bar->addAction(item.caption);
    } else if (item.IsSeparator()) {
      action = menu->addSeparator();
    } else {
      action = menu->addAction(item.caption);
    }
    action->setObjectName(item.name);
    if (item.shortcut[0] != '\0') {
      action->setShortcut(QKeySequence::fromString(item.shortcut, QKeySequence::PortableText));
    }
    // The recent files' places stay hidden until there are files to show.
    if (item.enabledWhen == EnabledWhen::kRecentFiles) action->setVisible(false);
    if (item.command != MenuCommand::kNone) {
      connect(action, &QAction::triggered, this, [this, command = item.command] { controller_.Run(command); });
    }
    actions_.emplace_back(&item, action);
  }
  File1 = bar->findChild<QMenu*>("File1");
  GP21 = bar->findChild<QMenu*>("GP21");
  PatchGP21 = findChild<QAction*>("PatchGP21");
  SavePCXFile1 = findChild<QAction*>("SavePCXFile1");
}

// The window's size: the client area below the menu bar is 345 wide and `clientHeight` high.
void TFormZodezeDadad::FitToClient(int clientHeight) {
  Client->setFixedSize(kClientWidth, clientHeight);
  const int menuHeight = menuBar()->sizeHint().height();
  setFixedSize(kClientWidth, menuHeight + clientHeight + StatusLine1->parentWidget()->sizeHint().height());
}

// The status line: a status bar of one label, without a size grip (the window keeps its size).
void TFormZodezeDadad::CreateStatusLine() {
  statusBar()->setObjectName("StatusBar1");
  statusBar()->setSizeGripEnabled(false);
  StatusLine1 = new QLabel(StatusLine(GameHolds::kNoGp2Folder).c_str());
  StatusLine1->setObjectName("StatusLine1");
  statusBar()->addWidget(StatusLine1, 1);
}

void TFormZodezeDadad::SetStatusLine(const std::string& text) { StatusLine1->setText(QString::fromStdString(text)); }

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
  if (!MainWindowController::DroppedCockpit(file)) return std::nullopt;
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
  controller_.Drop(*file);
}

void TFormZodezeDadad::PlaceOnScreen() {
  CentreOnScreen();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int number = controller_.WindowPlaceNumber();
  if (screen == nullptr || number == 0) return;
  const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();
  // As many steps as fit below and right of the middle, then from the middle again.
  const int room = std::min(area.right() - frame.right(), area.bottom() - frame.bottom());
  const int fit = step > 0 ? std::max(room / step, 0) + 1 : 1;
  const int steps = number % fit;
  move(pos() + QPoint(steps * step, steps * step));
}

void TFormZodezeDadad::CentreOnScreen() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

// ---- CockpitWindow

void TFormZodezeDadad::SetCockpitTypeText(const std::string& text) { ECockitType->setText(ToQString(text)); }

void TFormZodezeDadad::SetTypeGeometry(const TypeGeometry& g) {
  Image1->resize(g.imageWidth, g.imageHeight);
  Panel1->resize(Panel1->width(), g.panelHeight);
  Outlines->resize(Panel1->size());
  GroupBox1->resize(GroupBox1->width(), g.groupBoxHeight);
  GBFileInfo->move(GBFileInfo->x(), g.fileInfoTop);
  FitToClient(g.clientHeight);
}

void TFormZodezeDadad::SetMarkerSize(Element marker, int width, int height) {
  Marker(marker)->resize(width, height);
  Outlines->update();
}

void TFormZodezeDadad::SetMarkerLeft(Element marker, int left) {
  Marker(marker)->move(left, Marker(marker)->y());
  Outlines->update();
}

void TFormZodezeDadad::SetMarkerTop(Element marker, int top) {
  Marker(marker)->move(Marker(marker)->x(), top);
  Outlines->update();
}

void TFormZodezeDadad::SetMarkerTip(Element marker, const std::string& tip) { Marker(marker)->SetTip(ToQString(tip)); }

void TFormZodezeDadad::ShowMarkers() {
  for (TShape* m : markers) {
    m->raise();
    m->show();
  }
  Outlines->raise();
  Outlines->update();
}

void TFormZodezeDadad::ShowPicture(Picture24 picture, const PreviewSource& original) {
  Image1->SetPicture(picture, original);
  if (!picture.Empty()) PreviewHint->hide();
}

void TFormZodezeDadad::SetVersionText(const std::string& text) { EVersion->setText(ToQString(text)); }

void TFormZodezeDadad::SetCommandsEnabled(bool enabled) {
  for (const auto& [item, action] : actions_) {
    if (item->enabledWhen == EnabledWhen::kCockpitLoaded) action->setEnabled(enabled);
  }
}

void TFormZodezeDadad::SetTitle(const std::string& title) { setWindowTitle(ToQString(title)); }

void TFormZodezeDadad::ShowRecentFiles(const std::vector<std::string>& captions) {
  size_t shown = 0;
  for (const auto& [item, action] : actions_) {
    if (item->enabledWhen != EnabledWhen::kRecentFiles) continue;
    if (item->IsSeparator()) {
      action->setVisible(!captions.empty());
    } else {
      action->setVisible(shown < captions.size());
      if (shown < captions.size()) action->setText(ToQString(captions[shown]));
      ++shown;
    }
  }
}

void TFormZodezeDadad::SetMenuItemEnabled(MenuCommand command, bool enabled) {
  for (const auto& [item, action] : actions_) {
    if (item->command == command) action->setEnabled(enabled);
  }
}

}  // namespace vantorel
