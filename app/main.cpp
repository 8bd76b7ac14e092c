/*
 * Sets up Qt and the program's look, then runs the program from its executable's folder.
 */
#include <QApplication>

#include "app/Look.h"
#include "app/Program.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ApplyProgramLook();
  TDesktopShell shell;
  TQtDialogs dialogs(nullptr);
  return RunProgram(QApplication::applicationDirPath() + "/", &dialogs, &shell);
}
