/*
 * Drives the main window through its widgets over a temporary program folder. TScriptedDialogs
 * records every box as a "kind: text" line, and TRecordingShell records every address opened and
 * every program started. MainWindowTest builds the window only in Open, so a test can write a
 * settings file first; ConnectedWindowTest adds an FTP receiver on loopback, and LostReceiverTest
 * connects through a DroppableLink that can be switched off. The tests cover reading and writing
 * the settings file, field checks and typing filters, connecting four FTP sessions, keep-alive
 * pings by mode, losing the receiver, panel switching, launchers and saved pictures.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QGroupBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/About.h"
#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "music/Music.h"
#include "tasks/SettingsPanel.h"
#include "tests/app/DroppableLink.h"
#include "tests/receiver/ftp/FakeFtpServer.h"
#include "tests/receiver/ftp/ReceiverFtp.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/Ports.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

// Item texts in list order, so a test can compare the whole Information list at once.
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// A program folder with an optional Norvik.ini, and the window over it.
class MainWindowTest : public testing::Test {
 protected:
  // A fresh empty folder for each test: no settings file exists unless the test writes one before
  // Open.
  QTemporaryDir dir;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  // Null until Open, which each test calls after it has prepared the folder.
  std::unique_ptr<TForm1> form;

  // Applied before any window is built, so every window gets the program's look from the start.
  void SetUp() override { ApplyProgramLook(); }
  QString Folder() const { return dir.path() + "/"; }
  QString IniPath() const { return Folder() + "Norvik.ini"; }
  // The folder is passed with its trailing slash, so messages that name it read as Folder()
  // returns it.
  void Open() { form = std::make_unique<TForm1>(Folder(), &dialogs, &shell); }
  TNetworkPanel& Net() { return *form->Network; }
  QStringList Information() { return Items(Net().ListBox1); }
  void SetFields(const QString& ip, const QString& user, const QString& password, const QString& ftpPort) {
    Net().Edit1->setText(ip);
    Net().Edit2->setText(user);
    Net().Edit3->setText(password);
    // Test servers listen on five-digit ports, one more than the field takes.
    Net().Edit5->setMaxLength(5);
    Net().Edit5->setText(ftpPort);
  }
  QList<QPushButton*> TaskButtons() {
    return {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5,
            form->Button7, form->Button15, form->Button17, form->Button19};
  }
};

TEST_F(MainWindowTest, FirstStartWithoutSettingsFile) {
  Open();
  // A missing settings file is reported once at start and again at Shutdown, and the fields keep
  // their defaults.
  EXPECT_EQ(dialogs.Shown, QStringList{"message: Error Norvik.ini file missing in " + Folder()});
  EXPECT_EQ(Net().Edit1->text(), "");
  EXPECT_EQ(Net().Edit2->text(), "root");
  EXPECT_EQ(Net().Edit3->text(), "");
  EXPECT_EQ(Net().Edit4->text(), "80");
  EXPECT_EQ(Net().Edit5->text(), "21");
  EXPECT_EQ(Net().Edit6->text(), "23");
  // Start-up creates these subfolders in the program folder, even without a settings file.
  for (const char* name : {"enigma2", "tuxbox", "cfg"}) EXPECT_TRUE(QDir(Folder() + name).exists()) << name;
  form->Shutdown();
  EXPECT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown.last(), "message: Error Norvik.ini file missing in " + Folder());
  EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(MainWindowTest, SettingsRoundTripKeepsExtraLinesAndWritesFieldValues) {
  WriteFile(IniPath(), "192.168.1.2\nroot\nsecret\n2121\n2323\n8080\nkept line\n");
  Open();
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(Net().Edit5->text(), "2121");
  EXPECT_EQ(Net().Edit6->text(), "2323");
  EXPECT_EQ(Net().Edit4->text(), "8080");
  EXPECT_EQ(Net().Edit3->text(), "secret");
  Net().Edit1->setText("10.0.0.1");
  Net().Edit4->setText("81");
  form->Shutdown();
  // Written back with CR LF after every line: the changed fields replace their lines, and the
  // extra line stays last.
  EXPECT_EQ(ReadFile(IniPath()), "10.0.0.1\r\nroot\r\nsecret\r\n2121\r\n2323\r\n81\r\nkept line\r\n");
}

TEST_F(MainWindowTest, ShortSettingsFileFillsWhatItHasAndIsLeftUnchanged) {
  const QByteArray fourLines = "10.1.1.1\r\nuser\r\npw\r\n2121\r\n";
  WriteFile(IniPath(), fourLines);
  Open();
  EXPECT_EQ(dialogs.Shown, QStringList{"error: List index out of bounds (5)"});
  EXPECT_EQ(Net().Edit1->text(), "10.1.1.1");
  EXPECT_EQ(Net().Edit2->text(), "user");
  EXPECT_EQ(Net().Edit3->text(), "pw");
  EXPECT_EQ(Net().Edit4->text(), "80");
  EXPECT_EQ(Net().Edit5->text(), "21");
  EXPECT_EQ(Net().Edit6->text(), "23");
  form->Shutdown();
  // At Shutdown the short file gives an error naming 4, and the file is left byte for byte as it
  // was.
  EXPECT_EQ(dialogs.Shown.last(), "error: List index out of bounds (4)");
  EXPECT_EQ(ReadFile(IniPath()), fourLines);
}

TEST_F(MainWindowTest, SettingsFileRemovedWhileRunningIsNotRecreated) {
  WriteFile(IniPath(), "1.2.3.4\nroot\n\n21\n23\n80\n");
  Open();
  // Removed after Open: Shutdown reports the file missing instead of writing a new one.
  QFile::remove(IniPath());
  form->Shutdown();
  EXPECT_EQ(dialogs.Shown, QStringList{"message: Error Norvik.ini file missing in " + Folder()});
  EXPECT_FALSE(QFile::exists(IniPath()));
}

// A settings file that cannot be written back: the message names the file
// and gives the system's reason, as the other file errors do.
TEST_F(MainWindowTest, SettingsFileThatCannotBeWrittenIsNamedWithTheReason) {
  WriteFile(IniPath(), "1.2.3.4\nroot\n\n21\n23\n80\n");
  Open();
  // A folder in the file's place: it exists, but no file can be written there.
  QFile::remove(IniPath());
  // A directory now sits at the settings file's path.
  QDir().mkpath(IniPath());
  form->Shutdown();
  EXPECT_EQ(dialogs.Shown, QStringList{"error: Cannot create file \"" + IniPath() + "\". Is a directory"});
}

// Closing the program with the About window open: its music stops and the
// window goes with the program, although its own closing steps never run.
TEST_F(MainWindowTest, ShutdownWithAboutOpenStopsTheMusicAndRemovesTheAboutWindow) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Open();
  // Button6 opens the about window; nothing hands the window back, so the test finds it among the
  // top-level widgets.
  QTest::mouseClick(form->Button6, Qt::LeftButton);
  QPointer<TForm2> about;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* each = dynamic_cast<TForm2*>(window); each && each->isVisible()) about = each;
  ASSERT_FALSE(about.isNull());
  ASSERT_TRUE(ModulePlaying());
  form->Shutdown();
  EXPECT_FALSE(ModulePlaying());
  EXPECT_TRUE(about.isNull());
  // Stops the music in any case, so a failure above cannot leave it playing into later tests.
  StopModule();
}

TEST_F(MainWindowTest, BeforeConnectOnlyConnectAboutAndWebSiteWork) {
  Open();
  // Every task button stays locked until a Connect succeeds.
  for (QPushButton* button : TaskButtons()) EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
  EXPECT_TRUE(form->Button6->isEnabled());
  EXPECT_TRUE(form->Button28->isEnabled());
  EXPECT_TRUE(Net().Button12->isEnabled());
  EXPECT_TRUE(form->NetworkPanel->isVisibleTo(form.get()));
  QTest::mouseClick(form->Button28, Qt::LeftButton);
  // The guide opens from the program folder as a file address.
  EXPECT_EQ(shell.Opened, QStringList{"file://" + Folder() + "guide/index.html"});
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::Off);
}

TEST_F(MainWindowTest, FieldChecksAddOneMessageEach) {
  Open();
  // Each click adds one line, the message of the first failing check, and the list keeps all
  // three.
  SetFields("", "", "", "21");
  QTest::mouseClick(Net().Button12, Qt::LeftButton);
  SetFields("10.0.0.1", "roo", "", "21");
  QTest::mouseClick(Net().Button12, Qt::LeftButton);
  SetFields("...........", "root", "", "21");
  QTest::mouseClick(Net().Button12, Qt::LeftButton);
  EXPECT_EQ(Information(), (QStringList{"IP Address field is empty", "Username should be root", "IP Address is incorrect"}));
}

TEST_F(MainWindowTest, TypingFiltersDiscardWhatAFieldDoesNotAccept) {
  Open();
  Net().Edit1->clear();
  // The IP field keeps only digits and dots: "1a9.2-x" becomes "19.2".
  QTest::keyClicks(Net().Edit1, "1a9.2-x");
  EXPECT_EQ(Net().Edit1->text(), "19.2");
  QTest::keyClick(Net().Edit1, Qt::Key_Backspace);
  EXPECT_EQ(Net().Edit1->text(), "19.");
  Net().Edit5->clear();
  // The FTP port field keeps digits only and, since SetFields has not raised its limit here, at
  // most four of them.
  QTest::keyClicks(Net().Edit5, "2.1x21");
  EXPECT_EQ(Net().Edit5->text(), "2121");
  QTest::keyClicks(Net().Edit5, "9");
  EXPECT_EQ(Net().Edit5->text(), "2121") << "four characters at most";
  Net().Edit2->clear();
  // The user field keeps four characters: "administrator" becomes "admi".
  QTest::keyClicks(Net().Edit2, "administrator");
  EXPECT_EQ(Net().Edit2->text(), "admi");
  // The clipboard shortcuts type control characters, which the filtered fields discard.
  Net().Edit6->setText("23");
  Net().Edit6->selectAll();
  // With all of the text selected, Ctrl+X would cut it; the field keeps its text.
  QTest::keyClick(Net().Edit6, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Net().Edit6->text(), "23");
}

TEST_F(MainWindowTest, ConnectToClosedPortSaysUnableToConnectAndWhy) {
  // A loopback port with nothing listening on it, so the connect attempt is refused.
  const quint16 closedPort = ClosedLoopbackPort();
  Open();
  dialogs.Shown.clear();
  // Connect clears the list first, so this old line is gone from the result.
  Net().ListBox1->addItem("old line");
  SetFields("127.0.0.1", "root", "x", QString::number(closedPort));
  QTest::mouseClick(Net().Button12, Qt::LeftButton);
  // Two lines: the fixed message, then the system's reason.
  EXPECT_EQ(Information(), (QStringList{"Unable to connect to IP", "Connection refused."}));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  // A failed connect leaves Connect usable for another try.
  EXPECT_TRUE(Net().Button12->isEnabled());
  // The typed port text is stored in State even though the connect failed.
  EXPECT_EQ(form->State.FtpPortText, QString::number(closedPort));
}

TEST_F(MainWindowTest, EmptyFtpPortIsUnableToConnect) {
  Open();
  SetFields("127.0.0.1", "root", "x", "");
  QTest::mouseClick(Net().Button12, Qt::LeftButton);
  EXPECT_EQ(Information().value(0), "Unable to connect to IP");
  // An empty port still gives the message plus one reason line.
  EXPECT_EQ(Information().size(), 2);
}

class ConnectedWindowTest : public MainWindowTest {
 protected:
  ReceiverFtp receiver;
  // Opens a window and presses Connect with the receiver's port; the user name is root unless
  // given.
  void ConnectToReceiver(const QString& password, const QString& user = "root") {
    Open();
    dialogs.Shown.clear();
    SetFields("127.0.0.1", user, password, QString::number(receiver.Port()));
    QTest::mouseClick(Net().Button12, Qt::LeftButton);
  }
};

TEST_F(ConnectedWindowTest, ConnectLogsFourSessionsInAndUnlocksTheTasks) {
  ConnectToReceiver(receiver.Password());
  // The server's login reply, one line without its line break.
  EXPECT_EQ(Information(), QStringList{"230 Login successful."});
  for (QPushButton* button : TaskButtons()) EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  for (QWidget* control : std::initializer_list<QWidget*>{Net().Button12, Net().Edit1, Net().Edit2, Net().Edit3,
                                                          Net().Edit4, Net().Edit5, Net().Edit6})
    EXPECT_FALSE(control->isEnabled());
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
  EXPECT_TRUE(dialogs.Shown.isEmpty());

  // Sessions in connection order are FTP, FTP2, FTP3, FTP4: each logs in,
  // then changes to "/"; all but the channel list's work in binary.
  const QList<QStringList> sessions = receiver.SessionCommands();
  // One recorded command list per session, in connection order.
  ASSERT_EQ(sessions.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const QStringList& commands = sessions[i];
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands[0], "USER root") << i;
    EXPECT_EQ(commands.last(), "CWD /") << i;
    EXPECT_EQ(commands.filter("PASS ").size(), 1) << i;
    // Index 1, the second session, is the only one without TYPE I.
    EXPECT_EQ(commands.contains("TYPE I"), i != 1) << i;
  }
  for (TFtpSession* session : form->State.Sessions()) {
    EXPECT_TRUE(session->Connected());
    // A PASV reply naming another host than the receiver is not followed.
    EXPECT_TRUE(session->PassiveUseControlHost);
  }
}

TEST_F(ConnectedWindowTest, RefusedLoginCanBeRetriedWithoutRestart) {
  // The double's server takes any password, but only users it knows; the
  // user name field keeps four characters of what is typed.
  ConnectToReceiver(receiver.Password(), "nobody");
  // The user field cuts "nobody" to "nobo", the name the server gives in its refusal.
  EXPECT_EQ(Information(), (QStringList{"Unable to connect to IP", "500 OOPS: cannot locate user entry:nobo"}));
  // After a refused login no session stays connected, so Connect can be pressed again.
  for (TFtpSession* session : form->State.Sessions()) EXPECT_FALSE(session->Connected());
  Net().Edit2->setText(receiver.User());
  QTest::mouseClick(Net().Button12, Qt::LeftButton);
  EXPECT_EQ(Information(), QStringList{"230 Login successful."});
  EXPECT_TRUE(form->Button3->isEnabled());
}

// A receiver that refuses a third session: the two logged in are closed again
// and Connect can be pressed anew.
TEST_F(MainWindowTest, ALaterSessionRefusedUndoesTheWholeConnect) {
  // A receiver that takes two sessions, so the third connect attempt is refused.
  ReceiverFtp receiver(2);
  Open();
  dialogs.Shown.clear();
  SetFields("127.0.0.1", receiver.User(), receiver.Password(), QString::number(receiver.Port()));
  QTest::mouseClick(Net().Button12, Qt::LeftButton);
  EXPECT_EQ(Information(),
            (QStringList{"Unable to connect to IP", "421 There are too many connected users, please try later."}));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  for (TFtpSession* session : form->State.Sessions()) EXPECT_FALSE(session->Connected());
  EXPECT_TRUE(Net().Button12->isEnabled());
  EXPECT_TRUE(Net().Edit1->isEnabled());
  for (QPushButton* button : TaskButtons()) EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::Off);
  EXPECT_EQ(receiver.SessionCommands().size(), 2) << "the refused third session sent nothing";
}

struct KeepAliveCase {
  const char* name;
  TKeepAliveMode mode;
  const char* pinged;  // FTP, FTP2, FTP3, FTP4: x = NOOP sent
};
// Lets gtest print a case by its name.
void PrintTo(const KeepAliveCase& c, std::ostream* os) { *os << c.name; }

class KeepAliveTick : public ConnectedWindowTest, public testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAliveTick, PingsTheSessionsTheModeLeavesIn) {
  ConnectToReceiver(receiver.Password());
  ASSERT_TRUE(form->Button3->isEnabled());
  // Once connected, the keep-alive timer runs every three minutes, 180000 ms.
  EXPECT_EQ(form->Timer.interval(), 180000);
  EXPECT_TRUE(form->Timer.isActive());
  form->State.KeepAliveMode = GetParam().mode;
  // One tick, called directly instead of waiting three minutes.
  form->TimerTimer();
  QStringList pinged;
  const QList<QStringList> sessions = receiver.SessionCommands();
  ASSERT_EQ(sessions.size(), 4);
  // One mark per session, in order, so SkipFTP2 yields "x-xx".
  for (int i = 0; i < 4; ++i) pinged << (sessions[i].contains("NOOP") ? "x" : "-");
  EXPECT_EQ(pinged.join(""), GetParam().pinged);
}

INSTANTIATE_TEST_SUITE_P(Modes, KeepAliveTick,
                         testing::Values(KeepAliveCase{"Off", TKeepAliveMode::Off, "----"},
                                         KeepAliveCase{"AllSessions", TKeepAliveMode::AllSessions, "xxxx"},
                                         KeepAliveCase{"SkipFTP", TKeepAliveMode::SkipFTP, "-xxx"},
                                         KeepAliveCase{"SkipFTP2", TKeepAliveMode::SkipFTP2, "x-xx"},
                                         KeepAliveCase{"SkipFTP3", TKeepAliveMode::SkipFTP3, "xx-x"},
                                         KeepAliveCase{"SkipFTP4", TKeepAliveMode::SkipFTP4, "xxx-"}),
                         [](const testing::TestParamInfo<KeepAliveCase>& info) { return info.param.name; });

// Pinging an unconnected session raises; before Connect the mode leaves
// every session out, so a tick neither raises nor shows anything.
TEST_F(MainWindowTest, TicksBeforeConnectSendNothing) {
  Open();
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::Off);
  const QStringList shownBefore = dialogs.Shown;
  // With the mode Off, no ping is attempted, so nothing throws.
  EXPECT_NO_THROW(form->TimerTimer());
  EXPECT_EQ(dialogs.Shown, shownBefore);
  for (TFtpSession* session : form->State.Sessions()) EXPECT_FALSE(session->Connected());
}

// Sessions logged in before any Connect of the window: its ticks leave them
// alone, since the keep-alive is off until a Connect succeeds.
TEST_F(ConnectedWindowTest, TicksBeforeConnectLeaveLoggedInSessionsAlone) {
  Open();
  dialogs.Shown.clear();
  for (TFtpSession* session : form->State.Sessions()) {
    // Each session is connected by hand, without the Connect button, so the window's mode stays
    // Off.
    session->Host = "127.0.0.1";
    session->Port = receiver.Port();
    session->Username = receiver.User();
    session->Password = receiver.Password();
    session->Passive = true;
    session->Connect();
  }
  ASSERT_EQ(form->State.KeepAliveMode, TKeepAliveMode::Off);
  form->TimerTimer();
  // Let the window's own timer tick several times, however slow the machine.
  QSignalSpy ticks(&form->Timer, &QTimer::timeout);
  // A 1 ms interval fires as fast as the event loop allows; each wait gives up to 20 s for one
  // more tick, so a slow machine still reaches five.
  form->Timer.setInterval(1);
  while (ticks.count() < 5 && ticks.wait(20000)) {}
  ASSERT_GE(ticks.count(), 5);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_FALSE(receiver.CommandLines().contains("NOOP"));
}

// Polls the condition every 10 ms while events are processed, for up to 20 s, and returns false if
// it never holds.
bool WaitFor(const std::function<bool()>& condition) {
  QDeadlineTimer deadline(20000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

// The window's own timer drives the pings: no handler calls them.
TEST_F(ConnectedWindowTest, KeepAliveTimerPingsEverySessionOnItsOwn) {
  ConnectToReceiver(receiver.Password());
  ASSERT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
  // A short interval, so the window's own timer fires quickly; no test code calls TimerTimer here.
  form->Timer.setInterval(20);
  EXPECT_TRUE(WaitFor([&] {
    const QList<QStringList> sessions = receiver.SessionCommands();
    return sessions.size() == 4 &&
           std::all_of(sessions.begin(), sessions.end(), [](const QStringList& s) { return s.contains("NOOP"); });
  })) << receiver.Commands().join("|").toStdString();
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

// A ping the server refuses on a session it keeps open: the error is shown
// once, the sessions after it are not pinged in that tick, the timer goes on.
TEST_F(ConnectedWindowTest, RefusedPingIsShownOnceAndEndsTheTick) {
  // Greets, accepts the login and answers NOOP with a 500 reply while keeping the session open.
  FakeFtpServer refusing(Dialog("220 fake\r\n", WithLogin({Answer("NOOP", "500 Not now.\r\n")})));
  ConnectToReceiver(receiver.Password());
  ASSERT_TRUE(form->Button3->isEnabled());
  TFtpSession& ftp = form->State.FTP;
  // Only the first session, FTP, is moved to the refusing server; the other three stay on the
  // receiver.
  ftp.Disconnect();
  ftp.Port = refusing.Port();
  ftp.Connect();
  form->TimerTimer();
  ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Shown.join("|").toStdString();
  // Trimmed before comparing, so surrounding whitespace does not matter.
  EXPECT_EQ(dialogs.Shown[0].trimmed(), "error: Not now.");
  EXPECT_TRUE(ftp.Connected());
  EXPECT_FALSE(receiver.CommandLines().contains("NOOP")) << "the sessions after the refused one were pinged";
  EXPECT_TRUE(form->Timer.isActive());
  EXPECT_TRUE(form->Button3->isEnabled()) << "a refused ping is no lost receiver";
}

// A receiver that goes away (rebooted, or the connection dropped) while the
// window is connected, found by the keep-alive or by a task.
class LostReceiverTest : public MainWindowTest {
 protected:
  ReceiverFtp receiver;
  // Declared after receiver, so it is built after it and can take its port, since members are
  // built in declaration order.
  DroppableLink link{receiver.Port()};

  void SetUp() override {
    MainWindowTest::SetUp();
    Open();
    dialogs.Shown.clear();
    // Connect goes through the link rather than straight to the receiver, so switching the link
    // off cuts all four sessions at once.
    ConnectTo(link.Port());
    ASSERT_TRUE(form->Button3->isEnabled()) << Information().join("|").toStdString();
    // Opens the settings panel, from which the backup test starts its task.
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ASSERT_TRUE(form->SettingsPanel->isVisibleTo(form.get()));
  }
  void ConnectTo(quint16 port) {
    SetFields("127.0.0.1", receiver.User(), receiver.Password(), QString::number(port));
    QTest::mouseClick(Net().Button12, Qt::LeftButton);
  }
  // Back to the state before the first Connect, with one line that says so.
  void ExpectNotConnected() {
    // Exactly one lost line, however many ticks or tasks found the loss.
    EXPECT_EQ(Information().filter("Connection to the receiver was lost").size(), 1)
        << Information().join("|").toStdString();
    EXPECT_EQ(Information().last(), "Connection to the receiver was lost");
    EXPECT_TRUE(form->NetworkPanel->isVisibleTo(form.get()));
    for (QWidget* control : std::initializer_list<QWidget*>{Net().Button12, Net().Edit1, Net().Edit2, Net().Edit3,
                                                            Net().Edit4, Net().Edit5, Net().Edit6})
      EXPECT_TRUE(control->isEnabled());
    for (QPushButton* button : TaskButtons()) EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    for (TFtpSession* session : form->State.Sessions()) EXPECT_FALSE(session->Connected());
    EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::Off);
  }
  void ExpectReconnects() {
    // The first link now refuses connections, so a new link to the same receiver is needed.
    DroppableLink again(receiver.Port());
    ConnectTo(again.Port());
    EXPECT_EQ(Information(), QStringList{"230 Login successful."});
    EXPECT_TRUE(form->Button3->isEnabled());
  }
};

TEST_F(LostReceiverTest, KeepAliveFindsItOnceWithoutABoxAndConnectWorksAgain) {
  link.SwitchOff();
  form->Timer.setInterval(20);
  // Waits for the window's own timer to notice the loss.
  ASSERT_TRUE(WaitFor([&] { return Information().contains("Connection to the receiver was lost"); }));
  // Further ticks after the loss must add neither lines nor boxes.
  form->TimerTimer();
  form->TimerTimer();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  ExpectNotConnected();
  // The timer keeps running while the window is disconnected.
  EXPECT_TRUE(form->Timer.isActive());
  ExpectReconnects();
}

// The task shows its error; the window is put back once the task has ended,
// so the task's own end cannot unlock its buttons again.
TEST_F(LostReceiverTest, ABackupFindsItAndTheWindowIsPutBackAfterTheTask) {
  link.SwitchOff();
  // Button8 on the settings panel starts the backup over the dead connection.
  QTest::mouseClick(form->Settings->Button8, Qt::LeftButton);
  // Two boxes in all; the second one is the task's error.
  ASSERT_EQ(dialogs.Shown.size(), 2) << dialogs.Shown.join("|").toStdString();
  EXPECT_TRUE(dialogs.Shown[1].startsWith("error: ")) << dialogs.Shown[1].toStdString();
  ExpectNotConnected();
  ExpectReconnects();
}

// The Information list follows what just happened.
TEST_F(MainWindowTest, InformationListShowsTheNewestLineAsOneLine) {
  Open();
  form->show();
  // Sixty lines overflow the list's height; then comes one line that ends in CR LF.
  for (int i = 0; i < 60; ++i) form->State.AddMessage(QStringLiteral("line %1").arg(i));
  form->State.AddMessage("230 Login successful.\r\n");
  QListWidget* list = Net().ListBox1;
  QListWidgetItem* newest = list->item(list->count() - 1);
  // The trailing CR LF is removed.
  EXPECT_EQ(newest->text(), "230 Login successful.");
  // The list scrolls so that the newest item lies inside the viewport.
  EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(newest)))
      << "newest line at " << list->visualItemRect(newest).top() << ", list " << list->viewport()->height() << " high";
  // Same height as the first item, so the newest line shows as a single line of text.
  EXPECT_EQ(list->visualItemRect(newest).height(), list->visualItemRect(list->item(0)).height());
}

TEST_F(ConnectedWindowTest, PanelButtonsSwitchPanelsAndKeepAliveMode) {
  ConnectToReceiver(receiver.Password());
  struct Row {
    QPushButton* button;
    QWidget* panel;
    TKeepAliveMode mode;
  };
  // Each task button shows its panel and sets the keep-alive mode; only the IPK panel leaves FTP4
  // out.
  const Row rows[] = {{form->Button1, form->TelnetPanel, TKeepAliveMode::AllSessions},
                      {form->Button3, form->SettingsPanel, TKeepAliveMode::AllSessions},
                      {form->Button4, form->MediaPanel, TKeepAliveMode::AllSessions},
                      {form->Button5, form->HDD_Manager_Panel, TKeepAliveMode::AllSessions},
                      {form->Button17, form->ChannelPanel, TKeepAliveMode::AllSessions},
                      {form->Button19, form->IPK_Panel, TKeepAliveMode::SkipFTP4},
                      {form->Button7, form->NetworkPanel, TKeepAliveMode::AllSessions}};
  for (const Row& row : rows) {
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_TRUE(row.panel->isVisibleTo(form.get())) << row.button->text().toStdString();
    EXPECT_TRUE(row.panel->isEnabled());
    EXPECT_EQ(row.mode, form->State.KeepAliveMode) << row.button->text().toStdString();
    // Exactly one panel is visible at a time.
    for (QWidget* other : {form->NetworkPanel, form->TelnetPanel, form->SettingsPanel, form->MediaPanel,
                           form->HDD_Manager_Panel, form->ChannelPanel, static_cast<QWidget*>(form->IPK_Panel)})
      if (other != row.panel) EXPECT_FALSE(other->isVisibleTo(form.get()));
  }
}

// Writes an executable file.
void WriteProgram(const QString& path) {
  // Owner-only permissions with execute set, enough for a PATH search to find the file.
  WriteFile(path, "#!/bin/sh\n");
  QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A launcher that cannot do its job says so in a box, whichever panel is
// shown; the Information list, on the Network panel only, stays as it was.
TEST_F(ConnectedWindowTest, LaunchersUseTheStoredLoginAndSayInABoxWhatIsMissing) {
  ConnectToReceiver(receiver.Password());
  dialogs.Shown.clear();
  QTemporaryDir path;
  const QByteArray savedPath = qgetenv("PATH");
  // PATH points at an empty folder, so no client is found there until one is written.
  qputenv("PATH", path.path().toLocal8Bit());
  // The login as an FTP address, passed after a space behind the program path.
  const QString address = " ftp://root:" + receiver.Password() + "@127.0.0.1:" + QString::number(receiver.Port());
  const QString bundled = Folder() + "FileZilla/filezilla";
  const QString noBrowser = ": install a web browser and xdg-utils (which provides xdg-open)";
  QStringList started;

  QTest::mouseClick(form->Button4, Qt::LeftButton);
  // Button4 shows the media panel first; Button2 then finds no client and says so in a box.
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_EQ(dialogs.Shown,
            QStringList{"information: FileZilla was not found: install it or put it in the FileZilla folder beside Norvik"});
  // Found in PATH, the client is started with the address.
  WriteProgram(path.path() + "/filezilla");
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  started << path.path() + "/filezilla" + address;
  // Once the folder beside the program holds a client too, that one is used instead of the one in
  // PATH.
  WriteProgram(bundled);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  started << bundled + address;
  // PATH is restored before any later launch.
  qputenv("PATH", savedPath);
  QTest::mouseClick(form->Button15, Qt::LeftButton);
  // The web control address uses the web port field, 80 by default.
  started << "http://127.0.0.1:80";
  EXPECT_EQ(shell.Opened, started);
  // Still one box, the one from the first attempt.
  EXPECT_EQ(dialogs.Shown.size(), 1) << "started programs and opened addresses say nothing";

  // The shell now fails every launch, so each of the three buttons adds an information box.
  shell.Refuses = true;
  dialogs.Shown.clear();
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  QTest::mouseClick(form->Button15, Qt::LeftButton);
  QTest::mouseClick(form->Button28, Qt::LeftButton);
  EXPECT_EQ(dialogs.Shown, (QStringList{"information: FileZilla could not be started from " + bundled,
                                        "information: No web browser could open http://127.0.0.1:80" + noBrowser,
                                        "information: No web browser could open file://" + Folder() +
                                            "guide/index.html" + noBrowser}));
  EXPECT_EQ(Information().size(), 1) << "only the login reply";
  EXPECT_TRUE(form->MediaPanel->isVisibleTo(form.get())) << "the launchers leave the panel as it was";
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
}

// Renders the window before and after Connect for people to look at.
TEST_F(ConnectedWindowTest, SavesPicturesBeforeAndAfterConnect) {
  // The settings file is written first, so the first picture shows filled fields.
  WriteFile(IniPath(), "127.0.0.1\nroot\n\n21\n23\n80\n");
  Open();
  const QString folder = QStringLiteral(NORVIK_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  form->show();
  ASSERT_TRUE(form->grab().save(folder + "/main-window.png"));
  SetFields("127.0.0.1", receiver.User(), receiver.Password(), QString::number(receiver.Port()));
  QTest::mouseClick(Net().Button12, Qt::LeftButton);
  ASSERT_TRUE(form->grab().save(folder + "/main-window-connected.png"));
  // Both pictures have the window's full size.
  for (const char* name : {"/main-window.png", "/main-window-connected.png"})
    EXPECT_EQ(QImage(folder + name).size(), QSize(794, 473)) << name;
}

}  // namespace
