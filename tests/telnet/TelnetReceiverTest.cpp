/*
 * Connects a TTelnetConnection over loopback to the receiver fixture and checks a whole session:
 * option negotiation, login prompts, echo, typed-ahead input, a rejected password and logout. The
 * fixture joins every data callback into screen and counts local-echo negotiations, and tests wait
 * for prompts with WaitUntil up to a timeout. One test routes the connection through TelnetTap to
 * compare the raw bytes each side sent.
 */
#include "telnet/TelnetConnection.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/receiver/telnet/ReceiverTelnet.h"
#include "tests/receiver/telnet/TelnetTap.h"
#include "tests/telnet/WireBytes.h"

#include <gtest/gtest.h>

namespace {

// The real busybox telnetd with the fake receiver login behind it.
class TelnetReceiverTest : public testing::Test {
protected:
  ReceiverTelnet receiver;
  TTelnetConnection connection;
  // All received data, joined in arrival order; searching it with find still matches a prompt that
  // arrived split across reads.
  std::string screen;
  std::string sent;
  int echoNegotiations = 0;

  // The callbacks are installed here, before any test calls Connect, so no early data or echo
  // event is missed.
  void SetUp() override {
    connection.Host = QStringLiteral("127.0.0.1");
    // AnswersWhatTelnetdAsks later points this at the tap instead.
    connection.Port = QString::number(receiver.Port());
    connection.OnDataAvailable = [this](TTelnetConnection*, const char* buffer, int len) {
      screen.append(buffer, static_cast<std::size_t>(len));
    };
    connection.OnLocalEcho = [this](TTelnetConnection*) { ++echoNegotiations; };
  }

  // Waits up to five seconds by default for text to appear anywhere in screen.
  bool ScreenShows(const std::string& text, int timeoutMs = 5000) {
    return WaitUntil([&] { return screen.find(text) != std::string::npos; }, timeoutMs);
  }
};

TEST_F(TelnetReceiverTest, NegotiatesWithBusyboxAndLogsIn) {
  bool connected = false;
  connection.OnSessionConnected = [&](TTelnetConnection*, quint16 error) {
    connected = error == 0;
  };
  connection.Connect();
  ASSERT_TRUE(ScreenShows("login: "));
  EXPECT_TRUE(connected);
  // telnetd asks DO ECHO, DO NAWS, WILL ECHO, WILL SGA: with no screen size
  // given we refuse the window size, and agree that the server echoes and
  // suppresses go-ahead.
  EXPECT_EQ(echoNegotiations, 2);
  // The server offered WILL ECHO, so local echo ends up off.
  EXPECT_FALSE(connection.LocalEcho());
  // A 0xFF byte in screen would mean a command leaked into the data stream.
  EXPECT_EQ(screen.find('\xFF'), std::string::npos) << "commands never reach the data";

  connection.SendText(receiver.User() + QStringLiteral("\r"));
  ASSERT_TRUE(ScreenShows("Password: "));
  connection.SendText(receiver.Password() + QStringLiteral("\r"));
  ASSERT_TRUE(ScreenShows("root@receiver:~# "));
  EXPECT_EQ(screen.find(receiver.Password().toStdString()), std::string::npos)
      << "the password is not echoed";
  connection.SendText(QStringLiteral("opkg install enigma2-plugin-test\r"));
  ASSERT_TRUE(ScreenShows("Cannot install package enigma2-plugin-test."));
  EXPECT_TRUE(ScreenShows("opkg install enigma2-plugin-test\r\n")) << "the tty echoes commands";
  EXPECT_EQ(receiver.LogLines(),
            (QStringList{receiver.User(), receiver.Password(),
                         QStringLiteral("opkg install enigma2-plugin-test")}));
}

TEST_F(TelnetReceiverTest, AnswersWhatTelnetdAsks) {
  TelnetTap tap(receiver.Port());
  // The tap relays between connection and server and keeps the raw bytes of each direction.
  connection.Port = QString::number(tap.Port());
  connection.Connect();
  ASSERT_TRUE(ScreenShows("login: "));
  // DO ECHO, DO NAWS, WILL ECHO, WILL SUPPRESS-GO-AHEAD.
  EXPECT_EQ(tap.FromServer().substr(0, 12),
            Bytes({255, 253, 1, 255, 253, 31, 255, 251, 1, 255, 251, 3}));
  // No answer to DO ECHO, WONT NAWS (no size given), DO ECHO,
  // DO SUPPRESS-GO-AHEAD; nothing else before the user name typed next.
  connection.SendText(QStringLiteral("root\r"));
  // Waiting for the typed name at the end of FromClient ensures every earlier reply has already
  // passed through the tap.
  ASSERT_TRUE(WaitUntil([&] { return tap.FromClient().ends_with("root\r"); }));
  EXPECT_EQ(tap.FromClient(), Bytes({255, 252, 31, 255, 253, 1, 255, 253, 3}) + "root\r");
}

TEST_F(TelnetReceiverTest, TypedAheadLoginReachesTheShell) {
  // Everything is sent from the connected callback, before any prompt arrives, to check that input
  // typed ahead survives the negotiation.
  connection.OnSessionConnected = [this](TTelnetConnection* sender, quint16 error) {
    ASSERT_EQ(error, 0);
    sender->SendText(receiver.User() + QStringLiteral("\r") + receiver.Password() +
                     QStringLiteral("\r") + QStringLiteral("mkdir /media/hdd/movie\r"));
  };
  connection.Connect();
  // Waits on the login's log rather than on the screen, because the command line is the last thing
  // the receiver reads.
  ASSERT_TRUE(receiver.WaitForLogLine(QStringLiteral("mkdir /media/hdd/movie")));
  EXPECT_EQ(receiver.LogLines(), (QStringList{receiver.User(), receiver.Password(),
                                              QStringLiteral("mkdir /media/hdd/movie")}));
  EXPECT_TRUE(ScreenShows("root@receiver:~# "));
}

TEST_F(TelnetReceiverTest, WrongPasswordNeverReachesTheShell) {
  connection.Connect();
  ASSERT_TRUE(ScreenShows("login: "));
  // The user name, then "wrong" as the password, in one send.
  connection.SendText(receiver.User() + QStringLiteral("\rwrong\r"));
  ASSERT_TRUE(ScreenShows("Login incorrect\r\nreceiver login: "));
  EXPECT_EQ(screen.find("root@receiver"), std::string::npos);
  // Only the two login inputs were read; no shell command line appears.
  EXPECT_EQ(receiver.LogLines(), (QStringList{receiver.User(), QStringLiteral("wrong")}));
}

TEST_F(TelnetReceiverTest, LogoutEndsTheSession) {
  bool closed = false;
  // Set when the server ends the session after exit.
  connection.OnSessionClosed = [&](TTelnetConnection*, quint16) { closed = true; };
  connection.Connect();
  ASSERT_TRUE(ScreenShows("login: "));
  connection.SendText(receiver.User() + QStringLiteral("\r") + receiver.Password() +
                      QStringLiteral("\rexit\r"));
  EXPECT_TRUE(WaitUntil([&] { return closed; }));
  // The socket itself must also report closed, not just the callback having run.
  EXPECT_EQ(connection.Socket().State(), wsClosed);
}

}
