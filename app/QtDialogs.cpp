/*
 * Carries out the command layer's questions and messages as modal Qt windows and turns the answers
 * back into standard C++ types. Text and paths cross the border as UTF-8 through ToQString and
 * ToPath. Plain messages go through Box, while the file, folder and about dialogs are centred by
 * ExecCentred; each call blocks until its window closes. The file and folder dialogs return an
 * empty optional when the user cancels.
 */
#include "app/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include "app/BrowseDirectoryDlg.h"
#include "commands/MainCommands.h"
#include "platform/Utf8Path.h"

namespace vantorel {

QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
QString ToQString(const std::filesystem::path& path) { return ToQString(PathToUtf8(path)); }
std::filesystem::path ToPath(const QString& text) { return PathFromUtf8(text.toUtf8().toStdString()); }

namespace {

// Shows a dialog modally in the middle of the screen.
int ExecCentred(QDialog& dialog) {
  // The size must be settled before the position is worked out from it. In a free area of 1920 x
  // 1040 at 0,0, a frame of 400 x 300 gets its top left corner at 760,370.
  dialog.adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog.move(frame.topLeft());
  }
  return dialog.exec();
}

// A message box that, once it has its final size (a message box sizes itself as it is shown), is
// at least as wide as its caption needs and stands in the middle of the screen.
class CentredBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    // The base class runs first, because the width compared below is the one it settles on.
    QMessageBox::showEvent(event);
    const int width = qMax(this->width(), MessageBoxMinimumWidth(*this));
    if (width != this->width()) {
      // A wider box may wrap its text into fewer lines, so the layout is asked for the height at
      // the new width; the box still never gets lower than it was.
      const int height =
          layout() != nullptr && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : this->height();
      setFixedSize(width, qMax(height, this->height()));
    }
    if (const QScreen* screen = this->screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
};

void Box(QMessageBox::Icon icon, const QString& caption, const std::string& text) {
  CentredBox box(icon, caption, ToQString(text), QMessageBox::Ok);
  // Sets the wording here, so that it does not depend on the platform's or a translation's text
  // for the standard button.
  box.button(QMessageBox::Ok)->setText("OK");
  box.exec();
}

// Every mix of upper and lower case of a pattern's letters.
QStringList CaseVariants(const QString& pattern) {
  // Starts with one empty text, so that the first character has something to be added to. Each
  // letter doubles the list: "*.vtl" ends with 2 x 2 x 2 = 8 variants, so patterns should stay
  // short.
  QStringList variants{QString()};
  for (const QChar c : pattern) {
    QStringList next;
    for (const QString& v : variants) {
      // A character without case, such as "*" or ".", is added once; adding both forms would list
      // the same pattern twice.
      if (c.toLower() != c.toUpper()) {
        next << v + c.toLower() << v + c.toUpper();
      } else {
        next << v + c;
      }
    }
    variants = next;
  }
  return variants;
}

}  // namespace

int MessageBoxMinimumWidth(const QWidget& box) {
  // Window managers draw the caption in a bold font of about the widget's size, with an icon on
  // its left and up to three buttons on its right, each about as wide as the title bar is high.
  QFont font = box.font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  // A caption 100 pixels wide in a font 16 pixels high gives 100 + 6 * 16 = 196.
  return metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
}

QString QtNameFilter(const char* filter) {
  const QString text = QString::fromUtf8(filter);
  // "Gaugewright Files (*.VTL)|*.VTL" becomes "Gaugewright Files (*.VTL) (*.vtl *.vtL ... *.VTL)";
  // Qt takes the patterns from the last brackets. Without a bar the index is -1, and the whole
  // text serves as both description and pattern.
  const qsizetype bar = text.indexOf('|');
  const QString description = text.left(bar), pattern = text.mid(bar + 1);
  return description + " (" + CaseVariants(pattern).join(' ') + ")";
}

void QtDialogs::Message(const std::string& text) { Box(QMessageBox::NoIcon, kApplicationTitle, text); }

void QtDialogs::Information(const std::string& text) { Box(QMessageBox::Information, "Information", text); }

void QtDialogs::Error(const std::string& text) { Box(QMessageBox::Critical, "Error", text); }

void QtDialogs::UncaughtError(const std::string& text) { Box(QMessageBox::Critical, kApplicationTitle, text); }

bool QtDialogs::Confirm(Question, const std::string& text) {
  CentredBox box(QMessageBox::Question, "Confirm", ToQString(text));
  QPushButton* yes = box.addButton("&Yes", QMessageBox::YesRole);
  QPushButton* no = box.addButton("&No", QMessageBox::NoRole);
  box.setDefaultButton(yes);
  // Escape or closing the window counts as No, while Enter gives Yes. Which question is asked
  // makes no difference here.
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void QtDialogs::About(const std::string& text, const std::string& homepage) {
  // The text as it stands, the homepage as a link.
  QString html = ToQString(text).toHtmlEscaped();
  const QString link = ToQString(homepage).toHtmlEscaped();
  // Replacing an empty text would put a link between all characters, so an empty homepage is
  // skipped.
  if (!link.isEmpty()) html.replace(link, QString("<a href=\"%1\">%1</a>").arg(link));
  html.replace('\n', "<br>");
  QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, html, QMessageBox::Ok);
  box.setObjectName("AboutBox");
  box.setTextFormat(Qt::RichText);
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);
  box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  box.button(QMessageBox::Ok)->setText("OK");
  QPushButton* aboutQt = box.addButton("About &Qt", QMessageBox::ActionRole);
  box.setDefaultButton(QMessageBox::Ok);
  // Every button closes the box: after Qt's own About the box comes back.
  do {
    ExecCentred(box);
    if (box.clickedButton() == aboutQt) QApplication::aboutQt();
  } while (box.clickedButton() == aboutQt);
}

std::optional<std::filesystem::path> QtDialogs::OpenFile(const FileDialogSpec& spec,
                                                         const std::filesystem::path& initialFolder) {
  QFileDialog dialog(nullptr, spec.title);
  dialog.setObjectName("OpenDialog1");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilter(QtNameFilter(spec.filter));
  dialog.setDefaultSuffix(spec.defaultExtension);
  dialog.setSizeGripEnabled(true);
  // With an error code, is_directory does not throw on a folder that cannot be examined; the
  // dialog then keeps its default folder.
  std::error_code ec;
  if (!initialFolder.empty() && std::filesystem::is_directory(initialFolder, ec)) {
    dialog.setDirectory(ToQString(initialFolder));
  }
  // An accepted dialog without a file counts as cancelled, which also keeps front() off an empty
  // list.
  if (ExecCentred(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ToPath(QDir::toNativeSeparators(dialog.selectedFiles().front()));
}

std::optional<std::filesystem::path> QtDialogs::SaveFile(const FileDialogSpec& spec,
                                                         const std::filesystem::path& fileName,
                                                         const std::filesystem::path& initialFolder) {
  QFileDialog dialog(nullptr, spec.title);
  dialog.setObjectName("SaveDialog1");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // An existing file is returned without a question from this dialog, so asking before overwriting
  // is up to the caller.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilter(QtNameFilter(spec.filter));
  dialog.setDefaultSuffix(spec.defaultExtension);
  dialog.setSizeGripEnabled(true);
  if (!initialFolder.empty()) dialog.setDirectory(ToQString(initialFolder));
  // Comes after setDirectory, so that a file name with a full path can still take the dialog to
  // its own folder.
  if (!fileName.empty()) dialog.selectFile(ToQString(fileName));
  if (ExecCentred(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ToPath(QDir::toNativeSeparators(dialog.selectedFiles().front()));
}

std::optional<std::filesystem::path> QtDialogs::BrowseFolder(
    const FolderDialogSettings& settings, const std::function<bool(const std::filesystem::path&)>& okEnabled) {
  TBrowseDirectoryDlg dialog;
  dialog.setWindowTitle(kFolderDialogCaption);
  dialog.SetInstruction(kFolderDialogInstruction);
  dialog.SetStatusText(ToQString(settings.statusText));
  dialog.SetSelection(ToQString(settings.selection));
  // Set after SetSelection, so the rule is first asked when the dialog is shown. The references
  // captured stay valid because the dialog runs and ends within this call.
  dialog.OnSelChanged = [&](const QString& newSel) {
    // OK is off while the rule works, so the answer for the previous folder cannot linger. The
    // reason is looked up only after a refusal; otherwise an empty text clears the line.
    dialog.EnableOKButton(false);
    const bool enabled = okEnabled(ToPath(newSel));
    dialog.EnableOKButton(enabled);
    dialog.SetReason(enabled ? QString() : ToQString(FolderRefusal(ToPath(newSel))));
  };
  if (ExecCentred(dialog) != QDialog::Accepted) return std::nullopt;
  return ToPath(dialog.Selection());
}

}  // namespace vantorel
