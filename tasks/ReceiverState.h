#pragma once
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "ftp/FtpSession.h"
#include "platform/Clock.h"
#include "ssh/Ssh.h"
#include "tasks/FtpFiles.h"
#include "tasks/SftpFiles.h"
#include "tasks/SettingsSnapshots.h"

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
  // The same four sessions over SFTP, for a receiver reached by SSH.
  TSftpSession SFTP, SFTP2, SFTP3, SFTP4;
  // Chosen at Connect: the tasks use the SFTP sessions, the terminals SSH
  // shells.
  bool UseSsh = false;
  TKeepAliveMode KeepAliveMode = TKeepAliveMode::Off;
  QString FtpPortText, TelnetPortText, WebControlPortText;
  // Where the terminals log in over SSH; set at Connect.
  TSshEndpoint SshEndpoint;
  // The name of the receiver in use, under which its backups are kept;
  // empty: its address stands for it.
  QString ReceiverName;
  // How many backups of a receiver are kept at most.
  int SnapshotLimit = kDefaultSnapshotLimit;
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
  // The panels' Cancel buttons: enabled exactly while a task runs.
  std::vector<QPushButton*> CancelButtons;
  // Runs each time a task has ended and the receiver's state is settled.
  std::function<void()> OnTaskEnded;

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
  std::array<TSftpSession*, 4> SftpSessions() { return {&SFTP, &SFTP2, &SFTP3, &SFTP4}; }
  // The four sessions on the receiver's files that the tasks use: the FTP
  // ones, or the SFTP ones when the receiver is reached by SSH.
  TRemoteFiles& Files() { return Chosen(0); }
  TRemoteFiles& Files2() { return Chosen(1); }
  TRemoteFiles& Files3() { return Chosen(2); }
  TRemoteFiles& Files4() { return Chosen(3); }
  // A panel's progress display for the transfers of one of the four (0 to
  // 3), whichever protocol carries them.
  void SetTransferProgress(int index, const TTransferProgress& progress);
  std::array<TRemoteFiles*, 4> FileSessions() { return {&Chosen(0), &Chosen(1), &Chosen(2), &Chosen(3)}; }

  // The sessions give the window its turn while they wait, so it repaints
  // and takes clicks however long the receiver takes.
  void GiveWindowTurnsDuringWaits();
  bool TaskRunning() const { return taskRunning_; }
  // A task runs or a session waits: only what cannot disturb them may start.
  bool Busy() const { return taskRunning_ || waitDepth_ > 0; }
  // Asks the running task to stop: whatever session waits raises at its next
  // turn. Nothing happens without a running task.
  void CancelTask();
  // The program is closing: every wait is cut short, task or not.
  void CancelEveryWait();

 private:
  friend class TTaskRun;
  void GiveWindowTurn();
  TRemoteFiles& Chosen(int index);
  // After a cancel: a session that had to be closed is opened again, so the
  // receiver stays connected.
  void ReopenClosedSessions();
  void EnableCancelButtons(bool enabled);
  bool taskRunning_ = false;
  bool lostDuringTask_ = false;
  bool cancelRequested_ = false;
  int waitDepth_ = 0;
  std::array<TFtpFiles, 4> ftpFiles_{TFtpFiles(FTP), TFtpFiles(FTP2), TFtpFiles(FTP3), TFtpFiles(FTP4)};
  std::array<TSftpFiles, 4> sftpFiles_{TSftpFiles(SFTP), TSftpFiles(SFTP2), TSftpFiles(SFTP3), TSftpFiles(SFTP4)};
};

// Marks a task as running for its lifetime, with its Cancel buttons enabled.
// A receiver found lost meanwhile (by the task or by a keep-alive tick between
// its transfers) is dealt with once the task has ended, never under the
// session it is using; sessions a cancel had to close are opened again.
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

// The sessions a keep-alive tick pings in the given mode, in ping order;
// never one that is inside an operation.
std::vector<TRemoteFiles*> SessionsToPing(TReceiverState& state, TKeepAliveMode mode);
