#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "app/TelnetConsolePanel.h"
#include "tasks/HddManagerPanel.h"
#include "tasks/IpkInstallerPanel.h"
#include "telnet/view/TelnetTerminal.h"
#include "tests/receiver/ftp/ReceiverFtp.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/receiver/telnet/ReceiverTelnet.h"
#include "tests/receiver/telnet/TelnetTap.h"
#include "tests/support/Files.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Ports.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/terminal_view/ViewHelpers.h"

namespace {

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// The window on screen, connected to a receiver double whose telnet side is
// reached through a tap that records the bytes on the wire. Pauses between
// typed texts run on a manual clock unless a test says otherwise.
class TerminalPanelsTest : public testing::Test {
 protected:
  ReceiverFtp ftp;
  ReceiverTelnet telnet;
  TelnetTap tap{telnet.Port()};
  QTemporaryDir program;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  TManualClock clock;
  std::unique_ptr<TForm1> form;

  void SetUp() override {
    ApplyProgramLook();
    form = std::make_unique<TForm1>(program.path() + "/", &dialogs, &shell);
    form->State.Clock = &clock;
    TNetworkPanel& net = *form->Network;
    net.Edit1->setText("127.0.0.1");
    net.Edit3->setText(telnet.Password());
    // Test servers listen on five-digit ports, one more than the fields take.
    net.Edit5->setMaxLength(5);
    net.Edit5->setText(QString::number(ftp.Port()));
    net.Edit6->setMaxLength(5);
    net.Edit6->setText(QString::number(tap.Port()));
    form->show();
    QTest::mouseClick(net.Button12, Qt::LeftButton);
    ASSERT_TRUE(form->Button1->isEnabled()) << Information().join("|").toStdString();
    dialogs.Shown.clear();
  }

  QStringList Information() { return Items(form->Network->ListBox1); }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  static bool Shows(TTelnetTerminal* terminal, const QString& text, int timeoutMs = 5000) {
    return WaitUntil([&] { return ScreenText(terminal->Screen()).contains(text); }, timeoutMs);
  }
  // Ends every pause, one after the other.
  void RunPauses() {
    while (clock.RunNext() >= 0) {
    }
  }
  std::string SentAfter(std::size_t mark, std::size_t count) {
    WaitUntil([&] { return tap.FromClient().size() >= mark + count; });
    return tap.FromClient().substr(mark);
  }
  QList<QPushButton*> TaskButtons() {
    return {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5,
            form->Button7, form->Button15, form->Button17, form->Button19};
  }
};

// Telnet console

class ConsoleTest : public TerminalPanelsTest {
 protected:
  TTelnetTerminal* Terminal() { return form->Console->TelnetTerminal1; }
  void LogIn() {
    Click(form->Button1);
    ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
    RunPauses();
    ASSERT_TRUE(telnet.WaitForLogLine("cd /"));
    ASSERT_TRUE(Shows(Terminal(), "root@receiver:~# "));
  }
};

TEST_F(ConsoleTest, LogsInWithThePausesOnTheWire) {
  form->State.Clock = &RealClock();
  Click(form->Button1);
  EXPECT_EQ(Terminal()->Port, form->Network->Edit6->text());
  ASSERT_TRUE(Shows(Terminal(), "Connected"));
  const qint64 up = QDateTime::currentMSecsSinceEpoch();
  ASSERT_TRUE(telnet.WaitForLogLine("cd /", 20000));
  const std::vector<ReceiverLogEntry> log = telnet.LogEntries();
  ASSERT_EQ(log.size(), 3u);
  const char* lines[] = {"root", "dreambox", "cd /"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].line, lines[i]);
    EXPECT_NEAR(double(log[i].msecsSinceEpoch - up), 3000.0 * (i + 1), 500.0) << lines[i];
  }
  EXPECT_NE(tap.FromClient().find("root\rdreambox\rcd /\r"), std::string::npos);
}

TEST_F(ConsoleTest, ShowsTheReceiverAndRepaintsWhileTheLoginWaits) {
  PaintCounter paints;
  Terminal()->installEventFilter(&paints);
  Click(form->Button1);
  EXPECT_TRUE(form->TelnetPanel->isVisibleTo(form.get()));
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
  EXPECT_TRUE(Terminal()->Screen().AutoWrap);
  const int paintsBefore = paints.Paints;
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  EXPECT_TRUE(WaitUntil([&] { return paints.Paints > paintsBefore; }));
  EXPECT_EQ(clock.Pending(), 1) << "the user name still waits for its pause";
  EXPECT_TRUE(telnet.LogLines().isEmpty());
}

TEST_F(ConsoleTest, PressingTelnetAgainLogsInOnTheNewSessionOnly) {
  Click(form->Button1);
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  ASSERT_EQ(clock.RunNext(), 3000);
  ASSERT_TRUE(telnet.WaitForLogLine("root"));
  Click(form->Button1);
  // The old login's next pause ends while the new session is still coming up.
  RunPauses();
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  RunPauses();
  ASSERT_TRUE(telnet.WaitForLogLine("cd /"));
  EXPECT_TRUE(Shows(Terminal(), "root@receiver:~# "));
  EXPECT_EQ(telnet.LogLines(), (QStringList{"root", "root", "dreambox", "cd /"}));
}

TEST_F(ConsoleTest, RightClickAndCtrlVPasteTheClipboardOnce) {
  LogIn();
  QClipboard* clipboard = QGuiApplication::clipboard();
  std::size_t mark = tap.FromClient().size();
  clipboard->clear();
  SendMouse(Terminal(), QEvent::MouseButtonPress, {20, 20}, Qt::RightButton);
  SendMouse(Terminal(), QEvent::MouseButtonRelease, {20, 20}, Qt::RightButton);
  clipboard->setText("echo one\r");
  SendMouse(Terminal(), QEvent::MouseButtonPress, {20, 20}, Qt::RightButton);
  SendMouse(Terminal(), QEvent::MouseButtonRelease, {20, 20}, Qt::RightButton);
  EXPECT_EQ(SentAfter(mark, 9), "echo one\r") << "an empty clipboard sent nothing";
  ASSERT_TRUE(telnet.WaitForLogLine("echo one"));

  mark = tap.FromClient().size();
  clipboard->setText("echo two");
  SendKey(Terminal(), Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
  EXPECT_EQ(SentAfter(mark, 9), "echo two\x16") << "the text, then Ctrl+V as typed";
  EXPECT_EQ(telnet.LogLines().count("echo one"), 1);
}

// HDD manager

class HddTest : public TerminalPanelsTest {
 protected:
  THddManagerPanel& Panel() { return *form->HddManager; }
  TTelnetTerminal* Terminal() { return Panel().TelnetTerminal2; }
  void Open() {
    Click(form->Button5);
    ASSERT_TRUE(form->HDD_Manager_Panel->isVisibleTo(form.get()));
  }
};

TEST_F(HddTest, ChoicesFillTheCommandsAndEnableFormat) {
  Open();
  EXPECT_EQ(Panel().ComboBox2->currentIndex(), 0);
  EXPECT_FALSE(Panel().Button16->isEnabled());
  const QStringList sda{"umount /dev/sda1", "mkfs.ext2 /dev/sda1", "mount /dev/sda1 /media/hdd",
                        "mkdir /media/hdd/movie"};
  const QStringList sdb{"umount /dev/sdb1", "mkfs.ext2 /dev/sdb1", "mount /dev/sdb1 /media/usb",
                        "mkdir /media/usb/movie"};
  struct Step {
    int index;
    bool enabled;
    QStringList commands;
  };
  const Step steps[] = {{1, true, sda}, {2, true, sda}, {3, true, sdb}, {0, false, sdb}, {2, true, sda}};
  for (const Step& step : steps) {
    Panel().ComboBox2->setCurrentIndex(step.index);
    EXPECT_EQ(Panel().Button16->isEnabled(), step.enabled) << step.index;
    EXPECT_EQ(Panel().FormatCommands, step.commands) << step.index;
  }
  Panel().ComboBox2->setEditText("my own disk");
  EXPECT_FALSE(Panel().Button16->isEnabled()) << "text typed over the choice is no disk";
}

TEST_F(HddTest, NoOpensNothing) {
  Open();
  Panel().ComboBox2->setCurrentIndex(1);
  dialogs.Answers = {false};
  Click(Panel().Button16);
  EXPECT_EQ(dialogs.Shown,
            QStringList{"confirm: Are you sure you want to format? all data stored on Hard Disk Drive will be erased"});
  EXPECT_TRUE(Panel().Button16->isEnabled());
  EXPECT_TRUE(Terminal()->HostName.isEmpty());
  PumpEvents(200);
  EXPECT_EQ(tap.FromClient(), "");
}

TEST_F(HddTest, TypesTheLoginAndFourCommandsWithTheirPausesOnTheEnteredPort) {
  Open();
  Panel().ComboBox2->setCurrentIndex(3);
  Click(Panel().Button16);
  EXPECT_FALSE(Panel().Button16->isEnabled());
  EXPECT_EQ(Terminal()->Port, form->Network->Edit6->text()) << "not the fixed port 23";
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  EXPECT_EQ(clock.RunNext(), 3000);
  ASSERT_TRUE(telnet.WaitForLogLine("umount /dev/sdb1"));
  EXPECT_EQ(telnet.LogLines(), (QStringList{"root", "dreambox", "cd /", "umount /dev/sdb1"}));
  Panel().ComboBox2->setCurrentIndex(1);
  EXPECT_FALSE(Panel().Button16->isEnabled()) << "no second format while one is typed";
  for (const char* command : {"mkfs.ext2 /dev/sdb1", "mount /dev/sdb1 /media/usb", "mkdir /media/usb/movie"}) {
    EXPECT_EQ(clock.RunNext(), 5000) << command;
    ASSERT_TRUE(telnet.WaitForLogLine(command));
    EXPECT_EQ(telnet.LogLines().last(), command);
  }
  EXPECT_TRUE(Shows(Terminal(), "mkdir /media/usb/movie"));
  EXPECT_EQ(telnet.LogLines().size(), 7);
  EXPECT_TRUE(Information().size() == 1) << "nothing failed: " << Information().join("|").toStdString();
  Panel().ComboBox2->setCurrentIndex(2);
  EXPECT_TRUE(Panel().Button16->isEnabled());
}

TEST_F(HddTest, AClosedPortStopsTheFormatAndLetsTheUserTryAgain) {
  form->State.TelnetPortText = QString::number(ClosedLoopbackPort());
  Open();
  Panel().ComboBox2->setCurrentIndex(1);
  Click(Panel().Button16);
  ASSERT_TRUE(WaitUntil([&] { return Information().size() == 2; }));
  EXPECT_EQ(Information().last(), "Format stopped: Connection failed: Connection refused");
  EXPECT_TRUE(Panel().Button16->isEnabled());
  EXPECT_EQ(clock.Pending(), 0) << "nothing is typed into the dead session";
}

}  // namespace
