#pragma once
#include <QString>

class TDialogs;
class TShell;

// The program's run: the main window and the hidden About window, the message
// loop until the main window is closed, then the shutdown steps. Returns the
// loop's exit code. Closing the main window ends the run even while About
// windows are open.
int RunProgram(const QString& exeFolder, TDialogs* dialogs, TShell* shell);
