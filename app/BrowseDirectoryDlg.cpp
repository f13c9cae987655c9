/*
 * Runs a folder chooser in which a tree over a file-system model and a text field follow each
 * other. A move in the tree goes through SelectionMoved and typing goes through PathTyped; both
 * report to OnSelChanged, and settingPath_ keeps a change made by one side from bouncing back
 * through the other. startFolder_ holds the folder to keep in view while the model loads, and is
 * emptied once the user acts. The first report comes from showEvent, so the callback has to be set
 * before the dialog is shown. accept() stores the tree's current folder for the caller to read.
 */
#include "app/BrowseDirectoryDlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace vantorel {

// Works in one pass from left to right, so a "$" inside a variable's value is not expanded again.
// With GAMES set to /opt/g, "${GAMES}/GP2" gives start 2 and end 7, reading resumes at 8, and the
// result is "/opt/g/GP2". "~name" is left alone.
QString ExpandTypedPath(const QString& text) {
  QString path = text;
  if (path == "~" || path.startsWith("~/")) path = QDir::homePath() + path.mid(1);
  // Only ASCII letters, digits and "_" make up a name, and a digit cannot come first: "$1" has an
  // empty name and stays as typed.
  const auto nameChar = [](QChar c, bool first) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
  };
  QString out;
  for (qsizetype i = 0; i < path.size();) {
    if (path[i] != '$') {
      out += path[i++];
      continue;
    }
    const bool braced = i + 1 < path.size() && path[i + 1] == '{';
    const qsizetype start = i + (braced ? 2 : 1);
    qsizetype end = start;
    while (end < path.size() && nameChar(path[end], end == start)) ++end;
    const QByteArray name = path.mid(start, end - start).toUtf8();
    const bool closed = !braced || (end < path.size() && path[end] == '}');
    // Only the "$" is copied here; the characters after it then pass through as ordinary text. A
    // variable that is set but empty does not come this way: it is replaced by nothing.
    if (name.isEmpty() || !closed || !qEnvironmentVariableIsSet(name.constData())) {
      out += path[i++];
      continue;
    }
    out += qEnvironmentVariable(name.constData());
    i = end + (braced ? 1 : 0);
  }
  return out;
}

// Measures again after each character taken off, because glyph widths differ. When not even the
// dots fit, the dots alone are returned.
QString ElideWithDots(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  QString cut = text;
  while (!cut.isEmpty() && metrics.horizontalAdvance(cut + "...") > width) cut.chop(1);
  return cut + "...";
}

TBrowseDirectoryDlg::TBrowseDirectoryDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("BrowseDirectoryDlg1");
  setSizeGripEnabled(true);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  instruction_ = new QLabel(this);
  status_ = new QLabel(this);
  status_->setObjectName("StatusText");
  status_->setVisible(false);
  // The label's text must not influence the dialog's width: the text is cut to the width, so a
  // width that followed the text would go round in a circle.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
  model_->setRootPath(QString());
  tree_ = new QTreeView(this);
  tree_->setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  tree_->setRootIndex(model_->index(QString()));
  // Has to come after setModel, which gives the view the selection model connected here.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionMoved(); });
  // The tree fills in the background: rows arrive and are sorted after the folder was read.
  connect(model_, &QFileSystemModel::directoryLoaded, this, &TBrowseDirectoryDlg::ScrollToStart);
  // The parent is the folder that gained rows, so it is tested like a loaded folder. A layout
  // change names no folder and passes an empty text, which skips that test.
  connect(model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent) { ScrollToStart(model_->filePath(parent)); });
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { ScrollToStart(QString()); });
  // Once the user moves about in the tree, it stays where the user put it.
  tree_->viewport()->installEventFilter(this);
  // Keys arrive at the tree itself, mouse and wheel events at its viewport, so both are watched.
  tree_->installEventFilter(this);
  // actionTriggered comes from the user working the scroll bar, not from scrollTo, so the dialog's
  // own scrolling does not empty startFolder_.
  connect(tree_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { startFolder_.clear(); });

  path_ = new QLineEdit(this);
  path_->setObjectName("FolderPath");
  path_->setPlaceholderText("Type or paste a folder, such as ~/.wine/drive_c/GP2");
  path_->setClearButtonEnabled(true);
  connect(path_, &QLineEdit::textChanged, this, &TBrowseDirectoryDlg::PathTyped);
  pathLabel_ = new QLabel("&Folder:", this);
  pathLabel_->setBuddy(path_);
  // Why OK is disabled; its line keeps its height when empty, so that the dialog does not jump.
  reason_ = new QLabel(this);
  reason_->setObjectName("ReasonText");
  reason_->setMinimumHeight(reason_->fontMetrics().height());

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so this reaches the override below, which stores the selection first.
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(instruction_);
  layout->addWidget(status_);
  layout->addWidget(tree_, 1);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(pathLabel_);
  pathRow->addWidget(path_, 1);
  layout->addLayout(pathRow);
  layout->addWidget(reason_);
  layout->addWidget(buttons_);
  resize(sizeHint());
}

QSize TBrowseDirectoryDlg::sizeHint() const { return QDialog::sizeHint().expandedTo(QSize(340, 400)); }

void TBrowseDirectoryDlg::SetInstruction(const QString& text) { instruction_->setText(text); }

void TBrowseDirectoryDlg::SetStatusText(const QString& text) {
  // The full text is kept because the label holds only the cut one; each resize cuts afresh from
  // here, and a wider dialog shows more again.
  statusText_ = text;
  status_->setVisible(!text.isEmpty());
  status_->setToolTip(text);
  ElideStatus();
}

void TBrowseDirectoryDlg::SetReason(const QString& text) { reason_->setText(text); }

void TBrowseDirectoryDlg::SetSelection(const QString& folder) {
  selection_ = folder;
  const QModelIndex index = folder.isEmpty() ? QModelIndex() : model_->index(folder);
  tree_->setCurrentIndex(index);
  // A folder the model does not find is treated like an empty one: home is expanded and scrolled
  // to, but not selected.
  startFolder_ = index.isValid() ? folder : QDir::homePath();
  if (!index.isValid()) tree_->expand(model_->index(startFolder_));
  ScrollToStart(QString());
}

bool TBrowseDirectoryDlg::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    // The event is only noticed, then passed on, so the tree still acts on it.
    case QEvent::KeyPress: startFolder_.clear(); break;
    default: break;
  }
  return QDialog::eventFilter(watched, event);
}

void TBrowseDirectoryDlg::ScrollToStart(const QString& loadedFolder) {
  if (startFolder_.isEmpty()) return;
  const QString start = QDir::cleanPath(startFolder_);
  if (!loadedFolder.isEmpty()) {
    const QString loaded = QDir::cleanPath(loadedFolder);
    // The added "/" makes whole folder names match: for start "/home/u/GP2", "/home" is on the way
    // but "/ho" is not. The root already ends with "/" and gets no second one.
    const bool onTheWay = start == loaded || start.startsWith(loaded.endsWith('/') ? loaded : loaded + '/');
    if (!onTheWay) return;
  }
  const QModelIndex index = model_->index(start);
  if (index.isValid()) tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// A path typed or pasted selects its folder when there is one, and nothing otherwise.
void TBrowseDirectoryDlg::PathTyped(const QString& text) {
  if (settingPath_) return;
  QString folder = QDir::fromNativeSeparators(ExpandTypedPath(text.trimmed()));
  // A relative path counts as no path, since its meaning would depend on the program's working
  // directory.
  const bool full = !folder.isEmpty() && QDir::isAbsolutePath(folder);
  if (full) folder = QDir::cleanPath(folder);
  QModelIndex index;
  if (full && QFileInfo(folder).isDir()) index = model_->index(folder);
  startFolder_.clear();
  settingPath_ = true;
  // With settingPath_ set, SelectionMoved leaves the typed text alone but still reports the new
  // folder. If this clears a selection, it reports an empty path first; the call at the end then
  // reports the typed one, so that the last answer is about what the user typed.
  tree_->setCurrentIndex(index);
  if (index.isValid()) tree_->scrollTo(index);
  settingPath_ = false;
  // Nothing selected: the rule is asked for the typed path itself, so that its reason can tell
  // a folder that does not exist from no path at all.
  if (!index.isValid() && OnSelChanged) OnSelChanged(full ? QDir::toNativeSeparators(folder) : QString());
}

void TBrowseDirectoryDlg::EnableOKButton(bool enabled) { buttons_->button(QDialogButtonBox::Ok)->setEnabled(enabled); }

QString TBrowseDirectoryDlg::SelectedPath() const {
  const QModelIndex index = tree_->currentIndex();
  if (!index.isValid()) return QString();
  QString path = model_->filePath(index);
  if (path.isEmpty()) return path;
  path = QDir::toNativeSeparators(path);
  // A root keeps its separator ("/", "D:\"); every other folder goes without one.
  const bool root = QDir(path).isRoot();
  while (!root && path.size() > 1 && (path.endsWith('/') || path.endsWith('\\'))) path.chop(1);
  return path;
}

void TBrowseDirectoryDlg::SelectionMoved() {
  const QString path = SelectedPath();
  if (!settingPath_) {  // the field follows the tree, except while the user types into it
    // setText calls PathTyped at once; the flag makes it return before it can select again or
    // empty startFolder_.
    settingPath_ = true;
    path_->setText(path);
    settingPath_ = false;
  }
  if (OnSelChanged) OnSelChanged(path);
}

void TBrowseDirectoryDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Reports even when nothing has moved, so that OK and the reason line match the selection from
  // the start.
  SelectionMoved();
}

void TBrowseDirectoryDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ElideStatus();
}

void TBrowseDirectoryDlg::ElideStatus() {
  status_->setText(ElideWithDots(statusText_, status_->fontMetrics(), std::max(status_->width(), 1)));
}

void TBrowseDirectoryDlg::accept() {
  // Read before the base class ends the dialog. Cancel does not come here, so selection_ then
  // still holds what SetSelection was given.
  selection_ = SelectedPath();
  QDialog::accept();
}

}  // namespace vantorel
