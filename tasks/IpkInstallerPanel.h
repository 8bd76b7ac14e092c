#pragma once
#include <QGroupBox>
#include <memory>

#include "platform/OpenDialog.h"
#include "tasks/OpkgCommand.h"
#include "tasks/ReceiverState.h"
#include "tasks/TypedSequence.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TTelnetTerminal;

// The IPK Installer panel: uploads a chosen package into the receiver's /tmp
// over FTP4, logs in over a telnet session of its own, installs it with opkg
// and reports what opkg answered.
class TIpkInstallerPanel : public QGroupBox {
 public:
  TIpkInstallerPanel(QWidget* parent, TReceiverState& state);

  QLabel *Label13, *Label14;
  QLineEdit* Edit7;
  QPushButton *Button20, *Button21;
  // Stops a running upload.
  QPushButton* CancelButton;
  TTelnetTerminal* TelnetTerminal3;
  TOpenDialog IPKOpenDialog;
  // The chosen package's file name without its folder.
  QString IpkFileName;

  // Empties the panel for a new package, as opening it does.
  void Reset();
  void Button20Click();
  void Button21Click();
  void TelnetTerminal3SessionConnected();
  void TelnetTerminal3SessionClosed();
  void TelnetTerminal3DataAvailable(const char* buffer, int len);
  void TelnetTerminal3KeyPress(QChar& key);
  // Drops what is still to be typed or awaited and closes the session.
  void Shutdown();

 private:
  void SetStatus(const QString& text);
  void SetTaskButtons(bool enabled);
  void Upload();
  void StartSession();
  void DropInstall();
  void AwaitExitStatus();
  // Ends an install that never reached opkg; the user may press the button again.
  void Fail(const QString& text);
  // Uploads the package as a task; false when it failed or was cancelled,
  // which the panel has then told.
  bool UploadAsTask();
  void Finish(int exitStatus);
  void FinishUnknown(const QString& reason);
  void EndInstall();

  TReceiverState& state_;
  TTypedSequence typing_;
  TExitStatusWatch exitStatus_;
  bool awaitingExitStatus_ = false;
  // Owns the pending time limit for opkg's answer.
  std::unique_ptr<QObject> exitStatusLimit_;
};
