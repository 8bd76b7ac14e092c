#include <QApplication>

#include "app/About.h"
#include "app/Look.h"
#include "app/MainWindow.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ApplyProgramLook();
  TDesktopShell shell;
  TQtDialogs dialogs(nullptr);
  int result = 0;
  {
    TForm1 form(QApplication::applicationDirPath() + "/", &dialogs, &shell);
    // One About window exists, hidden, for the whole run; the ABOUT button
    // opens fresh ones.
    TForm2 hiddenAbout;
    form.show();
    result = QApplication::exec();
    form.Shutdown();
  }
  return result;
}
