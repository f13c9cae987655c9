// Vantorel: puts a custom cockpit into GP2.
//
// `vantorel --help` and `vantorel --version` answer on stdout without a display. Without a display
// the window cannot open: one line on stderr says so, and the exit code is 1.
#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <unistd.h>
#endif

#include "app/direct.h"
#include "commands/MainCommands.h"

namespace {

constexpr const char* kHelp =
    "usage: vantorel [COCKPIT.VTL]\n"
    "\n"
    "Opens the Vantorel window, which puts a custom cockpit into GP2: it loads a cockpit file and\n"
    "shows its picture with the instruments' places, writes those places into the game's gp2.exe,\n"
    "installs the cockpit picture as the game's, and saves the picture as a PCX file.\n"
    "COCKPIT.VTL, when it names an existing file, is loaded as the window opens.\n"
    "\n"
    "Options:\n"
    "  --help, -h  show this text\n"
    "  --version   show the version\n"
    "\n"
    "The window needs a display; vantorel-cli does the same work without one.\n";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether Qt has somewhere to show the window: a platform chosen by hand (such as offscreen),
// an X display or a Wayland one.
bool DisplayNamed() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

int NoDisplay(const std::string& why) {
  std::cerr << "vantorel: " << why << "; the window needs one (vantorel-cli works without)\n";
  return 1;
}

// While the application starts, Qt's messages wait here: a display that is named but cannot be
// opened ends in a fatal message, which becomes the one line of NoDisplay; otherwise they are
// passed on as usual once the start is done.
std::vector<std::pair<QtMsgType, QString>>* pendingMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void HoldMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    const char* display = std::getenv("DISPLAY");
    NoDisplay(std::string("cannot open the display") + (display != nullptr ? std::string(" ") + display : "") + " (" +
              message.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString() + ")");
    std::fflush(stderr);
    std::_Exit(1);
  }
  (void)context;
  pendingMessages->push_back({type, message});
}

// The program's icon, one PNG for each size, each read only when a size is first asked for (the
// offscreen platform never asks; an X11 window asks for every size once it is created).
class IconFiles : public QIconEngine {
 public:
  explicit IconFiles(QList<int> sizes) : sizes_(std::move(sizes)) {}
  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    int best = sizes_.back();  // the smallest that is large enough, else the largest
    for (int s : sizes_) {
      if (s >= size.width() && s >= size.height()) {
        best = s;
        break;
      }
    }
    QPixmap& p = loaded_[best];
    if (p.isNull()) p.load(QString(":/icons/vantorel-%1.png").arg(best));
    return p.size() == size ? p : p.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    for (int s : sizes_) {
      if (s == size.width() && s == size.height()) return size;
    }
    return size.boundedTo(QSize(sizes_.back(), sizes_.back()));
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> list;
    for (int s : sizes_) list << QSize(s, s);
    return list;
  }
  QIconEngine* clone() const override { return new IconFiles(*this); }

 private:
  QList<int> sizes_;  // ascending
  QMap<int, QPixmap> loaded_;
};

#ifdef __linux__
// For bench/peers.sh: with VANTOREL_EXIT_AFTER_FIRST_FRAME set, the program ends once the main
// window's first frame has been drawn. It prints "ok\tcpu_us N\twall_us N": the CPU time the process
// has taken since exec, loading its libraries included, and the wall time since it started (the
// kernel keeps the start in clock ticks, so the wall time may be up to one tick, 10 ms, too long).
class ExitAfterFirstFrame : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // The frame is drawn and flushed before the event loop gets to the timer.
      QTimer::singleShot(0, qApp, [] {
        Report();
        QApplication::exit(0);
      });
    }
    return false;
  }

 private:
  static long long Microseconds(const timespec& t) { return t.tv_sec * 1000000LL + t.tv_nsec / 1000; }
  static void Report() {
    timespec cpu{}, now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    clock_gettime(CLOCK_BOOTTIME, &now);
    long long wall = -1;
    std::ifstream file("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (const size_t end = stat.rfind(')'); end != std::string::npos) {
      std::istringstream fields(stat.substr(end + 1));
      std::string field;
      for (int i = 3; i < 22 && fields >> field; ++i) {  // to the 22nd field, the start
      }
      long long ticks = 0;
      if (fields >> ticks) wall = Microseconds(now) - ticks * 1000000LL / sysconf(_SC_CLK_TCK);
    }
    std::printf("ok\tcpu_us %lld\twall_us %lld\n", Microseconds(cpu), wall);
    std::fflush(stdout);
  }
  bool seen_ = false;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kHelp;
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "vantorel " VANTOREL_VERSION "\n";
      return 0;
    }
  }
  if (!DisplayNamed()) return NoDisplay("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");

  std::vector<std::pair<QtMsgType, QString>> held;
  pendingMessages = &held;
  previousHandler = qInstallMessageHandler(HoldMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previousHandler);
  for (const auto& [type, message] : held) {
    const QMessageLogContext context;
    if (previousHandler != nullptr) previousHandler(type, context, message);
  }
  pendingMessages = nullptr;

  QApplication::setApplicationName(vantorel::kApplicationTitle);
  QApplication::setApplicationVersion(VANTOREL_VERSION);
  // The sizes a window's frame and task bar show: 16 and 32, and 64 for 32 at twice the scale.
  QApplication::setWindowIcon(QIcon(new IconFiles({16, 32, 64})));

  vantorel::TFormZodezeDadad form;
  const QStringList arguments = QApplication::arguments();
  form.FormShow(arguments.size() > 1 ? arguments[1].toUtf8().toStdString() : std::string());
  form.PlaceOnScreen();
#ifdef __linux__
  ExitAfterFirstFrame exitAfterFirstFrame;
  if (Set("VANTOREL_EXIT_AFTER_FIRST_FRAME")) form.installEventFilter(&exitAfterFirstFrame);
#endif
  form.show();
  return app.exec();
}
