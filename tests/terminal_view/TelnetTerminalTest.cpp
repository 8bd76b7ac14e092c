/*
 * Tests the telnet terminal control against three kinds of peer: a receiver's telnetd, a fake
 * server that sends and reads single blocks, and a loopback port with no listener.
 * TelnetTerminalTest shows a focused control and counts its connect, close and beep events.
 * TelnetTerminalOnReceiver can route the session through a tap that records every byte the client
 * sends. Its tests take the tap's byte count as a mark and compare only what follows it.
 * ConnectThroughTap comes before LogIn, and LogIn before Run, because each one waits for the
 * screen state the next one needs. TelnetTerminalOnFakeServer connects in SetUp, so each of its
 * tests starts with a live session.
 */
#include "telnet/view/TelnetTerminal.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/receiver/telnet/ReceiverTelnet.h"
#include "tests/receiver/telnet/TelnetTap.h"
#include "tests/terminal_view/ViewHelpers.h"

#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Counts calls to Beep so tests can check how many times a close or a failed connect sounded.
class CountingTerminal : public TTelnetTerminal {
 public:
  int Beeps = 0;

 protected:
  void Beep() override { ++Beeps; }
};

// The control on screen with the focus, talking to 127.0.0.1.
class TelnetTerminalTest : public testing::Test {
 protected:
  CountingTerminal Terminal;
  int Connected = 0, Closed = 0;
  // Receives Sender->Error inside OnSessionConnected and keeps 0xFFFF until that event has fired.
  quint16 ErrorWhenConnected = 0xFFFF;

  // The handlers are installed before any Connect so that the first event is counted. The window
  // must be active before key events are sent, and a failed ASSERT here stops the test before its
  // body runs.
  void SetUp() override {
    ShapeLikeConsole(Terminal);
    Terminal.HostName = QStringLiteral("127.0.0.1");
    Terminal.OnSessionConnected = [this](TTelnetTerminal* Sender) {
      ++Connected;
      ErrorWhenConnected = Sender->Error;
    };
    Terminal.OnSessionClosed = [this](TTelnetTerminal*) { ++Closed; };
    Terminal.show();
    Terminal.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Terminal));
  }

  QString Text() const { return ScreenText(Terminal.Screen()); }
  // Rows are compared without their trailing blanks.
  bool ScreenShows(const QString& Wanted) {
    // Received data is shown only as the event loop runs, so this polls with WaitUntil instead of
    // checking once. Text joins rows with "\n", so Wanted may span several rows.
    return WaitUntil([&] { return Text().contains(Wanted); });
  }
  // Text is what the key would type and is empty for keys such as the arrows, which have no text.
  void Key(int QtKey, const QString& Text = {}) { SendKey(&Terminal, QtKey, Qt::NoModifier, Text); }
};

// What the control answers busybox telnetd's DO ECHO, DO NAWS, WILL ECHO,
// WILL SGA: nothing, WILL NAWS with the size, DO ECHO, DO SGA.
std::string NegotiationAnswer(int Cols, int Rows) {
  // Columns and rows are each written as two bytes, high byte first. For example, 80 columns give
  // 0x00 then 0x50.
  return std::string("\xFF\xFB\x1F\xFF\xFA\x1F", 6) + char(Cols >> 8) + char(Cols) + char(Rows >> 8) + char(Rows) +
         "\xFF\xF0\xFF\xFD\x01\xFF\xFD\x03";
}

// The same size subnegotiation sent on its own, as happens when the size changes during a session.
// WindowSize(80, 12) is 3 + 4 + 2 = 9 bytes.
std::string WindowSize(int Cols, int Rows) {
  return std::string("\xFF\xFA\x1F", 3) + char(Cols >> 8) + char(Cols) + char(Rows >> 8) + char(Rows) + "\xFF\xF0";
}

class TelnetTerminalOnReceiver : public TelnetTerminalTest {
 protected:
  ReceiverTelnet Receiver;
  // Members are built in declaration order, so Receiver already exists when the tap is given its
  // port. The tap listens on its own port and passes traffic on to the receiver.
  TelnetTap Tap{Receiver.Port()};

  // Keys typed after this return are the only bytes the tap records next:
  // the negotiation answer is complete before it.
  void ConnectThroughTap() {
    Terminal.Port = QString::number(Tap.Port());
    Terminal.Connect();
    const std::string Answer = NegotiationAnswer(Terminal.Cols(), Terminal.Rows());
    // The test first waits for at least Answer.size() bytes and then compares them exactly, so
    // both a short answer and an answer with extra bytes fail.
    ASSERT_TRUE(WaitUntil([&] { return Tap.FromClient().size() >= Answer.size(); }));
    ASSERT_EQ(Tap.FromClient(), Answer);
    ASSERT_TRUE(ScreenShows("receiver login:"));
  }
  // Each prompt is awaited before the next input is typed. The method returns only at the shell
  // prompt, which Run relies on.
  void LogIn() {
    TypeLetters(&Terminal, Receiver.User());
    Key(Qt::Key_Return, "\r");
    ASSERT_TRUE(ScreenShows("Password:"));
    TypeLetters(&Terminal, Receiver.Password());
    Key(Qt::Key_Return, "\r");
    ASSERT_TRUE(ScreenShows("root@receiver:~#"));
  }
  // Types a command and waits for the shell's answer on the screen.
  bool Run(const QString& Command, const QString& Answer) {
    TypeLetters(&Terminal, Command);
    Key(Qt::Key_Return, "\r");
    // The shell echoes the command, so the command, a row break and then the answer appear one
    // after another on the screen.
    return ScreenShows(Command + "\n" + Answer);
  }
  // What the control sends from now on.
  std::string SentAfter(std::size_t Mark, std::size_t Count) {
    // The result of WaitUntil is ignored. If too few bytes arrive, the shorter string is returned
    // and the EXPECT_EQ shows the difference. Everything after Mark is returned, so any surplus
    // bytes also fail the comparison.
    WaitUntil([&] { return Tap.FromClient().size() >= Mark + Count; });
    return Tap.FromClient().substr(Mark);
  }
};

struct TypedKey {
  int QtKey;
  const char* Text;
};

// ZeroedByOnKeyPress makes the handler clear every key it is given. Sent holds the exact bytes
// expected at the tap, and SeenByOnKeyPress holds the characters the handler is expected to
// receive.
struct KeysCase {
  const char* Name;
  bool UpperLock;
  bool ZeroedByOnKeyPress;
  std::vector<TypedKey> Keys;
  std::string Sent;
  QString SeenByOnKeyPress;
};

// gtest calls this to print a failing parameter, so the case name appears in the report instead of
// raw bytes.
void PrintTo(const KeysCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TelnetTerminalKeys : public TelnetTerminalOnReceiver, public testing::WithParamInterface<KeysCase> {};

TEST_P(TelnetTerminalKeys, ReachTheServerAsTheseBytes) {
  const KeysCase& Case = GetParam();
  QString Seen;
  // Each key is recorded before it may be zeroed. A zeroed key is not sent.
  Terminal.OnKeyPress = [&](TCustomTerminalView*, QChar& Key) {
    Seen += Key;
    if (Case.ZeroedByOnKeyPress) Key = QChar(0);
  };
  Terminal.UpperLock = Case.UpperLock;
  ConnectThroughTap();
  // The mark is taken after the negotiation, so only the bytes from typed keys are compared.
  const std::size_t Mark = Tap.FromClient().size();
  for (const TypedKey& Typed : Case.Keys) Key(Typed.QtKey, QString::fromLatin1(Typed.Text));
  EXPECT_EQ(SentAfter(Mark, Case.Sent.size()), Case.Sent);
  EXPECT_EQ(Seen, Case.SeenByOnKeyPress);
}

// In the first case Return goes out as "\r\n" while OnKeyPress sees only "ls". In the second case
// x, backspace, tab and escape pass through OnKeyPress and are dropped, while Up, Delete and
// Return still go out as their key strings. In the third case UpperLock capitalises after
// OnKeyPress has seen the lowercase letters, and leaves the digit unchanged.
INSTANTIATE_TEST_SUITE_P(
    Typing, TelnetTerminalKeys,
    testing::Values(
        KeysCase{"LsAndEnterGoAsLsCrLf", false, false,
                 {{Qt::Key_L, "l"}, {Qt::Key_S, "s"}, {Qt::Key_Return, "\r"}}, "ls\r\n", "ls"},
        KeysCase{"KeysZeroedByOnKeyPressStayHomeButFunctionKeysGo", false, true,
                 {{Qt::Key_X, "x"},
                  {Qt::Key_Backspace, "\b"},
                  {Qt::Key_Tab, "\t"},
                  {Qt::Key_Escape, "\x1B"},
                  {Qt::Key_Up, ""},
                  {Qt::Key_Delete, "\x7F"},
                  {Qt::Key_Return, "\r"}},
                 "\x1B[A\x7F\r\n", "x\b\t\x1B"},
        KeysCase{"UpperLockSendsCapitalsWhileOnKeyPressSeesTheTypedLetter", true, false,
                 {{Qt::Key_A, "a"}, {Qt::Key_B, "b"}, {Qt::Key_1, "1"}}, "AB1", "ab1"}),
    [](const testing::TestParamInfo<KeysCase>& Info) { return Info.param.Name; });

struct SizeCase {
  const char* Name;
  int Rows;
};

void PrintTo(const SizeCase& Case, std::ostream* Out) { *Out << Case.Name << " (" << Case.Rows << " rows)"; }

class TelnetTerminalSize : public TelnetTerminalOnReceiver, public testing::WithParamInterface<SizeCase> {};

// The size reaches telnetd, which gives it to the shell's terminal.
TEST_P(TelnetTerminalSize, IsTheShellsTerminalSize) {
  // The rows are set before connecting so that the negotiation carries them. stty prints rows
  // first, then columns.
  ShapeLikeConsole(Terminal, GetParam().Rows);
  ConnectThroughTap();
  LogIn();
  EXPECT_TRUE(Run("stty size", QString::number(GetParam().Rows) + " 80")) << Text().toStdString();
  // The receiver's log shows that the command reached the shell.
  EXPECT_TRUE(Receiver.WaitForLogLine("stty size"));
}

INSTANTIATE_TEST_SUITE_P(Controls, TelnetTerminalSize,
                         testing::Values(SizeCase{"Console", 20}, SizeCase{"HddManager", 12},
                                         SizeCase{"IpkInstaller", 15}),
                         [](const testing::TestParamInfo<SizeCase>& Info) { return Info.param.Name; });

TEST_F(TelnetTerminalOnReceiver, ANewSizeIsSentAgainDuringTheSession) {
  ConnectThroughTap();
  LogIn();
  const std::size_t Mark = Tap.FromClient().size();
  // Changing the rows during a session sends only the size subnegotiation, with the column count
  // unchanged at 80.
  Terminal.SetRows(12);
  EXPECT_EQ(SentAfter(Mark, WindowSize(80, 12).size()), WindowSize(80, 12));
  EXPECT_TRUE(Run("stty size", "12 80")) << Text().toStdString();
}

TEST_F(TelnetTerminalOnReceiver, AnswersTheCursorPositionRequest) {
  ConnectThroughTap();
  LogIn();
  const std::size_t Mark = Tap.FromClient().size();
  // resize asks for the cursor position. The control's report gives row 20 and column 80, and
  // resize prints these back as LINES and COLUMNS. The bytes sent are the typed line followed
  // directly by the report.
  EXPECT_TRUE(Run("resize", "COLUMNS=80;LINES=20;export COLUMNS LINES;")) << Text().toStdString();
  const std::string Typed = "resize\r\n", Report = "\x1B[20;80R";
  EXPECT_EQ(SentAfter(Mark, Typed.size() + Report.size()), Typed + Report);
}

TEST_F(TelnetTerminalOnReceiver, ConnectingAgainClosesTheOpenSessionFirst) {
  Terminal.Port = QString::number(Receiver.Port());
  Terminal.Connect();
  ASSERT_TRUE(ScreenShows("receiver login:"));
  // The open session is closed before this call returns: Closed and Beeps are already 1 and the
  // old session's text is gone. The second connected event arrives later through the event loop.
  Terminal.Connect();
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(Terminal.Beeps, 1);
  EXPECT_EQ(Text(), "\n*** Server has closed ***\nConnecting to '127.0.0.1'");
  ASSERT_TRUE(WaitUntil([&] { return Connected == 2; }));
  EXPECT_TRUE(ScreenShows("Connecting to '127.0.0.1'\nConnected"));
}

TEST_F(TelnetTerminalOnReceiver, DisconnectClosesAnOpenSessionOnlyOnce) {
  Terminal.Port = QString::number(Receiver.Port());
  Terminal.Connect();
  ASSERT_TRUE(ScreenShows("receiver login:"));
  // Disconnect closes the session at once, with one beep and the closing message.
  Terminal.Disconnect();
  EXPECT_EQ(Closed, 1) << "the closed event fires before Disconnect returns";
  EXPECT_TRUE(Text().endsWith("\n*** Server has closed ***")) << Text().toStdString();
  const QString After = Text();
  // A second Disconnect with no session changes neither the count nor the screen.
  Terminal.Disconnect();
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(Text(), After);
  EXPECT_EQ(Terminal.Beeps, 1);
}

TEST_F(TelnetTerminalTest, ConnectToAClosedPortFailsThenCloses) {
  // A port with no listener makes the connect fail. OnSessionConnected still fires once with Error
  // set, Error is 0 after the close, and the failure and the close each beep.
  Terminal.Port = QString::number(FreeLoopbackPort());
  Terminal.Connect();
  ASSERT_TRUE(WaitUntil([&] { return Closed == 1; }));
  EXPECT_EQ(Connected, 1);
  EXPECT_EQ(ErrorWhenConnected, 10061);
  EXPECT_EQ(Terminal.Error, 0);
  EXPECT_EQ(Terminal.Beeps, 2);
  EXPECT_EQ(Text(),
            "Connecting to '127.0.0.1'\nConnection failed: Connection refused\n\n*** Server has closed ***");
}

TEST_F(TelnetTerminalTest, DisconnectWithoutASessionDoesNothing) {
  Terminal.Disconnect();
  EXPECT_EQ(Closed, 0);
  EXPECT_EQ(Terminal.Beeps, 0);
  EXPECT_EQ(Text(), "");
}

TEST_F(TelnetTerminalTest, HostNameEmptyDoesNothingAndBlankRaisesAfterClearing) {
  Terminal.Clear();
  Terminal.WriteText("kept");
  Terminal.HostName.clear();
  // An empty HostName returns without touching the screen. A blank one clears the screen and then
  // throws, firing no event.
  Terminal.Connect();
  EXPECT_EQ(Text(), "kept");
  Terminal.HostName = "   ";
  try {
    Terminal.Connect();
    ADD_FAILURE() << "no exception";
  } catch (const ESocketException& Error) {
    EXPECT_EQ(Error.Message(), "Connect: No IP Address Specified");
  }
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Connected + Closed, 0);
}

TEST_F(TelnetTerminalTest, SendTextRaisesWhenClosedButTypedKeysStaySilent) {
  // SendText throws when there is no session, but typed keys are dropped without an error.
  EXPECT_THROW(Terminal.SendText("ls\r"), ESocketException);
  Terminal.setFocus();
  EXPECT_NO_THROW(TypeLetters(&Terminal, "ls"));
  EXPECT_NO_THROW(Key(Qt::Key_Up));
}

class TelnetTerminalOnFakeServer : public TelnetTerminalTest {
 protected:
  FakeTelnetServer Server;

  // SetUp waits for both the server's accept and the connected event, so every test starts with a
  // live session.
  void SetUp() override {
    TelnetTerminalTest::SetUp();
    Terminal.Port = QString::number(Server.Port());
    Terminal.Connect();
    ASSERT_TRUE(Server.WaitForClient());
    ASSERT_TRUE(WaitUntil([&] { return Connected == 1; }));
  }
};

TEST_F(TelnetTerminalOnFakeServer, SendTextGoesOutWithoutEcho) {
  const QString Before = Text();
  // SendText returns the number of bytes sent (5 here) and writes nothing on the screen.
  EXPECT_EQ(Terminal.SendText("cd /\r"), 5);
  EXPECT_EQ(Text(), Before);
  EXPECT_EQ(Server.WaitForBytes(5), "cd /\r");
}

TEST_F(TelnetTerminalOnFakeServer, LocalEchoWritesTypedCharactersAndFunctionKeys) {
  // With local echo, typed characters appear on the screen. Return is sent as "\r\n" and moves the
  // cursor to row 3, below the rows holding Connecting, Connected and hi.
  Terminal.SetLocalEcho(true);
  TypeLetters(&Terminal, "hi");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(Server.WaitForBytes(4), "hi\r\n");
  EXPECT_EQ(Text(), "Connecting to '127.0.0.1'\nConnected\nhi");
  EXPECT_EQ(Terminal.Screen().CursorRow(), 3);
}

TEST_F(TelnetTerminalOnFakeServer, ReceivedBlocksAreShownAndOnDataAvailableSeesThem) {
  std::string Seen;
  // The handler receives each block before it is shown. Setting Len to 0 does not stop the block
  // from being displayed.
  Terminal.OnDataAvailable = [&](TTelnetTerminal*, const char* Buffer, int& Len) {
    Seen.append(Buffer, size_t(Len));
    Len = 0;  // not used by the control
  };
  Server.Send("\x1B[2J\x1B[1;1H\x1B[1;32mready\x1B[0m\r\n");
  ASSERT_TRUE(ScreenShows("ready"));
  EXPECT_EQ(Seen, "\x1B[2J\x1B[1;1H\x1B[1;32mready\x1B[0m\r\n");
  EXPECT_EQ(Terminal.Screen().LineAt(0).Attrs[0], 0x0A);
}

TEST_F(TelnetTerminalOnFakeServer, AFailingLogDropsOnlyTheBlockItFailsOn) {
  int Blocks = 0;
  Terminal.OnDataAvailable = [&](TTelnetTerminal*, const char*, int&) { ++Blocks; };
  // Writes to /dev/full fail, so the block that arrives while logging is lost from the screen,
  // though OnDataAvailable still saw it. SetLog(false) then throws, later blocks are shown and the
  // session stays open.
  Terminal.LogFileName = "/dev/full";
  Terminal.SetLog(true);
  Server.Send("lost");
  ASSERT_TRUE(WaitUntil([&] { return Blocks == 1; }));
  EXPECT_FALSE(Text().contains("lost"));
  EXPECT_THROW(Terminal.SetLog(false), EInOutError);
  Server.Send("shown");
  EXPECT_TRUE(ScreenShows("shown"));
  EXPECT_EQ(Closed, 0) << "the session goes on";
}

TEST_F(TelnetTerminalOnFakeServer, ServerClosingIsShownWithABeepAndTheScreenKept) {
  Server.Send("last words");
  ASSERT_TRUE(ScreenShows("last words"));
  // Closing from the server keeps the earlier screen text, appends the message and beeps once,
  // with Error left at 0.
  Server.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Closed == 1; }));
  EXPECT_EQ(Text(), "Connecting to '127.0.0.1'\nConnected\nlast words\n*** Server has closed ***");
  EXPECT_EQ(Terminal.Beeps, 1);
  EXPECT_EQ(Terminal.Error, 0);
}

TEST_F(TelnetTerminalOnFakeServer, ForwardsTheConnectionsNegotiationEvents) {
  std::vector<std::string> Events;
  // Each handler made here checks its sender and appends its own name to Events.
  auto Record = [&](const char* Name) {
    return [&Events, Name, this](TTelnetTerminal* Sender) {
      EXPECT_EQ(Sender, &Terminal);
      Events.push_back(Name);
    };
  };
  Terminal.OnSendLoc = Record("SendLoc");
  Terminal.OnTermType = Record("TermType");
  Terminal.OnLocalEcho = Record("LocalEcho");
  // OnEndOfRecord is the connection's own handler, so its sender is the connection and not the
  // terminal.
  Terminal.OnEndOfRecord() = [&](TTelnetConnection* Sender) {
    EXPECT_EQ(Sender, &Terminal.Connection());
    Events.push_back("EndOfRecord");
  };
  // The location is set before the server asks for it. The reply is searched for the location
  // subnegotiation rather than compared whole, because other answers come with it.
  Terminal.SetLocation("LAB");
  EXPECT_EQ(Terminal.Connection().Location, "LAB");
  // DO SEND-LOCATION, SB TERMINAL-TYPE SEND SE, WILL ECHO, EOR.
  Server.Send("\xFF\xFD\x17\xFF\xFA\x18\x01\xFF\xF0\xFF\xFB\x01\xFF\xEF");
  ASSERT_TRUE(WaitUntil([&] { return Events.size() == 4; }));
  EXPECT_EQ(Events, (std::vector<std::string>{"SendLoc", "TermType", "LocalEcho", "EndOfRecord"}));
  EXPECT_NE(Server.WaitForBytes(20).find("\xFF\xFA\x17LAB\xFF\xF0"), std::string::npos);
}

}  // namespace
