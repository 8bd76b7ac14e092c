#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

#include "app/About.h"
#include "app/ConnectionChecks.h"
#include "app/NetworkPanel.h"
#include "app/SettingsFile.h"
#include "app/TelnetConsolePanel.h"
#include "app/Texts.h"
#include "tasks/ChannelPanel.h"
#include "tasks/HddManagerPanel.h"
#include "tasks/IpkInstallerPanel.h"
#include "tasks/MediaPanel.h"
#include "tasks/SettingsPanel.h"
#include "tasks/TaskInputGuard.h"
#include "platform/Dialogs.h"
#include "platform/FitText.h"
#include "platform/Jpeg.h"
#include "platform/Shell.h"
#include "music/Music.h"

// The pictures are compiled into this static library; the resource system
// needs to be told so once.
static void LoadPictures() { Q_INIT_RESOURCE(app); }

namespace {

constexpr int kKeepAliveIntervalMs = 180000;
const QColor kNavy(0, 0, 128);

// The settings line at index, or the error a short file gives.
const QString& LineAt(const QStringList& lines, int index) {
  if (index >= lines.size())
    throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
  return lines[index];
}

}  // namespace

TForm1::TForm1(const QString& exeFolder, TDialogs* dialogs, TShell* shell) : shell_(shell) {
  setAttribute(Qt::WA_StaticContents);
  State.ExeFolder = exeFolder;
  State.Dialogs = dialogs;
  // Settings, recordings and packages travel byte for byte: servers that
  // turn line ends in type A would change the receiver's files.
  State.FTP.SetTransferType(ftBinary);
  State.FTP3.SetTransferType(ftBinary);
  State.FTP4.SetTransferType(ftBinary);
  State.GiveWindowTurnsDuringWaits();
  for (const char* name : {"enigma2", "tuxbox", "cfg"}) QDir().mkdir(exeFolder + name);
  BrandText = Unscramble(kStoredBrand.Stored());
  VersionText = Unscramble(kStoredVersion.Stored());
  BuildFrame();
  BuildButtons();
  BuildPanels();
  setWindowTitle(BrandText + " - " + VersionText);
  ShowPanel(NetworkPanel);
  State.TaskButtons = {Button1, Button2, Button3, Button4, Button5, Button7, Button15, Button17, Button19};
  for (QPushButton* button : State.TaskButtons) button->setEnabled(false);
  State.KeepAliveMode = TKeepAliveMode::Off;
  Timer.setInterval(kKeepAliveIntervalMs);
  connect(&Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  Timer.start();
  inputGuard_ = new TTaskInputGuard(State, this);
  inputGuard_->Allow(TelnetPanel);
  State.OnTaskEnded = [this] { CloseIfAsked(); };
  LoadSettings();
  Network->LoadReceivers(settingsLines_.has_value());
}

// Closing during a task cancels it first; the window goes once the task
// has let go of the sessions, so nothing goes on invisibly.
void TForm1::closeEvent(QCloseEvent* event) {
  if (State.TaskRunning()) {
    closeAsked_ = true;
    State.CancelTask();
    event->ignore();
    return;
  }
  if (State.Busy()) State.CancelEveryWait();
  QWidget::closeEvent(event);
}

void TForm1::CloseIfAsked() {
  if (closeAsked_) QTimer::singleShot(0, this, [this] { close(); });
}

TForm1::~TForm1() = default;

void TForm1::BuildFrame() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(794, 473);
  move(100, 160);
  LoadPictures();
  setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

  Image1 = new QLabel(this);
  Image1->setGeometry(0, 0, 801, 89);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFile banner(QStringLiteral(":/banner.jpg"));
  if (banner.open(QIODevice::ReadOnly)) Image1->setPixmap(QPixmap::fromImage(DecodeJpeg(banner.readAll())));

  auto* shape1 = new QLabel(this);
  shape1->setGeometry(-2, 89, 800, 30);
  shape1->setAutoFillBackground(true);
  shape1->setPalette(QPalette(QColor(0x80, 0, 0)));

  Label4 = new QLabel(BrandText, this);
  QFont brandFont(QStringLiteral("Verdana"), 12, QFont::Bold);
  brandFont.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
  Label4->setFont(brandFont);
  QPalette brandPalette = Label4->palette();
  brandPalette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  Label4->setPalette(brandPalette);
  Label4->move(101, 95);
  Label4->adjustSize();
}

void TForm1::BuildButtons() {
  GroupBox1 = new QGroupBox(QStringLiteral("Control Panel"), this);
  GroupBox1->setGeometry(8, 121, 121, 345);
  auto add = [this](int top, const QString& caption, void (TForm1::*handler)()) {
    auto* button = new QPushButton(caption, GroupBox1);
    button->setGeometry(8, top, 105, 20);
    FitText(button, caption, button->width() - 2 * kButtonCaptionInset);
    connect(button, &QPushButton::clicked, this, [this, handler] {
        Guarded([this, handler] { (this->*handler)(); });
      });
    return button;
  };
  Button1 = add(15, QStringLiteral("Telnet"), &TForm1::Button1Click);
  Button2 = add(44, QStringLiteral("FTP"), &TForm1::Button2Click);
  Button3 = add(73, QStringLiteral("Settings Backup"), &TForm1::Button3Click);
  Button4 = add(102, QStringLiteral("Media Files Manager"), &TForm1::Button4Click);
  Button5 = add(131, QStringLiteral("HDD Manager"), &TForm1::Button5Click);
  Button15 = add(160, QStringLiteral("WebControl"), &TForm1::Button15Click);
  Button17 = add(189, QStringLiteral("Upload Channel List"), &TForm1::Button17Click);
  Button19 = add(218, QStringLiteral("IPK Installer"), &TForm1::Button19Click);
  Button7 = add(247, QStringLiteral("Network"), &TForm1::Button7Click);
  Button6 = add(276, QStringLiteral("ABOUT"), &TForm1::Button6Click);
  Button28 = add(305, QString::fromLatin1(kWebSiteCaption), &TForm1::Button28Click);
}

void TForm1::BuildPanels() {
  Network = new TNetworkPanel(this, State);
  NetworkPanel = Network;
  NetworkPanel->setGeometry(135, 121, 658, 361);
  Network->OnConnected = [this] {
    for (QPushButton* button : State.TaskButtons) button->setEnabled(true);
  };
  State.OnConnectionLost = [this] { ConnectionLost(); };
  Console = new TTelnetConsolePanel(this, State);
  TelnetPanel = Console;
  TelnetPanel->setGeometry(135, 121, 658, 361);
  Settings = new TSettingsPanel(this, State);
  SettingsPanel = Settings;
  SettingsPanel->setGeometry(135, 123, 658, 359);
  Media = new TMediaPanel(this, State);
  MediaPanel = Media;
  MediaPanel->setGeometry(135, 123, 658, 359);
  HddManager = new THddManagerPanel(this, State);
  HDD_Manager_Panel = HddManager;
  HDD_Manager_Panel->setGeometry(135, 123, 658, 359);
  Channel = new TChannelPanel(this, State);
  ChannelPanel = Channel;
  ChannelPanel->setGeometry(135, 123, 658, 359);
  IpkInstaller = new TIpkInstallerPanel(this, State);
  IPK_Panel = IpkInstaller;
  IPK_Panel->setGeometry(135, 121, 657, 345);
}

QString TForm1::SettingsPath() const { return State.ExeFolder + QStringLiteral("Norvik.ini"); }

void TForm1::LoadSettings() {
  if (!QFile::exists(SettingsPath())) {
    State.Dialogs->ShowMessage(QStringLiteral("Error Norvik.ini file missing in ") + State.ExeFolder);
    return;
  }
  Guarded([this] {
    settingsLines_ = ReadSettingsFile(SettingsPath());
    const QStringList& lines = *settingsLines_;
    Network->Edit1->setText(LineAt(lines, 0));
    Network->Edit2->setText(LineAt(lines, 1));
    Network->Edit3->setText(LineAt(lines, 2));
    Network->Edit4->setText(LineAt(lines, 5));
    Network->Edit5->setText(LineAt(lines, 3));
    Network->Edit6->setText(LineAt(lines, 4));
  });
}

void TForm1::Shutdown() {
  // The terminals first: nothing may be typed into a session after this.
  Console->Shutdown();
  HddManager->Shutdown();
  IpkInstaller->Shutdown();
  Network->DisconnectAll();
  StopModule();
  // An About window still open goes with the program, without its closing steps.
  delete aboutWindow_.data();
  if (!QFile::exists(SettingsPath())) {
    State.Dialogs->ShowMessage(QStringLiteral("Error Norvik.ini file missing in ") + State.ExeFolder);
    return;
  }
  if (!settingsLines_) return;
  Guarded([this] { Network->SaveReceivers(); });
  Guarded([this] {
    QStringList lines = *settingsLines_;
    const std::pair<int, QString> values[] = {
        {0, Network->Edit1->text()}, {1, Network->Edit2->text()}, {2, Network->Edit3->text()},
        {3, Network->Edit5->text()}, {4, Network->Edit6->text()}, {5, Network->Edit4->text()}};
    for (const auto& [index, text] : values) {
      LineAt(lines, index);
      lines[index] = text;
    }
    WriteSettingsFile(SettingsPath(), lines);
  });
  settingsLines_.reset();
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    State.ShowError(error);
  }
}

void TForm1::ShowPanel(QWidget* panel) {
  for (QWidget* each : {NetworkPanel, TelnetPanel, SettingsPanel, MediaPanel, HDD_Manager_Panel, ChannelPanel,
                        static_cast<QWidget*>(IPK_Panel)}) {
    each->setVisible(each == panel);
    each->setEnabled(each == panel);
  }
}

bool TForm1::ConnectionFieldsPass() { return Network->ConnectionFieldsPass(); }

void TForm1::SwitchTo(QWidget* panel, TKeepAliveMode mode) {
  ShowPanel(panel);
  State.KeepAliveMode = mode;
}

// A failing ping ends the tick. A receiver that closed the session (it was
// rebooted, or dropped the connection) is not an error to repeat every three
// minutes: the window goes back to its not-connected state instead.
void TForm1::TimerTimer() {
  // A ping waits with the window live, so a slow one must not start another.
  if (pinging_) return;
  const QScopedValueRollback<bool> pinging(pinging_, true);
  for (TRemoteFiles* session : SessionsToPing(State, State.KeepAliveMode)) {
    try {
      session->Ping();
    } catch (const std::exception& error) {
      if (State.SessionLost())
        State.LoseConnection();
      else
        State.ShowError(error);
      return;
    }
  }
}

void TForm1::ConnectionLost() {
  // A task that does not mark itself running may still be inside a transfer
  // on the session its keep-alive mode leaves out; that one is left to fail
  // on its own, and the next Connect closes it.
  for (TRemoteFiles* session : SessionsToPing(State, State.KeepAliveMode)) {
    try {
      session->Close();
    } catch (const std::exception&) {
      // Gone either way.
    }
  }
  for (QPushButton* button : State.TaskButtons) button->setEnabled(false);
  Network->SetConnectionFieldsEnabled(true);
  State.KeepAliveMode = TKeepAliveMode::Off;
  ShowPanel(NetworkPanel);
  State.AddMessage(QStringLiteral("Connection to the receiver was lost"));
}

void TForm1::Button7Click() { SwitchTo(NetworkPanel, TKeepAliveMode::AllSessions); }

void TForm1::Button1Click() {
  if (!ConnectionFieldsPass()) return;
  SwitchTo(TelnetPanel, TKeepAliveMode::AllSessions);
  TelnetPanel->repaint();
  Console->OpenSession();
}

void TForm1::Button3Click() {
  Settings->RefreshLocalLists();
  if (!ConnectionFieldsPass()) return;
  SwitchTo(SettingsPanel, TKeepAliveMode::AllSessions);
}

void TForm1::Button4Click() {
  if (!ConnectionFieldsPass()) return;
  SwitchTo(MediaPanel, TKeepAliveMode::AllSessions);
  Media->Open();
}

void TForm1::Button5Click() {
  if (!ConnectionFieldsPass()) return;
  SwitchTo(HDD_Manager_Panel, TKeepAliveMode::AllSessions);
}

void TForm1::Button17Click() {
  SwitchTo(ChannelPanel, TKeepAliveMode::AllSessions);
  Channel->Open();
}

void TForm1::Button19Click() {
  if (!ConnectionFieldsPass()) return;
  SwitchTo(IPK_Panel, TKeepAliveMode::SkipFTP4);
  IPK_Panel->repaint();
  IpkInstaller->Reset();
}

void TForm1::Button2Click() {
  if (!ConnectionFieldsPass()) return;
  // A receiver reached by SSH may have no FTP server: FileZilla goes by SFTP.
  const QString scheme = State.UseSsh ? QStringLiteral("sftp") : QStringLiteral("ftp");
  const QString port = State.UseSsh ? QString::number(State.SshEndpoint.Port) : State.FtpPortText;
  const QString parameters = QStringLiteral(" %1://%2:%3@%4:%5")
                                 .arg(scheme, Network->Edit2->text(), Network->Edit3->text(), Network->Edit1->text(), port);
  const QString bundled = State.ExeFolder + QStringLiteral("FileZilla/filezilla");
  const QString program =
      QFile::exists(bundled) ? bundled : QStandardPaths::findExecutable(QStringLiteral("filezilla"));
  // The parameters begin with the blank that separated them from the program
  // name on the original command line; as an argument the address stands alone.
  if (program.isEmpty())
    State.Dialogs->Information(
        QStringLiteral("FileZilla was not found: install it or put it in the FileZilla folder beside Norvik"));
  else if (!shell_->StartProgram(program, {parameters.mid(1)}))
    State.Dialogs->Information(QStringLiteral("FileZilla could not be started from ") + program);
  State.KeepAliveMode = TKeepAliveMode::AllSessions;
}

void TForm1::Button15Click() {
  const QString failure = CheckWebControlFields(Network->Edit1->text(), Network->Edit4->text());
  if (!failure.isEmpty()) {
    State.AddMessage(failure);
    return;
  }
  State.KeepAliveMode = TKeepAliveMode::AllSessions;
  OpenInBrowser(QStringLiteral("http://") + Network->Edit1->text() + ":" + State.WebControlPortText);
}

// The click is the user's only sign of life from the browser, so a desktop
// without one says so in a box rather than on stderr.
void TForm1::OpenInBrowser(const QString& address) {
  if (!shell_->OpenUrl(address))
    State.Dialogs->Information(QStringLiteral("No web browser could open ") + address +
                               QStringLiteral(": install a web browser and xdg-utils (which provides xdg-open)"));
}

void TForm1::Button6Click() { aboutWindow_ = OpenAboutWindow(Button6); }

void TForm1::Button28Click() {
  OpenInBrowser(QUrl::fromLocalFile(State.ExeFolder + QString::fromLatin1(kUserGuide)).toString());
}
