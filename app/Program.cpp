#include "app/Program.h"

#include <QApplication>

#include "app/About.h"
#include "app/MainWindow.h"

int RunProgram(const QString& exeFolder, TDialogs* dialogs, TShell* shell) {
  TForm1 form(exeFolder, dialogs, shell);
  // One About window exists, hidden, for the whole run; the ABOUT button
  // opens fresh ones.
  TForm2 hiddenAbout;
  form.show();
  const int result = QApplication::exec();
  form.Shutdown();
  return result;
}
