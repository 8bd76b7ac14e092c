#pragma once
#include <QWidget>

#include "tasks/ReceiverState.h"
#include "tasks/TypedSequence.h"

class QGroupBox;
class TTelnetTerminal;

// The Telnet panel: a terminal on the receiver's shell that logs in by
// itself; the right mouse button and Ctrl+V paste the clipboard's text.
class TTelnetConsolePanel : public QWidget {
 public:
  TTelnetConsolePanel(QWidget* parent, TReceiverState& state);

  QGroupBox* GroupBox4;
  TTelnetTerminal* TelnetTerminal1;

  // Opens a new session to the receiver, closing the one before.
  void OpenSession();
  void TelnetTerminal1SessionConnected();
  void TelnetTerminal1KeyPress(QChar& key);
  void TelnetTerminal1MouseDown(Qt::MouseButton button);
  // Drops what is still to be typed and closes the session.
  void Shutdown();

 private:
  void PasteClipboard();

  TReceiverState& state_;
  TTypedSequence typing_;
};
