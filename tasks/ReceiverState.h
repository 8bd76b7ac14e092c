#pragma once
#include <QString>
#include <array>
#include <functional>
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
  // The size of the media file being moved on FTP3, -1 when the receiver
  // gives none; the percentage is reckoned against it.
  qint64 MediaTransferSize = 0;
  QListWidget* ListBox1 = nullptr;  // the Information list
  TDialogs* Dialogs = nullptr;
  // The connection fields that the terminal panels read when they log in.
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
  // Times the pauses between typed texts.
  TClock* Clock = &RealClock();
  // The main window's buttons that start a task or switch the panel; a
  // running task disables them.
  std::vector<QPushButton*> TaskButtons;
  // True from a successful Connect until the receiver is found lost.
  bool ReceiverConnected = false;
  // Puts the window back to its not-connected state; set by the main window.
  std::function<void()> OnConnectionLost;

  // Appends one line to the Information list.
  void AddMessage(const QString& text) const;
  // Shows an error as the default error handler does: a box with its text.
  // When the failure left a session closed, the receiver counts as lost.
  void ShowError(const std::exception& error);
  // True when the receiver was connected and one of its sessions is closed.
  bool SessionLost();
  // The receiver is gone: OnConnectionLost now, or when the running task ends.
  void LoseConnection();
  std::array<TFtpSession*, 4> Sessions() { return {&FTP, &FTP2, &FTP3, &FTP4}; }

 private:
  friend class TTaskRun;
  bool taskRunning_ = false;
  bool lostDuringTask_ = false;
};

// Marks a task as running for its lifetime. A receiver found lost meanwhile
// (by the task or by a keep-alive tick between its transfers) is dealt with
// once the task has ended, never under the session it is using.
class TTaskRun {
 public:
  explicit TTaskRun(TReceiverState& state);
  ~TTaskRun();
  TTaskRun(const TTaskRun&) = delete;
  TTaskRun& operator=(const TTaskRun&) = delete;

 private:
  TReceiverState& state_;
};

// The text of an error: an FTP error's message, or what() of any other.
QString ErrorText(const std::exception& error);

// The sessions a keep-alive tick pings in the given mode, in ping order.
std::vector<TFtpSession*> SessionsToPing(TReceiverState& state, TKeepAliveMode mode);
