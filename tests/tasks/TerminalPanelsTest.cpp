/*
 * Tests that drive the main window's telnet console, HDD manager and IPK installer against a
 * receiver double. The double is an FTP root shared with a telnet server, and its telnet port is
 * reached through a tap that records every byte the client sends. The fixture builds the window
 * with scripted dialogs, a recording shell and a manual clock, then fills the network fields and
 * connects. Tests click panel buttons and end the queued pauses one at a time through the clock.
 * They then wait on the receiver's log, the terminal screen, the information list or the status
 * label. A parameterized suite repeats the shutdown and refused-port checks for all three panels.
 */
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
#include <functional>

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
#include "tests/support/QtPrinting.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/terminal_view/ViewHelpers.h"

namespace {

// How long a test waits for the receiver: generous, since a loaded machine
// can take seconds to start a login.
constexpr int kPatienceMs = 20000;

// Collects each row's text in list order, so a test can compare the information list as a whole or
// slice it with mid().
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // Read once before an action and again after it, to tell whether the widget repainted in
  // between.
  int Paints = 0;
  // Returning false lets the paint still reach the widget; the filter only counts.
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
  // Members are built in declaration order, so the telnet double is built from an FTP root that
  // already exists, and the tap from a telnet port that already exists; reordering these three
  // would use an unbuilt object.
  ReceiverTelnet telnet{ftp.Root()};
  TelnetTap tap{telnet.Port()};
  // Passed to the window as its program path with a trailing slash; test packages are written
  // beneath it.
  QTemporaryDir program;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  // Pauses the window queues wait here until RunNext ends the earliest one and returns its length
  // in milliseconds; the tests read a negative return as no pause left.
  TManualClock clock;
  // Held by pointer so the shutdown test can destroy the window and then open a connection of its
  // own through the tap.
  std::unique_ptr<TForm1> form;

  void SetUp() override {
    ApplyProgramLook();
    form = std::make_unique<TForm1>(program.path() + "/", &dialogs, &shell);
    // Set before any click so that every pause a test triggers waits on the manual clock rather
    // than real time.
    form->State.Clock = &clock;
    TNetworkPanel& net = *form->Network;
    net.Edit1->setText("127.0.0.1");
    net.Edit3->setText(telnet.Password());
    // Test servers listen on five-digit ports, one more than the fields take.
    net.Edit5->setMaxLength(5);
    net.Edit5->setText(QString::number(ftp.Port()));
    net.Edit6->setMaxLength(5);
    // The telnet port is the tap's, not the server's, so every byte the window types passes
    // through the recorder.
    net.Edit6->setText(QString::number(tap.Port()));
    form->show();
    // Connects; an enabled Button1 is taken as the sign that the connection worked, and the
    // information list is printed if it did not.
    QTest::mouseClick(net.Button12, Qt::LeftButton);
    ASSERT_TRUE(form->Button1->isEnabled()) << Information().join("|").toStdString();
    // Clears the dialogs SetUp may have shown, so each test checks only the dialogs its own
    // actions raised.
    dialogs.Shown.clear();
  }

  // The first row is the one the connect in SetUp leaves; tests that count rows or call mid(1)
  // rely on that single row.
  QStringList Information() { return Items(form->Network->ListBox1); }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  static bool Shows(TTelnetTerminal* terminal, const QString& text, int timeoutMs = kPatienceMs) {
    // Polls the rendered screen text until it contains the text, giving up after timeoutMs.
    return WaitUntil([&] { return ScreenText(terminal->Screen()).contains(text); }, timeoutMs);
  }
  // Ends every pause, one after the other.
  void RunPauses() {
    // Each call ends one pause; a pause queued while another runs is found by the next call, so a
    // chained login runs to its end.
    while (clock.RunNext() >= 0) {
    }
  }
  std::string SentAfter(std::size_t mark, std::size_t count) {
    // If the wait times out, whatever has arrived is still returned, so the caller's EXPECT_EQ
    // reports the shortfall. The result runs from mark to the end and may hold more than count
    // bytes.
    WaitUntil([&] { return tap.FromClient().size() >= mark + count; }, kPatienceMs);
    return tap.FromClient().substr(mark);
  }
  QList<QPushButton*> TaskButtons() {
    // The nine task buttons that must be disabled while an install waits and enabled again
    // afterwards.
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
    // The console logs in as a chain of pauses; ending them all, then waiting for "cd /", means
    // the user name and password were typed first.
    RunPauses();
    ASSERT_TRUE(telnet.WaitForLogLine("cd /", kPatienceMs));
    ASSERT_TRUE(Shows(Terminal(), "root@receiver:~# "));
  }
};

TEST_F(ConsoleTest, LogsInWithThePausesOnTheWire) {
  // The real clock is used so that the spacing of the typed lines can be measured.
  form->State.Clock = &RealClock();
  Click(form->Button1);
  // The terminal takes its port from the telnet port field, which points at the tap.
  EXPECT_EQ(Terminal()->Port, form->Network->Edit6->text());
  ASSERT_TRUE(Shows(Terminal(), "Connected"));
  // Time zero is the moment "Connected" shows; each line is expected about 3000 ms after the one
  // before it, for example the password near 6000 ms, within 500 ms.
  const qint64 up = QDateTime::currentMSecsSinceEpoch();
  ASSERT_TRUE(telnet.WaitForLogLine("cd /", 20000));
  const std::vector<ReceiverLogEntry> log = telnet.LogEntries();
  ASSERT_EQ(log.size(), 3u);
  const QString lines[] = {"root", telnet.Password(), "cd /"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].line, lines[i]);
    EXPECT_NEAR(double(log[i].msecsSinceEpoch - up), 3000.0 * (i + 1), 500.0) << i;
  }
  // The tap shows that the three lines went out joined by carriage returns alone.
  EXPECT_NE(tap.FromClient().find("root\r" + telnet.Password().toStdString() + "\rcd /\r"), std::string::npos);
}

TEST_F(ConsoleTest, ShowsTheReceiverAndRepaintsWhileTheLoginWaits) {
  PaintCounter paints;
  Terminal()->installEventFilter(&paints);
  Click(form->Button1);
  EXPECT_TRUE(form->TelnetPanel->isVisibleTo(form.get()));
  // Opening the console keeps every session alive; the IPK panel is seen to use a different mode.
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
  EXPECT_TRUE(Terminal()->Screen().AutoWrap);
  const int paintsBefore = paints.Paints;
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  // The prompt appears while the user name is still held back, so any new paint after it shows the
  // terminal redraws during the wait.
  EXPECT_TRUE(WaitUntil([&] { return paints.Paints > paintsBefore; }, kPatienceMs));
  EXPECT_EQ(clock.Pending(), 1) << "the user name still waits for its pause";
  EXPECT_TRUE(telnet.LogLines().isEmpty());
}

TEST_F(ConsoleTest, PressingTelnetAgainLogsInOnTheNewSessionOnly) {
  Click(form->Button1);
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  // The first pause of the first session is 3000 ms; ending it types "root" into that session.
  ASSERT_EQ(clock.RunNext(), 3000);
  ASSERT_TRUE(telnet.WaitForLogLine("root", kPatienceMs));
  // A second click starts a new session while the old one still has its password and "cd /" pauses
  // queued.
  Click(form->Button1);
  // The old login's next pause ends while the new session is still coming up.
  RunPauses();
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  RunPauses();
  ASSERT_TRUE(telnet.WaitForLogLine("cd /", kPatienceMs));
  ASSERT_TRUE(Shows(Terminal(), "root@receiver:/#"));
  SaveScreenshot(Render(*form), "telnet-console.png");
  // "root" appears twice, but the password and "cd /" only once: the old session's remaining steps
  // are never typed into the new session.
  EXPECT_EQ(telnet.LogLines(), (QStringList{"root", "root", telnet.Password(), "cd /"}));
}

TEST_F(ConsoleTest, RightClickAndCtrlVPasteTheClipboardOnce) {
  LogIn();
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Marks the byte count before pasting, so SentAfter reads only what the pastes sent.
  std::size_t mark = tap.FromClient().size();
  clipboard->clear();
  // A right click with an empty clipboard should send nothing; if it sent anything, the nine bytes
  // after the mark would not be exactly "echo one\r".
  SendMouse(Terminal(), QEvent::MouseButtonPress, {20, 20}, Qt::RightButton);
  SendMouse(Terminal(), QEvent::MouseButtonRelease, {20, 20}, Qt::RightButton);
  clipboard->setText("echo one\r");
  SendMouse(Terminal(), QEvent::MouseButtonPress, {20, 20}, Qt::RightButton);
  SendMouse(Terminal(), QEvent::MouseButtonRelease, {20, 20}, Qt::RightButton);
  EXPECT_EQ(SentAfter(mark, 9), "echo one\r") << "an empty clipboard sent nothing";
  ASSERT_TRUE(telnet.WaitForLogLine("echo one", kPatienceMs));

  mark = tap.FromClient().size();
  clipboard->setText("echo two");
  // Ctrl+V pastes the eight characters of "echo two", and the key's own control character follows
  // them, giving nine bytes in all.
  SendKey(Terminal(), Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
  EXPECT_EQ(SentAfter(mark, 9), "echo two\x16") << "the text, then Ctrl+V as typed";
  // A single "echo one" proves that neither the right click nor Ctrl+V sent the earlier clipboard
  // text a second time.
  EXPECT_EQ(telnet.LogLines().count("echo one"), 1);
}

// HDD manager

class HddTest : public TerminalPanelsTest {
 protected:
  THddManagerPanel& Panel() { return *form->HddManager; }
  TTelnetTerminal* Terminal() { return Panel().TelnetTerminal2; }
  void Open() {
    Click(form->Button5);
    // Button5 shows the HDD panel, which must be visible inside the window.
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
  // Index 0 disables format but leaves the commands of the last disk chosen; for example, the step
  // after index 3 still holds the sdb list. Indexes 1 and 2 both give sda.
  const Step steps[] = {{1, true, sda}, {2, true, sda}, {3, true, sdb}, {0, false, sdb}, {2, true, sda}};
  for (const Step& step : steps) {
    Panel().ComboBox2->setCurrentIndex(step.index);
    EXPECT_EQ(Panel().Button16->isEnabled(), step.enabled) << step.index;
    EXPECT_EQ(Panel().FormatCommands, step.commands) << step.index;
  }
  // Text typed into the editable box over a choice disables format, even though the index it came
  // from named a disk.
  Panel().ComboBox2->setEditText("my own disk");
  EXPECT_FALSE(Panel().Button16->isEnabled()) << "text typed over the choice is no disk";
}

// No opens nothing: the format confirmed afterwards is the only session the
// receiver sees, and its login the only one typed.
TEST_F(HddTest, NoOpensNothing) {
  Open();
  Panel().ComboBox2->setCurrentIndex(1);
  const QString question = "confirm: Are you sure you want to format? all data stored on Hard Disk Drive will be erased";
  // Answers are used in order: the first confirmation is refused and the second accepted.
  dialogs.Answers = {false, true};
  Click(Panel().Button16);
  EXPECT_EQ(dialogs.Shown, QStringList{question});
  EXPECT_TRUE(Panel().Button16->isEnabled());
  // An empty host name on the panel's terminal shows the refused confirmation never set up a
  // session.
  EXPECT_TRUE(Terminal()->HostName.isEmpty());
  EXPECT_EQ(clock.Pending(), 0);

  Click(Panel().Button16);
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  // A single 3000 ms pause comes before the HDD login; after it, the log already holds the login
  // lines and the first command.
  EXPECT_EQ(clock.RunNext(), 3000);
  ASSERT_TRUE(telnet.WaitForLogLine("umount /dev/sda1", kPatienceMs));
  EXPECT_EQ(telnet.LogLines(), (QStringList{"root", telnet.Password(), "cd /", "umount /dev/sda1"}));
  EXPECT_EQ(dialogs.Shown, (QStringList{question, question}));
}

TEST_F(HddTest, TypesTheLoginAndFourCommandsWithTheirPausesOnTheEnteredPort) {
  Open();
  // Index 3 selects the sdb commands.
  Panel().ComboBox2->setCurrentIndex(3);
  Click(Panel().Button16);
  // Format stays disabled from the click until the commands are typed, whatever disk is chosen
  // meanwhile.
  EXPECT_FALSE(Panel().Button16->isEnabled());
  EXPECT_EQ(Terminal()->Port, form->Network->Edit6->text()) << "not the fixed port 23";
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  EXPECT_EQ(clock.RunNext(), 3000);
  ASSERT_TRUE(telnet.WaitForLogLine("umount /dev/sdb1", kPatienceMs));
  EXPECT_EQ(telnet.LogLines(), (QStringList{"root", telnet.Password(), "cd /", "umount /dev/sdb1"}));
  Panel().ComboBox2->setCurrentIndex(1);
  EXPECT_FALSE(Panel().Button16->isEnabled()) << "no second format while one is typed";
  for (const char* command : {"mkfs.ext2 /dev/sdb1", "mount /dev/sdb1 /media/usb", "mkdir /media/usb/movie"}) {
    // Each command after the first waits a 5000 ms pause of its own.
    EXPECT_EQ(clock.RunNext(), 5000) << command;
    ASSERT_TRUE(telnet.WaitForLogLine(command, kPatienceMs));
    EXPECT_EQ(telnet.LogLines().last(), command);
  }
  ASSERT_TRUE(Shows(Terminal(), "mkdir /media/usb/movie"));
  SaveScreenshot(Render(*form), "hdd-manager.png");
  // Seven lines: three for the login and four for the commands.
  EXPECT_EQ(telnet.LogLines().size(), 7);
  // Only the row from SetUp's connect; a failure would have added a row.
  EXPECT_TRUE(Information().size() == 1) << "nothing failed: " << Information().join("|").toStdString();
  Panel().ComboBox2->setCurrentIndex(2);
  // Once every command has been typed, choosing a disk enables format again.
  EXPECT_TRUE(Panel().Button16->isEnabled());
}

TEST_F(HddTest, ASessionClosedMidwayStopsTheRestOfTheCommands) {
  FakeTelnetServer receiver;
  // The port is set in the window's state, pointing the panel at a scripted server that can close
  // the session on demand.
  form->State.TelnetPortText = QString::number(receiver.Port());
  Open();
  Panel().ComboBox2->setCurrentIndex(1);
  Click(Panel().Button16);
  ASSERT_TRUE(Shows(Terminal(), "Connected"));
  ASSERT_EQ(clock.RunNext(), 3000);
  ASSERT_TRUE(WaitUntil([&] { return receiver.Received().find("umount /dev/sda1\r") != std::string::npos; },
                        kPatienceMs));
  // The choice goes back to no disk while the commands are typed.
  Panel().ComboBox2->setCurrentIndex(0);
  receiver.CloseClient();
  // The second row of the information list is the stop reason.
  ASSERT_TRUE(WaitUntil([&] { return Information().size() == 2; }, kPatienceMs));
  EXPECT_EQ(Information().last(), "Format stopped: the receiver closed the session");
  // No pauses are left, so mkfs and the later commands are never queued.
  EXPECT_EQ(clock.Pending(), 0) << "mkfs and the rest are never typed";
  EXPECT_FALSE(Panel().Button16->isEnabled()) << "no disk is chosen, so there is nothing to format";
  Panel().ComboBox2->setCurrentIndex(1);
  EXPECT_TRUE(Panel().Button16->isEnabled());
}

// IPK installer

class IpkTest : public TerminalPanelsTest {
 protected:
  TIpkInstallerPanel& Panel() { return *form->IpkInstaller; }
  TTelnetTerminal* Terminal() { return Panel().TelnetTerminal3; }
  // Local packages live in a pkgs folder under the program path.
  QString Local(const QString& name) const { return program.path() + "/pkgs/" + name; }
  QLabel* Status() { return Panel().Label14; }

  void Open() {
    Click(form->Button19);
    ASSERT_TRUE(form->IPK_Panel->isVisibleTo(form.get()));
  }
  // Browses to a local package made for the test.
  void Choose(const QString& name, const QByteArray& content = "!<arch>\ndebian-binary\n") {
    // The default content is a short header; only ARefusedUpload and the broken package use other
    // content.
    WriteFile(Local(name), content);
    Panel().IPKOpenDialog.Show = [path = Local(name)](QWidget*, const TOpenDialog&) { return path; };
    Click(Panel().Button20);
    ASSERT_EQ(Panel().Edit7->text(), Local(name));
  }
  // Uploads and installs, running the login pauses; true once every line up
  // to the exit status command has reached the receiver.
  bool Install() {
    Click(Panel().Button21);
    if (!Shows(Terminal(), "receiver login:")) return false;
    RunLoginPauses();
    return telnet.WaitForLogLine("echo \"opkg finished with status $?\"", kPatienceMs);
  }
  // The pauses before the user name, the password and the commands; the
  // time limit for opkg's answer is left pending.
  void RunLoginPauses() {
    // Three 3000 ms pauses: before the user name, before the password and before the commands.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(clock.RunNext(), 3000);
  }
  // Also checks that the keep-alive mode has returned to all sessions; opening the IPK panel
  // changes it.
  void ExpectWindowFree() {
    for (QPushButton* button : TaskButtons()) EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
  }
};

TEST_F(IpkTest, BrowseFillsTheFieldAndACancelledFirstBrowseForgetsTheFilter) {
  Open();
  EXPECT_FALSE(Panel().Button21->isEnabled());
  // The IPK panel switches the keep-alive mode as soon as it opens.
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::SkipFTP4);
  QStringList filters;
  std::optional<QString> answer;
  // Records the filter each browse offers and returns the current answer; an empty optional stands
  // for a cancelled dialog.
  Panel().IPKOpenDialog.Show = [&](QWidget*, const TOpenDialog& dialog) {
    filters << dialog.Filter;
    return answer;
  };
  Click(Panel().Button20);
  EXPECT_FALSE(Panel().Button21->isEnabled());
  answer = Local("plugin.ipk");
  Click(Panel().Button20);
  // The first, cancelled browse offered the .ipk filter; the second offered an empty filter.
  EXPECT_EQ(filters, (QStringList{"*.ipk| *.ipk", ""})) << "the second browse offers all files";
  EXPECT_EQ(Panel().Edit7->text(), Local("plugin.ipk"));
  // Only the file name is kept for the upload and the commands; the field shows the full path.
  EXPECT_EQ(Panel().IpkFileName, "plugin.ipk");
  EXPECT_TRUE(Panel().Button21->isEnabled());

  answer.reset();
  Click(Panel().Button20);
  EXPECT_EQ(Panel().Edit7->text(), Local("plugin.ipk")) << "a later cancel keeps the chosen file";
  EXPECT_TRUE(Panel().Button21->isEnabled());
  // The field takes no typed text: after typing and a backspace it still holds the chosen path.
  QTest::keyClicks(Panel().Edit7, "typed");
  QTest::keyClick(Panel().Edit7, Qt::Key_Backspace);
  EXPECT_EQ(Panel().Edit7->text(), Local("plugin.ipk"));

  Panel().Label14->setText("plugin.ipk installed!");
  // Opening the panel again clears the field and the status, and disables install until a file is
  // browsed.
  Open();
  EXPECT_EQ(Panel().Edit7->text(), "");
  EXPECT_EQ(Status()->text(), "");
  EXPECT_FALSE(Panel().Button21->isEnabled());
}

// The three panels that open a session of their own and type into it.
class TypingPanelTest;
// Describes one panel for the parameterized tests: how to start it, where its terminal is, and
// where it reports an outcome.
struct TypingPanel {
  const char* name;
  // Starts the panel's session; returns the button that starts it again.
  std::function<QPushButton*(TypingPanelTest&, TForm1&)> start;
  std::function<TTelnetTerminal*(TForm1&)> terminal;
  // The line the receiver has when the first pause has ended.
  const char* typedAfterFirstPause;
  // True when the panel shows the text where its user looks for the outcome.
  std::function<bool(TypingPanelTest&, TForm1&, const QString&)> shows;
  // What it shows when the receiver refuses the connection, and when the
  // Telnet port is empty (none: only the error box says so).
  const char* refused;
  // Null for the console, whose only sign of a missing port is the error box.
  const char* noPort;
};

// Lets gtest print a parameter by its panel name in failure messages.
void PrintTo(const TypingPanel& panel, std::ostream* out) { *out << panel.name; }

// The using declarations make the fixture's helpers public, so the lambdas stored in each
// TypingPanel can call them.
class TypingPanelTest : public TerminalPanelsTest, public testing::WithParamInterface<TypingPanel> {
 public:
  using TerminalPanelsTest::Click;
  using TerminalPanelsTest::Information;
  using TerminalPanelsTest::program;

 protected:
  // The terminal belongs to whichever panel the parameter names.
  TTelnetTerminal* Terminal() { return GetParam().terminal(*form); }
  bool PanelShows(const QString& text) { return GetParam().shows(*this, *form, text); }
};

// Closing the window while a panel still types: the pauses left are dropped
// and the panel's session is closed, so nothing more reaches the receiver.
TEST_P(TypingPanelTest, ClosingTheWindowDropsTheRestOfTheLoginAndClosesTheSession) {
  // The start function's returned button is not used here; only the session it opens matters.
  GetParam().start(*this, *form);
  TTelnetTerminal* terminal = Terminal();
  ASSERT_TRUE(Shows(terminal, "receiver login:"));
  ASSERT_EQ(clock.RunNext(), 3000);
  // "root" for the console and installer; the HDD login has already typed its first command after
  // the first pause.
  ASSERT_TRUE(telnet.WaitForLogLine(GetParam().typedAfterFirstPause, kPatienceMs));
  const QStringList typed = telnet.LogLines();
  form->Shutdown();
  // Shutdown closes the panel's session at once; the terminal shows the closed message.
  EXPECT_TRUE(ScreenText(terminal->Screen()).contains("*** Server has closed ***"));
  // No pauses are left to type the rest of the login.
  EXPECT_EQ(clock.Pending(), 0);
  form.reset();
  // The tap relays one connection at a time, so a login through it reaches
  // the receiver only after the panel's session has closed.
  TTelnetTerminal later;
  later.HostName = QStringLiteral("127.0.0.1");
  later.Port = QString::number(tap.Port());
  // A plain terminal, not part of the window, which logs in by hand.
  later.Connect();
  ASSERT_TRUE(Shows(&later, "receiver login:"));
  later.SendText(QStringLiteral("root\r"));
  ASSERT_TRUE(Shows(&later, "Password:"));
  later.SendText(telnet.Password() + "\r");
  ASSERT_TRUE(Shows(&later, "root@receiver:~#"));
  later.SendText(QStringLiteral("echo later\r"));
  ASSERT_TRUE(telnet.WaitForLogLine("echo later", kPatienceMs));
  // The log is the panel's lines, then this login and nothing else, so nothing from the panel
  // arrived after shutdown.
  EXPECT_EQ(telnet.LogLines(), (typed + QStringList{"root", telnet.Password(), "echo later"}));
}

// A closed Telnet port: the panel says why, types nothing into the dead
// session and can be started again; an empty port fails at once, in a box.
TEST_P(TypingPanelTest, AClosedOrMissingPortStopsWithTheReasonAndTypesNothing) {
  // A loopback port with nothing listening, so the connection is refused.
  form->State.TelnetPortText = QString::number(ClosedLoopbackPort());
  QPushButton* again = GetParam().start(*this, *form);
  ASSERT_TRUE(WaitUntil([&] { return PanelShows(GetParam().refused); }, kPatienceMs))
      << ScreenText(Terminal()->Screen()).toStdString() << Information().join("|").toStdString();
  // No pause is queued after the refusal, so the login is never typed into the failed session.
  EXPECT_EQ(clock.Pending(), 0) << "nothing is typed into the dead session";
  EXPECT_TRUE(again->isEnabled());
  for (QPushButton* button : TaskButtons()) EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  // A refusal is reported in the panel, not in an error box.
  EXPECT_TRUE(dialogs.Shown.filter("error").isEmpty()) << dialogs.Shown.join("|").toStdString();

  // An empty port text makes connecting fail at once with an error box, shown as the only error
  // dialog.
  form->State.TelnetPortText.clear();
  Click(again);
  EXPECT_EQ(dialogs.Shown.filter("error"), QStringList{"error: Connect: No Port Specified"});
  // Only the HDD and IPK panels also report the missing port in the panel.
  if (GetParam().noPort) EXPECT_TRUE(PanelShows(GetParam().noPort));
  EXPECT_EQ(clock.Pending(), 0);
  EXPECT_TRUE(again->isEnabled());
}

// The third argument names each instance after its panel, giving the suffixes Console, Hdd and
// Ipk.
INSTANTIATE_TEST_SUITE_P(
    Panels, TypingPanelTest,
    testing::Values(
        TypingPanel{"Console",
                    [](TypingPanelTest& test, TForm1& form) {
                      test.Click(form.Button1);
                      return form.Button1;
                    },
                    [](TForm1& form) { return form.Console->TelnetTerminal1; }, "root",
                    [](TypingPanelTest&, TForm1& form, const QString& text) {
                      return ScreenText(form.Console->TelnetTerminal1->Screen()).contains(text);
                    },
                    "Connection failed: Connection refused", nullptr},
        TypingPanel{"Hdd",
                    [](TypingPanelTest& test, TForm1& form) {
                      test.Click(form.Button5);
                      // Index 3 chooses sdb, which is why "umount /dev/sdb1" is the line typed
                      // after the first pause.
                      form.HddManager->ComboBox2->setCurrentIndex(3);
                      test.Click(form.HddManager->Button16);
                      return form.HddManager->Button16;
                    },
                    [](TForm1& form) { return form.HddManager->TelnetTerminal2; }, "umount /dev/sdb1",
                    [](TypingPanelTest& test, TForm1&, const QString& text) {
                      // The HDD panel reports its outcome as the last row of the information list.
                      return test.Information().last() == text;
                    },
                    "Format stopped: Connection failed: Connection refused",
                    "Format stopped: Connect: No Port Specified"},
        TypingPanel{"Ipk",
                    [](TypingPanelTest& test, TForm1& form) {
                      // The package is written directly under the program path rather than in the
                      // pkgs folder that IpkTest uses.
                      const QString package = test.program.path() + "/plugin.ipk";
                      WriteFile(package, "!<arch>\ndebian-binary\n");
                      test.Click(form.Button19);
                      form.IpkInstaller->IPKOpenDialog.Show = [package](QWidget*, const TOpenDialog&) {
                        return package;
                      };
                      test.Click(form.IpkInstaller->Button20);
                      test.Click(form.IpkInstaller->Button21);
                      return form.IpkInstaller->Button21;
                    },
                    [](TForm1& form) { return form.IpkInstaller->TelnetTerminal3; }, "root",
                    [](TypingPanelTest&, TForm1& form, const QString& text) {
                      // The installer reports its outcome in its status label, so the label must
                      // equal the text exactly.
                      return form.IpkInstaller->Label14->text() == text;
                    },
                    "plugin.ipk was not installed: Connection failed: Connection refused",
                    "plugin.ipk was not installed: Connect: No Port Specified"}),
    [](const testing::TestParamInfo<TypingPanel>& info) { return std::string(info.param.name); });

TEST_F(IpkTest, UploadsTypesTheInstallAndReportsWhatOpkgAnswered) {
  // The explicit length keeps the zero byte, where a plain C string would end; the carriage
  // return, line feed and trailing spaces check that the upload changes no byte.
  QByteArray package("!<arch>\ndebian-binary   \r\n\x00\xff", 27);
  Open();
  Choose("plugin.ipk", package);
  ASSERT_TRUE(Install()) << telnet.LogLines().join("|").toStdString();
  // The file on the FTP side must match the package byte for byte.
  EXPECT_EQ(ftp.ReadFile("/tmp/plugin.ipk"), package);
  const QStringList log = telnet.LogLines();
  // mid(2) skips the user name and password lines.
  EXPECT_EQ(log.mid(2), (QStringList{"cd /tmp", "clear", "opkg install plugin.ipk",
                                 "echo \"opkg finished with status $?\""}));
  ASSERT_TRUE(WaitUntil([&] { return Status()->text() == "plugin.ipk installed!"; }, kPatienceMs))
      << Status()->text().toStdString();
  ASSERT_TRUE(Shows(Terminal(), "opkg finished with status 0"));
  SaveScreenshot(Render(*form), "ipk-installer.png");
  // mid(1) skips the row from SetUp's connect.
  EXPECT_EQ(Information().mid(1), (QStringList{"Uploaded plugin.ipk to /tmp folder", "Installing plugin.ipk",
                                               "opkg install plugin.ipk", "Installed plugin.ipk"}));
  ExpectWindowFree();
  // After an install finishes, install stays disabled until another file is browsed.
  EXPECT_FALSE(Panel().Button21->isEnabled());

  // The receiver double answers this package with exit status 255.
  Choose("broken.ipk", "not a package");
  ASSERT_TRUE(Install());
  ASSERT_TRUE(WaitUntil([&] { return !Status()->text().startsWith("Please wait"); }, kPatienceMs));
  EXPECT_EQ(Status()->text(), "broken.ipk was not installed (opkg exit 255)");
  // mid(5) skips the SetUp row and the first install's four rows.
  EXPECT_EQ(Information().mid(5), (QStringList{"Uploaded broken.ipk to /tmp folder", "Installing broken.ipk",
                                               "opkg install broken.ipk",
                                               "broken.ipk was not installed (opkg exit 255)"}));
  ExpectWindowFree();
}

TEST_F(IpkTest, NamesThatAreNotPlainWordsReachTheShellAsOneWord) {
  Open();
  for (const QString name : {QStringLiteral("my plugin.ipk"), QStringLiteral("a;b.ipk"), QStringLiteral("it's.ipk")}) {
    Choose(name);
    ASSERT_TRUE(Install()) << name.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Status()->text() == name + " installed!"; }, kPatienceMs))
        << Status()->text().toStdString();
    // The FTP upload uses the raw name; only the typed command quotes it.
    EXPECT_EQ(ftp.ReadFile("/tmp/" + name), ReadFile(Local(name)));
  }
  const QStringList installs = telnet.LogLines().filter("opkg install ");
  // Each name is wrapped in single quotes, and an apostrophe is written as '\'' so the shell reads
  // the whole name as one word.
  EXPECT_EQ(installs, (QStringList{"opkg install 'my plugin.ipk'", "opkg install 'a;b.ipk'",
                                   "opkg install 'it'\\''s.ipk'"}));
}

TEST_F(IpkTest, ARefusedUploadFreesTheWindow) {
  Open();
  // The FTP double refuses this upload with a 550 reply.
  Choose("refused.denied");
  Click(Panel().Button21);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Shown[0].startsWith("error: ")) << dialogs.Shown[0].toStdString();
  EXPECT_TRUE(Status()->text().startsWith("Upload of /tmp/refused.denied failed: 550 ")) << Status()->text().toStdString();
  ExpectWindowFree();
  EXPECT_TRUE(Panel().Button21->isEnabled()) << "the user may try again";
  EXPECT_EQ(Information().size(), 1);
  // A failed upload stops before any telnet session is opened.
  EXPECT_TRUE(Terminal()->HostName.isEmpty()) << "no session was opened";
}

TEST_F(IpkTest, ANameThatCannotBeTypedIsNeitherUploadedNorTyped) {
  Open();
  const QString name = QString::fromUtf8("\u010d;reboot.ipk");  // U+010D goes out as a carriage return
  Choose(name);
  ASSERT_TRUE(Panel().Button21->isEnabled());
  Click(Panel().Button21);
  // The name is rejected before the upload, so no file is stored and no session is opened.
  EXPECT_EQ(Status()->text(), name + " was not installed: its name cannot be typed to the receiver's shell");
  EXPECT_FALSE(QFile::exists(ftp.LocalPath("/tmp/" + name)));
  EXPECT_TRUE(Terminal()->HostName.isEmpty());
  for (QPushButton* button : TaskButtons()) EXPECT_TRUE(button->isEnabled());
}

TEST_F(IpkTest, TypedKeysStayHomeWhileCursorKeysStillGo) {
  Open();
  Choose("plugin.ipk");
  Click(Panel().Button21);
  ASSERT_TRUE(Shows(Terminal(), "receiver login:"));
  const std::size_t mark = tap.FromClient().size();
  // After the prompt, typed letters and Backspace stay on this side, while a cursor key still goes
  // to the receiver.
  TypeLetters(Terminal(), "x");
  SendKey(Terminal(), Qt::Key_Backspace, Qt::NoModifier, "\b");
  SendKey(Terminal(), Qt::Key_Up, Qt::NoModifier, {});
  // Waiting for three bytes and getting exactly the cursor-up escape sequence shows that neither
  // "x" nor the backspace was sent.
  EXPECT_EQ(SentAfter(mark, 3), "\x1B[A");
}

// A scripted receiver answers the exit status command, or does not.
class IpkResultTest : public IpkTest {
 protected:
  // Stands in for the receiver, so a test decides what answer comes back to the exit status
  // command.
  FakeTelnetServer receiver;

  // Every test in this fixture starts with the panel open and plugin.ipk chosen, pointed at the
  // scripted receiver.
  void SetUp() override {
    IpkTest::SetUp();
    form->State.TelnetPortText = QString::number(receiver.Port());
    Open();
    Choose("plugin.ipk");
  }
  void TypeTheInstall() {
    Click(Panel().Button21);
    ASSERT_TRUE(Shows(Terminal(), "Connected"));
    // Just after connecting, only the pause before the user name is queued.
    ASSERT_EQ(clock.Pending(), 1);
    RunLoginPauses();
    ASSERT_TRUE(WaitUntil([&] { return receiver.Received().find("echo \"opkg finished with status $?\"\r") != std::string::npos; }, kPatienceMs));
    EXPECT_TRUE(Information().contains("opkg install plugin.ipk"));
    // Until the status is answered or the wait gives up, all task buttons stay disabled.
    for (QPushButton* button : TaskButtons()) EXPECT_FALSE(button->isEnabled()) << "still installing";
  }
};

TEST_F(IpkResultTest, ANonZeroStatusIsNotInstalled) {
  TypeTheInstall();
  // The echoed command line, which contains "$?", comes first, and the number arrives in a later
  // chunk; the result of 255 shows the status is read only once its digits arrive.
  receiver.Send("echo \"opkg finished with status $?\"\r\nopkg finished with status ");
  receiver.Send("255\r\n# ");
  ASSERT_TRUE(WaitUntil([&] { return !Status()->text().startsWith("Please wait"); }, kPatienceMs));
  EXPECT_EQ(Status()->text(), "plugin.ipk was not installed (opkg exit 255)");
  EXPECT_EQ(Information().last(), "plugin.ipk was not installed (opkg exit 255)");
  EXPECT_FALSE(Information().contains("Installed plugin.ipk"));
  ExpectWindowFree();
}

TEST_F(IpkResultTest, NoStatusBeforeTheSessionClosesOrTheTimeRunsOutIsUnknown) {
  TypeTheInstall();
  // Closing the session before any status arrives leaves the outcome unknown.
  receiver.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return !Status()->text().startsWith("Please wait"); }, kPatienceMs));
  EXPECT_EQ(Status()->text(), "Whether plugin.ipk was installed is unknown: the receiver closed the session");
  EXPECT_EQ(Information().last(), Status()->text());
  ExpectWindowFree();

  Choose("plugin.ipk");
  TypeTheInstall();
  // The only pause left is the 300000 ms limit for opkg's answer; ending it gives up the wait.
  EXPECT_EQ(clock.RunNext(), 5 * 60 * 1000);
  EXPECT_EQ(Status()->text(), "Whether plugin.ipk was installed is unknown: no answer within 5 minutes");
  ExpectWindowFree();
  // An answer after the limit still reaches the screen but adds no row to the information list.
  receiver.Send("opkg finished with status 0\r\n");
  ASSERT_TRUE(Shows(Terminal(), "opkg finished with status 0"));
  EXPECT_FALSE(Information().contains("Installed plugin.ipk")) << "a late answer changes nothing";
}

}  // namespace
