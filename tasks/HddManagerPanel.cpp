/*
 * Drives the HDD Manager panel. Choosing a disk fills four shell commands, and FORMAT connects the
 * panel's own telnet terminal after a confirmation. Once the session is connected, the login and
 * the commands are handed as timed steps to a typed sequence that sends them into the terminal. A
 * closed session, a failed connect or a failed step ends the run through Stop, which logs the
 * reason and lets the user retry. Keys pressed in the terminal are swallowed, so the user only
 * watches.
 */
#include "tasks/HddManagerPanel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Dialogs.h"
#include "tasks/ProgramTerminal.h"
#include "telnet/view/TelnetTerminal.h"

namespace {

// Delays in milliseconds attached to typed steps: one to the user name step, and one before each
// format command after the first.
constexpr int kLoginPauseMs = 3000;
constexpr int kCommandPauseMs = 5000;

// For "/dev/sda1" and "/media/hdd" the commands are "umount /dev/sda1", "mkfs.ext2 /dev/sda1",
// "mount /dev/sda1 /media/hdd" and "mkdir /media/hdd/movie". The movie folder is made last, inside
// the freshly formatted and mounted file system.
QStringList CommandsFor(const QString& device, const QString& mountPoint) {
  return {QStringLiteral("umount ") + device, QStringLiteral("mkfs.ext2 ") + device,
          QStringLiteral("mount ") + device + u' ' + mountPoint, QStringLiteral("mkdir ") + mountPoint + "/movie"};
}

}  // namespace

THddManagerPanel::THddManagerPanel(QWidget* parent, TReceiverState& state)
    : QWidget(parent), state_(state), typing_(this) {
  GroupBox7 = new QGroupBox(QStringLiteral("Hard Disk Drive Manager"), this);
  GroupBox7->setGeometry(0, -2, 657, 345);
  ComboBox2 = new QComboBox(GroupBox7);
  ComboBox2->setGeometry(9, 25, 640, ComboBox2->sizeHint().height());
  ComboBox2->setEditable(true);
  // With NoInsert, typed text never becomes an item. ChosenDisk's exact match then returns -1 for
  // it, and FORMAT stays disabled.
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  ComboBox2->addItems({QStringLiteral("Choose a Hard Disk Drive to mount and format."),
                       QStringLiteral("SATA Hard Drive (Internal or External ESATA HDD)."),
                       QStringLiteral("1st USB Hard Drive (External USB HDD) with NO Internal SATA Drive installed."),
                       QStringLiteral("2nd USB Hard Drive (External USB HDD) with an Internal SATA Drive also installed.")});
  ComboBox2->setCurrentIndex(0);
  Button16 = new QPushButton(QStringLiteral("FORMAT"), GroupBox7);
  Button16->setGeometry(10, 56, 639, 54);
  Button16->setEnabled(false);
  TelnetTerminal2 = new TTelnetTerminal(GroupBox7);
  TelnetTerminal2->setGeometry(10, 119, 639, 218);
  SetUpProgramTerminal(*TelnetTerminal2, 12, 0, vtsWhite);

  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
  // Editing the text does not change the current index, so both signals lead to the same check.
  connect(ComboBox2, &QComboBox::editTextChanged, this, [this] { ComboBox2Change(); });
  connect(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });
  TelnetTerminal2->OnSessionConnected = [this](TTelnetTerminal*) { TelnetTerminal2SessionConnected(); };
  TelnetTerminal2->OnSessionClosed = [this](TTelnetTerminal*) { TelnetTerminal2SessionClosed(); };
  TelnetTerminal2->OnKeyPress = [this](TCustomTerminalView*, QChar& key) { TelnetTerminal2KeyPress(key); };
  typing_.OnFailed = [this](const std::exception& error) { Stop(ErrorText(error)); };
}

// The item whose text the field shows; -1 for text typed over it.
int THddManagerPanel::ChosenDisk() const { return ComboBox2->findText(ComboBox2->currentText(), Qt::MatchExactly); }

void THddManagerPanel::ComboBox2Change() {
  // Items 1 and 2 both format the first disk, sda1 on /media/hdd, and item 3 formats sdb1 on
  // /media/usb. Item 0, the prompt, and any typed text disable FORMAT and leave the last commands
  // as they were.
  switch (ChosenDisk()) {
    case 1:
    case 2: FormatCommands = CommandsFor(QStringLiteral("/dev/sda1"), QStringLiteral("/media/hdd")); break;
    case 3: FormatCommands = CommandsFor(QStringLiteral("/dev/sdb1"), QStringLiteral("/media/usb")); break;
    default: Button16->setEnabled(false); return;
  }
  // A format being typed keeps the button down until it is over.
  Button16->setEnabled(!typing_.Running());
}

void THddManagerPanel::Button16Click() {
  if (!state_.Dialogs->Confirm(
          QStringLiteral("Are you sure you want to format? all data stored on Hard Disk Drive will be erased")))
    return;
  Button16->setEnabled(false);
  Button16->repaint();
  // Drops whatever a previous run still had to type before a new connection starts.
  typing_.Cancel();
  // The receiver's telnet port as the user entered it, as the console uses.
  AimAtReceiver(*TelnetTerminal2, state_);
  try {
    TelnetTerminal2->Connect();
  } catch (const std::exception& error) {
    state_.ShowError(error);
    Stop(ErrorText(error));
  }
}

void THddManagerPanel::TelnetTerminal2SessionConnected() {
  // A failed connect also arrives here, so Error is checked before anything is typed.
  if (TelnetTerminal2->Error != 0) {
    Stop(QStringLiteral("Connection failed: ") + TelnetTerminal2->FailureText());
    return;
  }
  const QString user = state_.Edit2->text(), password = state_.Edit3->text();
  // "cd /" and the first format command go without a pause, and each later command waits
  // kCommandPauseMs. For example, umount is typed at once and mkfs.ext2 5000 ms after it.
  std::vector<TTypedStep> commands{{0, QStringLiteral("cd /\r")}};
  for (int i = 0; i < FormatCommands.size(); ++i)
    commands.push_back({i == 0 ? 0 : kCommandPauseMs, FormatCommands[i] + "\r"});
  std::vector<TTypedStep> steps =
      StepsAfterLogin(state_, {{kLoginPauseMs, user + "\r"}, {0, password + "\r"}}, std::move(commands));
  TTelnetTerminal* terminal = TelnetTerminal2;
  typing_.Start(*state_.Clock, [terminal](const QString& text) { terminal->SendText(text); }, std::move(steps));
}

void THddManagerPanel::TelnetTerminal2SessionClosed() {
  // A close after typing has finished is the normal end of a run and is not reported.
  if (!typing_.Running()) return;
  typing_.Cancel();
  Stop(QStringLiteral("the receiver closed the session"));
}

// Replacing every key with NUL keeps the user from typing into the session while the commands are
// being sent.
void THddManagerPanel::TelnetTerminal2KeyPress(QChar& key) { key = QChar(0); }

void THddManagerPanel::Stop(const QString& reason) {
  state_.AddMessage(QStringLiteral("Format stopped: ") + reason);
  // FORMAT comes back only while the text still matches a listed disk (items 1 to 3). A retry
  // reuses the commands of that choice.
  Button16->setEnabled(ChosenDisk() >= 1);
}

void THddManagerPanel::Shutdown() {
  typing_.Cancel();
  TelnetTerminal2->Disconnect();
}
