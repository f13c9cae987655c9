// Vantorel: puts a custom cockpit into GP2.
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "app/direct.h"
#include "commands/MainCommands.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(vantorel::kApplicationTitle);
  QApplication::setApplicationVersion(VANTOREL_VERSION);
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addFile(QString(":/icons/vantorel-%1.png").arg(size));
  QApplication::setWindowIcon(icon);

  vantorel::TFormZodezeDadad form;
  const QStringList arguments = QApplication::arguments();
  form.FormShow(arguments.size() > 1 ? arguments[1].toUtf8().toStdString() : std::string());
  form.CentreOnScreen();
  form.show();
  return app.exec();
}
