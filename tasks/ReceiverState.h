#pragma once
#include <QString>
#include <array>
#include <vector>

#include "ftp/FtpSession.h"
#include "platform/Clock.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class TDialogs;

// Which FTP sessions the keep-alive timer pings: every task leaves out the
// session it is using, since a NOOP must not interleave with its transfer.
enum class TKeepAliveMode { Off, AllSessions, SkipFTP, SkipFTP2, SkipFTP3, SkipFTP4 };

// What the main window and its panels share for the whole run.
struct TReceiverState {
  QString ExeFolder;  // with its trailing "/"
  TFtpSession FTP, FTP2, FTP3, FTP4;
  TKeepAliveMode KeepAliveMode = TKeepAliveMode::Off;
  QString FtpPortText, TelnetPortText, WebControlPortText;
  QListWidget* ListBox1 = nullptr;  // the Information list
  TDialogs* Dialogs = nullptr;
  // The connection fields that the terminal panels read when they log in.
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
  // Times the pauses between typed texts.
  TClock* Clock = &RealClock();
  // The main window's buttons that start a task or switch the panel; a
  // running task disables them.
  std::vector<QPushButton*> TaskButtons;

  // Appends one line to the Information list.
  void AddMessage(const QString& text) const;
  // Shows an error as the default error handler does: a box with its text.
  void ShowError(const std::exception& error) const;
  std::array<TFtpSession*, 4> Sessions() { return {&FTP, &FTP2, &FTP3, &FTP4}; }
};

// The text of an error: an FTP error's message, or what() of any other.
QString ErrorText(const std::exception& error);

// The sessions a keep-alive tick pings in the given mode, in ping order.
std::vector<TFtpSession*> SessionsToPing(TReceiverState& state, TKeepAliveMode mode);
