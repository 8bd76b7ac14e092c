/*
 * Runs one IPK install at a time. The browse button picks a package. The install button uploads it
 * to /tmp over FTP4 with a replacing upload, then connects the panel's own telnet terminal. Once
 * connected, the login, cd /tmp, clear, opkg install and an exit-status command are typed as timed
 * steps. After the last step, terminal data is fed to an exit-status watch under a five-minute
 * limit. Finish reports opkg's status, FinishUnknown reports a closed session or an expired limit,
 * and Fail covers anything that stopped before opkg ran. Each of these ends through DropInstall
 * and re-enables the task buttons.
 */
#include "tasks/IpkInstallerPanel.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/FitText.h"
#include "tasks/LocalNames.h"
#include "tasks/PanelParts.h"
#include "tasks/ProgramTerminal.h"
#include "telnet/view/TelnetTerminal.h"

namespace {

// The pause given to each login step and to the cd step.
constexpr int kLoginPauseMs = 3000;
// opkg may fetch dependencies; past this the receiver is taken to be gone.
constexpr int kExitStatusLimitMs = 5 * 60 * 1000;

}  // namespace

TIpkInstallerPanel::TIpkInstallerPanel(QWidget* parent, TReceiverState& state)
    : QGroupBox(QStringLiteral("IPK Installer"), parent), state_(state), typing_(this) {
  Label13 = new QLabel(QStringLiteral("IPK Filename:"), this);
  Label13->move(7, 30);
  Edit7 = new QLineEdit(this);
  Edit7->setGeometry(72, 27, 537, 21);
  // Its colon stays clear of the field.
  FitText(Label13, Label13->text(), Edit7->x() - Label13->x() - 2);
  // Only the browse button fills it.
  Edit7->setReadOnly(true);
  Button20 = new QPushButton(QStringLiteral("..."), this);
  Button20->setGeometry(619, 27, 27, 21);
  Button21 = new QPushButton(QStringLiteral("Upload and Install IPK File"), this);
  Button21->setGeometry(256, 54, 145, 25);
  CancelButton = AddCancelButton(this, {411, 54, 90, 25}, state_);
  TelnetTerminal3 = new TTelnetTerminal(this);
  TelnetTerminal3->setGeometry(3, 85, 642, 234);
  SetUpProgramTerminal(*TelnetTerminal3, 15, 20, vtsGreen);
  Label14 = new QLabel(this);
  Label14->move(7, 324);
  Label14->setFixedWidth(640);
  QPalette navy = Label14->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  Label14->setPalette(navy);
  IPKOpenDialog.Filter = QStringLiteral("*.ipk| *.ipk");

  connect(Button20, &QPushButton::clicked, this, [this] { Button20Click(); });
  connect(Button21, &QPushButton::clicked, this, [this] { Button21Click(); });
  TelnetTerminal3->OnSessionConnected = [this](TTelnetTerminal*) { TelnetTerminal3SessionConnected(); };
  TelnetTerminal3->OnSessionClosed = [this](TTelnetTerminal*) { TelnetTerminal3SessionClosed(); };
  TelnetTerminal3->OnDataAvailable = [this](TTelnetTerminal*, const char* buffer, int& len) {
    TelnetTerminal3DataAvailable(buffer, len);
  };
  TelnetTerminal3->OnKeyPress = [this](TCustomTerminalView*, QChar& key) { TelnetTerminal3KeyPress(key); };
  // Watching for opkg's answer begins only when the sequence reports that every step, including
  // the exit-status command, has been typed.
  typing_.OnDone = [this] { AwaitExitStatus(); };
  typing_.OnFailed = [this](const std::exception& error) {
    Fail(IpkFileName + QStringLiteral(" was not installed: ") + ErrorText(error));
  };
}

void TIpkInstallerPanel::Reset() {
  Button21->setEnabled(false);
  Edit7->clear();
  Label14->clear();
}

void TIpkInstallerPanel::SetStatus(const QString& text) {
  Label14->setText(text);
  Label14->repaint();
}

void TIpkInstallerPanel::SetTaskButtons(bool enabled) {
  for (QPushButton* button : state_.TaskButtons) {
    button->setEnabled(enabled);
    // Each button is repainted at once, because the upload that follows blocks the window.
    button->repaint();
  }
}

void TIpkInstallerPanel::Button20Click() {
  if (IPKOpenDialog.Execute(this)) {
    SetStatus(QString());
    IpkFileName = QFileInfo(IPKOpenDialog.FileName).fileName();
    Edit7->setText(IPKOpenDialog.FileName);
    Button21->setEnabled(true);
    return;
  }
  // A cancelled browse keeps a package that was chosen earlier.
  if (!Edit7->text().isEmpty()) return;
  Button21->setEnabled(false);
  // A cancelled first browse forgets the filter, so the next one offers every file.
  IPKOpenDialog.FileName.clear();
  IPKOpenDialog.Filter.clear();
  IPKOpenDialog.InitialDir.clear();
  IPKOpenDialog.Title.clear();
  IPKOpenDialog.DefaultExt.clear();
}

void TIpkInstallerPanel::Button21Click() {
  // The keep-alive is told to leave FTP4 alone before the upload touches it. DropInstall then
  // clears whatever a previous install left pending: typing, the exit-status wait and its time
  // limit.
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP4;
  DropInstall();
  // A name the receiver's shell cannot be given is refused before any upload, and the task buttons
  // stay as they were.
  if (!TypableName(IpkFileName)) {
    SetStatus(IpkFileName + QStringLiteral(" was not installed: its name cannot be typed to the receiver's shell"));
    return;
  }
  SetTaskButtons(false);
  // Lets the disabled buttons and the status show before the blocking upload.
  QApplication::processEvents();
  SetStatus(QStringLiteral("Please wait uploading ") + IpkFileName + QStringLiteral(" to /tmp folder"));
  // On failure, UploadAsTask has already reported it, and Fail has re-enabled the buttons.
  if (!UploadAsTask()) return;
  state_.AddMessage(QStringLiteral("Uploaded ") + IpkFileName + QStringLiteral(" to /tmp folder"));
  SetStatus(QStringLiteral("Please wait installing ") + IpkFileName);
  state_.AddMessage(QStringLiteral("Installing ") + IpkFileName);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  StartSession();
}

bool TIpkInstallerPanel::UploadAsTask() {
  TTaskRun run(state_);
  try {
    Upload();
    return true;
  } catch (const ENetOperationCancelled& cancelled) {
    Fail(ErrorText(cancelled));
    state_.AddMessage(ErrorText(cancelled));
  } catch (const std::exception& error) {
    state_.ShowError(error);
    Fail(ErrorText(error));
  }
  return false;
}

void TIpkInstallerPanel::Upload() {
  // The trailing slash lets appending IpkFileName rebuild the chosen file's full path.
  const QString localFolder = QFileInfo(IPKOpenDialog.FileName).path() + u'/';
  state_.Files4().ChangeDir(QStringLiteral("/"));
  state_.Files4().ChangeDir(QStringLiteral("/tmp/"));
  state_.Files4().List();
  // The package is stored as /tmp/<name>.part first, then renamed. For example,
  // /tmp/plugin.ipk.part becomes /tmp/plugin.ipk only once the server holds all of it.
  UploadReplacing(state_.Files4(), localFolder + IpkFileName, QStringLiteral("/tmp/") + IpkFileName);
}

void TIpkInstallerPanel::StartSession() {
  AimAtReceiver(*TelnetTerminal3, state_);
  try {
    TelnetTerminal3->Connect();
  } catch (const std::exception& error) {
    state_.ShowError(error);
    Fail(IpkFileName + QStringLiteral(" was not installed: ") + ErrorText(error));
  }
}

void TIpkInstallerPanel::TelnetTerminal3SessionConnected() {
  if (TelnetTerminal3->Error != 0) {
    Fail(IpkFileName + QStringLiteral(" was not installed: Connection failed: ") + TelnetTerminal3->FailureText());
    return;
  }
  // Resetting the watch keeps bytes seen in an earlier install from counting toward this one's
  // status.
  exitStatus_.Reset();
  // The user name, the password and cd /tmp each wait kLoginPauseMs. clear, the opkg command and
  // the exit-status command follow without a pause.
  const std::vector<TTypedStep> steps =
      StepsAfterLogin(state_, {{kLoginPauseMs, state_.Edit2->text() + "\r"}, {kLoginPauseMs, state_.Edit3->text() + "\r"}},
                      {{kLoginPauseMs, QStringLiteral("cd /tmp\r")},
                       {0, QStringLiteral("clear\r")},
                       {0, QStringLiteral("opkg install ") + ShellWord(IpkFileName) + "\r"},
                       {0, ExitStatusCommand() + "\r"}});
  TTelnetTerminal* terminal = TelnetTerminal3;
  typing_.Start(*state_.Clock, [terminal](const QString& text) { terminal->SendText(text); }, steps);
}

void TIpkInstallerPanel::TelnetTerminal3SessionClosed() {
  // A close while still typing means opkg never ran, so Fail lets the user try again. A close
  // while awaiting the status leaves the result unknown. A close after the install has ended
  // reports nothing.
  if (typing_.Running()) {
    typing_.Cancel();
    Fail(IpkFileName + QStringLiteral(" was not installed: the receiver closed the session"));
  } else if (awaitingExitStatus_) {
    FinishUnknown(QStringLiteral("the receiver closed the session"));
  }
}

void TIpkInstallerPanel::TelnetTerminal3DataAvailable(const char* buffer, int len) {
  // Data arriving before typing has finished is ignored.
  if (!awaitingExitStatus_) return;
  // Feed returns a value only once the status has been recognised in the data; until then each
  // chunk only adds to the watch.
  if (const std::optional<int> status = exitStatus_.Feed(buffer, len)) Finish(*status);
}

void TIpkInstallerPanel::TelnetTerminal3KeyPress(QChar& key) { key = QChar(0); }

void TIpkInstallerPanel::DropInstall() {
  typing_.Cancel();
  awaitingExitStatus_ = false;
  // Resetting the pointer deletes the object that owns the pending time limit, so a limit left
  // from an ended install is released.
  exitStatusLimit_.reset();
}

void TIpkInstallerPanel::AwaitExitStatus() {
  state_.AddMessage(QStringLiteral("opkg install ") + IpkFileName);
  awaitingExitStatus_ = true;
  // A fresh owner for each wait; replacing it releases any earlier limit.
  exitStatusLimit_ = std::make_unique<QObject>();
  // 5 * 60 * 1000 = 300000 ms, the "5 minutes" the message names.
  state_.Clock->After(kExitStatusLimitMs, exitStatusLimit_.get(),
                      [this] { FinishUnknown(QStringLiteral("no answer within 5 minutes")); });
}

void TIpkInstallerPanel::Fail(const QString& text) {
  DropInstall();
  SetStatus(text);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  SetTaskButtons(true);
}

void TIpkInstallerPanel::Finish(int exitStatus) {
  // Only status 0 counts as installed. Any other value is shown with its number, for example
  // "plugin.ipk was not installed (opkg exit 1)".
  if (exitStatus == 0) {
    SetStatus(IpkFileName + QStringLiteral(" installed!"));
    state_.AddMessage(QStringLiteral("Installed ") + IpkFileName);
  } else {
    const QString text = IpkFileName + QStringLiteral(" was not installed (opkg exit %1)").arg(exitStatus);
    SetStatus(text);
    state_.AddMessage(text);
  }
  EndInstall();
}

void TIpkInstallerPanel::FinishUnknown(const QString& reason) {
  const QString text = QStringLiteral("Whether ") + IpkFileName + QStringLiteral(" was installed is unknown: ") + reason;
  SetStatus(text);
  state_.AddMessage(text);
  EndInstall();
}

void TIpkInstallerPanel::EndInstall() {
  DropInstall();
  // Unlike Fail, this disables the install button, so the same package is not installed again
  // until the browse button picks a file.
  Button21->setEnabled(false);
  SetTaskButtons(true);
}

void TIpkInstallerPanel::Shutdown() {
  DropInstall();
  TelnetTerminal3->Disconnect();
}
