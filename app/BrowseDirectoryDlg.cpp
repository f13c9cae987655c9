#include "app/BrowseDirectoryDlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vantorel {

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
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
  model_->setRootPath(QString());
  tree_ = new QTreeView(this);
  tree_->setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  tree_->setRootIndex(model_->index(QString()));
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionMoved(); });

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(instruction_);
  layout->addWidget(status_);
  layout->addWidget(tree_, 1);
  layout->addWidget(buttons_);
  resize(340, 400);
}

void TBrowseDirectoryDlg::SetInstruction(const QString& text) { instruction_->setText(text); }

void TBrowseDirectoryDlg::SetStatusText(const QString& text) {
  statusText_ = text;
  status_->setVisible(!text.isEmpty());
  status_->setToolTip(text);
  ElideStatus();
}

void TBrowseDirectoryDlg::SetSelection(const QString& folder) {
  selection_ = folder;
  if (folder.isEmpty()) {
    tree_->setCurrentIndex(QModelIndex());
    return;
  }
  const QModelIndex index = model_->index(folder);
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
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
  if (OnSelChanged) OnSelChanged(SelectedPath());
}

void TBrowseDirectoryDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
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
  selection_ = SelectedPath();
  QDialog::accept();
}

}  // namespace vantorel
