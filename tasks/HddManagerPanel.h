#pragma once
#include <QStringList>
#include <QWidget>

#include "tasks/ReceiverState.h"
#include "tasks/TypedSequence.h"

class QComboBox;
class QGroupBox;
class QPushButton;
class TTelnetTerminal;

// The HDD Manager panel: the user picks one of three disk layouts and
// confirms; the panel logs in over a telnet session of its own and types the
// commands that unmount, format with ext2, mount and prepare the chosen
// disk's first partition, while its terminal shows what the receiver answers.
class THddManagerPanel : public QWidget {
 public:
  THddManagerPanel(QWidget* parent, TReceiverState& state);

  QGroupBox* GroupBox7;
  QComboBox* ComboBox2;
  QPushButton* Button16;
  TTelnetTerminal* TelnetTerminal2;
  // The four commands for the chosen disk; kept when no disk is chosen.
  QStringList FormatCommands;

  void ComboBox2Change();
  void Button16Click();
  void TelnetTerminal2SessionConnected();
  void TelnetTerminal2SessionClosed();
  void TelnetTerminal2KeyPress(QChar& key);
  // Drops what is still to be typed and closes the session.
  void Shutdown();

 private:
  int ChosenDisk() const;
  // Stops the format where it failed, says why and lets the user try again.
  void Stop(const QString& reason);

  TReceiverState& state_;
  TTypedSequence typing_;
};
