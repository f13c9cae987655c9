// The folder dialog: a tree of the computer's folders with a caption, an instruction, a status
// line and an OK button that the caller's rule enables for the selected folder. Hidden folders are
// listed (a game installed under a Wine prefix lives in ~/.wine), and a path typed or pasted into
// the labelled field under the tree selects that folder, after "~" and environment variables in it
// are expanded. A line under the field tells why OK is disabled.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTreeView;

namespace vantorel {

class TBrowseDirectoryDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TBrowseDirectoryDlg(QWidget* parent = nullptr);

  // At least 340 x 400, room for a useful part of the tree, and more when the contents need it;
  // the dialog opens at this size.
  QSize sizeHint() const override;

  void SetInstruction(const QString& text);
  // Shown under the instruction when not empty as the dialog opens; cut with "..." when too wide.
  void SetStatusText(const QString& text);
  // The folder selected when the dialog opens. When empty, nothing is selected and the tree opens
  // at the home folder.
  void SetSelection(const QString& folder);
  // After OK: the chosen folder, without a trailing separator except for a root.
  QString Selection() const { return selection_; }
  void EnableOKButton(bool enabled);
  // The line under the path field that tells why OK is disabled; empty while OK may be pressed.
  void SetReason(const QString& text);
  // Asked for the selected folder when the dialog opens and at every change of selection, with
  // an empty text for an item that has no file-system path. A full path typed into the field
  // that names no folder is asked for as it stands (expanded), so that the reason can say so.
  std::function<void(const QString& newSel)> OnSelChanged;

  // The widgets, for tests.
  QTreeView* tree() const { return tree_; }
  QDialogButtonBox* buttons() const { return buttons_; }
  QLabel* statusLine() const { return status_; }
  QLineEdit* pathField() const { return path_; }
  QLabel* pathLabel() const { return pathLabel_; }
  QLabel* reasonLine() const { return reason_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void accept() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SelectionMoved();
  void ElideStatus();
  QString SelectedPath() const;
  void PathTyped(const QString& text);
  // Brings the folder the dialog opens on into view; again as each folder on the way to it is
  // read, since rows above it appear as the tree fills.
  void ScrollToStart(const QString& loadedFolder);

  QLabel* instruction_;
  QLabel* status_;
  QTreeView* tree_;
  QFileSystemModel* model_;
  QDialogButtonBox* buttons_;
  QLineEdit* path_;
  QLabel* pathLabel_;
  QLabel* reason_;
  bool settingPath_ = false;
  QString startFolder_;
  QString statusText_;
  QString selection_;
};

// A typed path with "~" or "~/" at its start replaced by the home folder, and $NAME and ${NAME}
// by the environment variable's value; a variable that is not set stays as it was typed.
QString ExpandTypedPath(const QString& text);

// Cuts a text at its end so that, with "..." appended, it fits the width in the given font.
QString ElideWithDots(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace vantorel
