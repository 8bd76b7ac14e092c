#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// What the package installer types to the receiver's root shell, and how it
// learns opkg's answer from what the shell prints.

// True when every character of a package name reaches the shell as itself:
// the terminal sends the low byte of each character, so a control character,
// or a character whose low byte is one, would end or change the command line.
bool TypableName(const QString& name);

// The name as one shell word: a name of letters, digits and "._+-" as it
// stands, any other name in single quotes (an embedded quote as '\'').
QString ShellWord(const QString& name);

// Typed right after the install command: it prints "opkg finished with
// status " and opkg's exit status on a line of its own.
QString ExitStatusCommand();

// Finds the exit status line in the received data, which may arrive in any
// pieces. The shell's echo of the command itself never matches, since it
// shows "$?" where the status goes.
class TExitStatusWatch {
 public:
  // Forgets what was received so far.
  void Reset() { pending_.clear(); }
  // The status once its whole line has arrived.
  std::optional<int> Feed(const char* data, int len);

 private:
  QByteArray pending_;
};
