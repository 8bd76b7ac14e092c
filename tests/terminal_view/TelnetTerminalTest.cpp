#include "telnet/view/TelnetTerminal.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/receiver/telnet/ReceiverTelnet.h"
#include "tests/receiver/telnet/TelnetTap.h"
#include "tests/terminal_view/ViewHelpers.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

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
  quint16 ErrorWhenConnected = 0xFFFF;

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
    return WaitUntil([&] { return Text().contains(Wanted); });
  }
  void Key(int QtKey, const QString& Text = {}) { SendKey(&Terminal, QtKey, Qt::NoModifier, Text); }
};

class TelnetTerminalOnReceiver : public TelnetTerminalTest {
 protected:
  ReceiverTelnet Receiver;
  TelnetTap Tap{Receiver.Port()};

  void ConnectThroughTap() {
    Terminal.Port = QString::number(Tap.Port());
    Terminal.Connect();
    ASSERT_TRUE(ScreenShows("receiver login:"));
  }
  // What the control sends from now on.
  std::string SentAfter(std::size_t Mark, std::size_t Count) {
    WaitUntil([&] { return Tap.FromClient().size() >= Mark + Count; });
    return Tap.FromClient().substr(Mark);
  }
};

TEST_F(TelnetTerminalOnReceiver, ShowsConnectingThenConnectedAndTakesTheFocus) {
  Terminal.Port = QString::number(Receiver.Port());
  Terminal.Connect();
  EXPECT_EQ(Text(), "Connecting to '127.0.0.1'");
  EXPECT_TRUE(Terminal.hasFocus());
  ASSERT_TRUE(WaitUntil([&] { return Connected == 1; }));
  EXPECT_EQ(ErrorWhenConnected, 0);
  EXPECT_EQ(Terminal.Error, 0);
  ASSERT_TRUE(ScreenShows("receiver login:"));
  EXPECT_TRUE(Text().startsWith("Connecting to '127.0.0.1'\nConnected\n")) << Text().toStdString();
  EXPECT_EQ(Terminal.Beeps, 0);
}

TEST_F(TelnetTerminalOnReceiver, TypedLsAndEnterReachTheShellAsLsCrLf) {
  ConnectThroughTap();
  TypeLetters(&Terminal, Receiver.User());
  Key(Qt::Key_Return, "\r");
  ASSERT_TRUE(ScreenShows("Password:"));
  TypeLetters(&Terminal, Receiver.Password());
  Key(Qt::Key_Return, "\r");
  ASSERT_TRUE(ScreenShows("root@receiver:~#"));
  const std::size_t Mark = Tap.FromClient().size();
  TypeLetters(&Terminal, "ls");
  Key(Qt::Key_Return, "\r");
  EXPECT_TRUE(Receiver.WaitForLogLine("ls"));
  EXPECT_EQ(SentAfter(Mark, 4), "ls\r\n");
  EXPECT_TRUE(ScreenShows("root@receiver:~# ls\n")) << "the host's echo is shown";
}

TEST_F(TelnetTerminalOnReceiver, KeysZeroedByOnKeyPressStayHomeButFunctionKeysGo) {
  Terminal.OnKeyPress = [](TCustomTerminalView*, QChar& Key) { Key = QChar(0); };
  ConnectThroughTap();
  const std::size_t Mark = Tap.FromClient().size();
  Key(Qt::Key_X, "x");
  Key(Qt::Key_Backspace, "\b");
  Key(Qt::Key_Tab, "\t");
  Key(Qt::Key_Escape, "\x1B");
  Key(Qt::Key_Up);
  Key(Qt::Key_Delete, "\x7F");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(SentAfter(Mark, 6), "\x1B[A\x7F\r\n");
}

TEST_F(TelnetTerminalOnReceiver, UpperLockSendsCapitalsWhileOnKeyPressSeesTheTypedLetter) {
  QString Seen;
  Terminal.OnKeyPress = [&](TCustomTerminalView*, QChar& Key) { Seen += Key; };
  Terminal.UpperLock = true;
  ConnectThroughTap();
  const std::size_t Mark = Tap.FromClient().size();
  TypeLetters(&Terminal, "ab");
  SendKey(&Terminal, Qt::Key_1, Qt::NoModifier, "1");
  EXPECT_EQ(SentAfter(Mark, 3), "AB1");
  EXPECT_EQ(Seen, "ab1");
}

TEST_F(TelnetTerminalOnReceiver, ConnectingAgainClosesTheOpenSessionFirst) {
  Terminal.Port = QString::number(Receiver.Port());
  Terminal.Connect();
  ASSERT_TRUE(ScreenShows("receiver login:"));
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
  Terminal.Disconnect();
  EXPECT_EQ(Closed, 1) << "the closed event fires before Disconnect returns";
  EXPECT_TRUE(Text().endsWith("\n*** Server has closed ***")) << Text().toStdString();
  const QString After = Text();
  Terminal.Disconnect();
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(Text(), After);
  EXPECT_EQ(Terminal.Beeps, 1);
}

TEST_F(TelnetTerminalTest, ConnectToAClosedPortFailsThenCloses) {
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
  EXPECT_THROW(Terminal.SendText("ls\r"), ESocketException);
  Terminal.setFocus();
  EXPECT_NO_THROW(TypeLetters(&Terminal, "ls"));
  EXPECT_NO_THROW(Key(Qt::Key_Up));
}

class TelnetTerminalOnFakeServer : public TelnetTerminalTest {
 protected:
  FakeTelnetServer Server;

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
  EXPECT_EQ(Terminal.SendText("cd /\r"), 5);
  EXPECT_EQ(Text(), Before);
  EXPECT_EQ(Server.WaitForBytes(5), "cd /\r");
}

TEST_F(TelnetTerminalOnFakeServer, LocalEchoWritesTypedCharactersAndFunctionKeys) {
  Terminal.SetLocalEcho(true);
  TypeLetters(&Terminal, "hi");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(Server.WaitForBytes(4), "hi\r\n");
  EXPECT_EQ(Text(), "Connecting to '127.0.0.1'\nConnected\nhi");
  EXPECT_EQ(Terminal.Screen().CursorRow(), 3);
}

TEST_F(TelnetTerminalOnFakeServer, ReceivedBlocksAreShownAndOnDataAvailableSeesThem) {
  std::string Seen;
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
  Server.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Closed == 1; }));
  EXPECT_EQ(Text(), "Connecting to '127.0.0.1'\nConnected\nlast words\n*** Server has closed ***");
  EXPECT_EQ(Terminal.Beeps, 1);
  EXPECT_EQ(Terminal.Error, 0);
}

TEST_F(TelnetTerminalOnFakeServer, ForwardsTheConnectionsNegotiationEvents) {
  std::vector<std::string> Events;
  auto Record = [&](const char* Name) {
    return [&Events, Name, this](TTelnetTerminal* Sender) {
      EXPECT_EQ(Sender, &Terminal);
      Events.push_back(Name);
    };
  };
  Terminal.OnSendLoc = Record("SendLoc");
  Terminal.OnTermType = Record("TermType");
  Terminal.OnLocalEcho = Record("LocalEcho");
  Terminal.OnEndOfRecord() = [&](TTelnetConnection* Sender) {
    EXPECT_EQ(Sender, &Terminal.Connection());
    Events.push_back("EndOfRecord");
  };
  Terminal.SetLocation("LAB");
  EXPECT_EQ(Terminal.Connection().Location, "LAB");
  // DO SEND-LOCATION, SB TERMINAL-TYPE SEND SE, WILL ECHO, EOR.
  Server.Send("\xFF\xFD\x17\xFF\xFA\x18\x01\xFF\xF0\xFF\xFB\x01\xFF\xEF");
  ASSERT_TRUE(WaitUntil([&] { return Events.size() == 4; }));
  EXPECT_EQ(Events, (std::vector<std::string>{"SendLoc", "TermType", "LocalEcho", "EndOfRecord"}));
  EXPECT_NE(Server.WaitForBytes(20).find("\xFF\xFA\x17LAB\xFF\xF0"), std::string::npos);
}

}  // namespace
