/*
 * Tests TTelnetConnection against a FakeTelnetServer on the loopback address: answers to option
 * negotiation, unescaping of received data, chunked and buffered sending, and the close codes
 * reported for each way a session ends. They also cover reconnecting with a fresh parser, capping
 * replies to a peer that never reads, containing exceptions thrown by handlers, and the errors
 * Connect raises before any attempt starts. Recorder replaces the connection's handlers and logs
 * every event in order. ConnectAgain uses that log to prove an earlier attempt has nothing left to
 * report.
 */
#include "telnet/TelnetConnection.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/telnet/WireBytes.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <thread>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>

namespace {

// Records the connection's events in order, with the socket state seen by the
// session events, and all data received.
struct Recorder {
  std::vector<std::string> events;
  std::string data;
  // The length of each OnDataAvailable call, used to check that each delivery stays within its
  // size bound.
  std::vector<int> runs;

  explicit Recorder(TTelnetConnection& c) {
    // The socket state is logged with the connect event. Both successful and refused attempts
    // report state 5 here.
    c.OnSessionConnected = [this](TTelnetConnection* s, quint16 error) {
      events.push_back("connected " + std::to_string(error) + " state " +
                       std::to_string(s->Socket().State()));
    };
    c.OnSessionClosed = [this](TTelnetConnection*, quint16 error) {
      events.push_back("closed " + std::to_string(error));
    };
    c.OnDataAvailable = [this](TTelnetConnection*, const char* buffer, int len) {
      data.append(buffer, static_cast<std::size_t>(len));
      runs.push_back(len);
    };
    c.OnDisplay = [this](TTelnetConnection*, const QString& text) {
      events.push_back("display " + text.toStdString());
    };
    c.OnTermType = [this](TTelnetConnection*) { events.push_back("termtype"); };
  }
  bool Has(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

// Starts a later attempt on the same connection and waits for its first
// event, which arrives after anything an earlier attempt still had to say:
// a check that an earlier attempt reports nothing more rests on it.
bool ConnectAgain(TTelnetConnection& connection, Recorder& recorder, quint16 port,
                  const std::string& firstEvent) {
  // Only events logged after this index count, so a match left over from an earlier attempt cannot
  // satisfy the wait.
  const std::size_t before = recorder.events.size();
  connection.Host = QStringLiteral("127.0.0.1");
  connection.Port = QString::number(port);
  connection.Connect();
  return WaitUntil([&] {
    return std::find(recorder.events.begin() + std::ptrdiff_t(before), recorder.events.end(), firstEvent) !=
           recorder.events.end();
  });
}

class TelnetConnectionTest : public testing::Test {
protected:
  FakeTelnetServer server;
  TTelnetConnection connection;
  Recorder recorder{connection};

  void ConnectToServer() {
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = QString::number(server.Port());
    connection.Connect();
    ASSERT_TRUE(server.WaitForClient());
    // "connected 0 state 5" is the event of a successful attempt, so the session is usable once it
    // appears.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has("connected 0 state 5"); }));
  }
};

TEST_F(TelnetConnectionTest, AnswersNegotiationAndDeliversData) {
  ConnectToServer();
  // IAC DO TERMINAL-TYPE, then IAC SB TERMINAL-TYPE SEND IAC SE, then plain text. The reply is IAC
  // WILL TERMINAL-TYPE, then IAC SB TERMINAL-TYPE IS "VT100" IAC SE, which is 3+4+5+2=14 bytes.
  server.Send(Bytes({255, 253, 24, 255, 250, 24, 1, 255, 240}) + "login: ");
  // The answer is all the server has: nothing was sent unprompted before it.
  EXPECT_EQ(server.WaitForBytes(14), Bytes({255, 251, 24, 255, 250, 24, 0}) + "VT100" +
                                         Bytes({255, 240}));
  EXPECT_TRUE(WaitUntil([&] { return recorder.data == "login: "; }));
  EXPECT_TRUE(recorder.Has("termtype"));
}

TEST_F(TelnetConnectionTest, CommandSplitAcrossReadsIsStillAnswered) {
  ConnectToServer();
  // The first read ends on a lone IAC. The parser must keep it until the WILL 1 arrives in the
  // next read, which it then answers with IAC DO 1.
  server.Send("a" + Bytes({255}));
  ASSERT_TRUE(WaitUntil([&] { return recorder.data == "a"; }));
  server.Send(Bytes({251, 1}) + "b");
  EXPECT_EQ(server.WaitForBytes(3), Bytes({255, 253, 1}));
  EXPECT_TRUE(WaitUntil([&] { return recorder.data == "ab"; }));
}

TEST_F(TelnetConnectionTest, LargeStreamArrivesWholeInBoundedRuns) {
  ConnectToServer();
  std::string sent, expected;
  for (int i = 0; i < 200000; ++i) {
    // Values from i % 251 run from 0 to 250 and never reach 255. The only IACs in the stream are
    // the doubled pairs inserted here, and each must arrive as a single 255.
    const char c = static_cast<char>(i % 251);
    sent += c;
    expected += c;
    if (i % 997 == 0) {
      sent += Bytes({255, 255});
      expected += Bytes({255});
    }
  }
  server.Send(sent);
  ASSERT_TRUE(WaitUntil([&] { return recorder.data.size() >= expected.size(); }, 10000));
  EXPECT_EQ(recorder.data, expected);
  for (int run : recorder.runs)
    ASSERT_LE(run, 2048) << "one read yields at most 2048 data bytes";
}

TEST_F(TelnetConnectionTest, SendsLowBytesUntranslatedInChunks) {
  ConnectToServer();
  QString text;
  std::string wire;
  for (int i = 0; i < 3000; ++i) {
    // CR, LF, IAC and a character above 255 go out as their low byte only.
    const char16_t unit = u"ab\r\n\xFF\x20AC"[i % 6];
    text += QChar(unit);
    wire += static_cast<char>(unit & 0xFF);
  }
  // Chunks hold at most 1460 bytes, so the 3000 bytes split as 1460+1460+80.
  const auto chunks = TTelnetConnection::EncodeChunks(text.constData(), 3000);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 1460u);
  EXPECT_EQ(chunks[1].size(), 1460u);
  EXPECT_EQ(chunks[2].size(), 80u);
  EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], wire);

  // SendText reports how many characters it took, and the server receives exactly the low bytes.
  EXPECT_EQ(connection.SendText(text), 3000);
  EXPECT_EQ(server.WaitForBytes(3000), wire);
}

TEST(TelnetSend, BacklogDrainsWhenThePeerReadsAgain) {
  FakeTelnetServer server(16 * 1024);
  server.PauseReading(true);
  TTelnetConnection connection;
  Recorder recorder(connection);
  connection.Host = QStringLiteral("127.0.0.1");
  connection.Port = QString::number(server.Port());
  connection.Connect();
  ASSERT_TRUE(WaitUntil([&] { return recorder.Has("connected 0 state 5"); }));
  QString text(8 * 1024 * 1024, QChar(u'x'));
  text[text.size() - 1] = QChar(u'!');
  // The whole 8 MiB counts as taken even though the paused peer leaves most of it waiting in the
  // socket's buffer.
  EXPECT_EQ(connection.SendText(text), text.size());
  EXPECT_GT(connection.Socket().BufferedByteCount(), 0) << "the network cannot take it all at once";
  server.PauseReading(false);
  // The final '!' shows that the buffered tail was delivered in order and to its end.
  const std::string received = server.WaitForBytes(std::size_t(text.size()), 20000);
  EXPECT_EQ(received.size(), std::size_t(text.size()));
  EXPECT_EQ(received.back(), '!');
  EXPECT_EQ(connection.Socket().BufferedByteCount(), 0);
}

TEST_F(TelnetConnectionTest, SendingWithoutSessionRaisesUnlessEmpty) {
  // Empty text returns 0 without raising, even though there is no session.
  EXPECT_EQ(connection.SendText(QString()), 0);
  try {
    connection.SendText(QStringLiteral("ls\r"));
    FAIL() << "no exception";
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Socket is not connected (#10057 in Send)"));
  }
  EXPECT_EQ(connection.Socket().BufferedByteCount(), 0) << "refused text must not pile up";
  // The connection never opened, so the refused send fires no close either.
  EXPECT_TRUE(recorder.events.empty()) << "a socket that was closed reports nothing";
}

TEST_F(TelnetConnectionTest, SendingBeforeConnectedRaisesAndClosesWithTheCode) {
  connection.Host = QStringLiteral("127.0.0.1");
  connection.Port = QString::number(server.Port());
  connection.Connect();
  // The send happens while the attempt is still in progress, before any connect event.
  ASSERT_EQ(connection.Socket().State(), wsConnecting);
  EXPECT_THROW(connection.SendText(QStringLiteral("root\r")), ESocketException);
  // The refused send ends the attempt at once, reporting 10057 as the close code.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"closed 10057"}));
  EXPECT_EQ(connection.Socket().State(), wsClosed);
  ASSERT_TRUE(ConnectAgain(connection, recorder, server.Port(), "connected 0 state 5"));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"closed 10057", "connected 0 state 5"}))
      << "the abandoned attempt reports nothing more";
}

TEST_F(TelnetConnectionTest, DisconnectReportsOnceBeforeReturning) {
  ConnectToServer();
  // Disconnect reports "closed 0" before it returns. The second Disconnect adds no event, as the
  // later comparison of the whole log shows.
  connection.Disconnect();
  EXPECT_EQ(recorder.events.back(), "closed 0");
  connection.Disconnect();
  EXPECT_EQ(connection.Socket().State(), wsClosed);
  EXPECT_TRUE(WaitUntil([&] { return !server.ClientOpen(); }));
  ASSERT_TRUE(ConnectAgain(connection, recorder, server.Port(), "connected 0 state 5"));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"connected 0 state 5", "closed 0", "connected 0 state 5"}));
}

TEST_F(TelnetConnectionTest, ServerCloseShowsTextThenCloses) {
  ConnectToServer();
  server.Send("bye");
  ASSERT_TRUE(WaitUntil([&] { return recorder.data == "bye"; }));
  server.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return recorder.Has("closed 0"); }));
  // The display text comes before the close event, and the data already received is untouched.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                 "connected 0 state 5",
                                 "display \r\n**** Remote has closed ****\r\n", "closed 0"}));
  EXPECT_EQ(connection.Socket().State(), wsClosed);
}

TEST_F(TelnetConnectionTest, ServerResetClosesWithItsCode) {
  ConnectToServer();
  // A reset from the server, unlike a plain close, is reported with 10054, and only one close
  // event is logged.
  server.CloseClient(true);
  ASSERT_TRUE(WaitUntil([&] { return recorder.Has("closed 10054"); }));
  EXPECT_EQ(connection.Socket().State(), wsClosed);
  EXPECT_EQ(std::count_if(recorder.events.begin(), recorder.events.end(),
                          [](const std::string& e) { return e.rfind("closed", 0) == 0; }),
            1);
}

TEST_F(TelnetConnectionTest, ReconnectEndsTheOldSessionFirst) {
  ConnectToServer();
  // Connect on a live session ends it synchronously before starting the new attempt.
  connection.Connect();
  EXPECT_EQ(recorder.events.back(), "closed 0") << "reported before Connect returns";
  ASSERT_TRUE(WaitUntil([&] { return recorder.events.back() == "connected 0 state 5"; }));
  EXPECT_TRUE(WaitUntil([&] { return server.Connections() == 2; }));
  // The new session answers IAC DO 31 with IAC WONT 31, showing its negotiation works after the
  // reconnect.
  server.Send(Bytes({255, 253, 31}));
  EXPECT_EQ(server.WaitForBytes(3), Bytes({255, 252, 31}));
}

// A server that died halfway through a command leaves nothing behind: the
// next server's terminal-type question gets its plain answer.
TEST_F(TelnetConnectionTest, ReconnectStartsWithACleanParser) {
  // The two leftovers are a lone IAC and an unfinished terminal-type subnegotiation, each cut off
  // by the server's close.
  for (const std::string& leftover : {Bytes({255}), Bytes({255, 250, 24, 1})}) {
    connection.Disconnect();
    recorder.events.clear();
    recorder.data.clear();
    const int connections = server.Connections();
    ConnectToServer();
    // The server's connection count confirms that this is a new client and not the old one.
    ASSERT_TRUE(WaitUntil([&] { return server.Connections() == connections + 1; }));
    server.Send("a" + leftover);
    ASSERT_TRUE(WaitUntil([&] { return recorder.data == "a"; }));
    server.CloseClient();
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has("closed 0"); }));
    recorder.events.clear();
    recorder.data.clear();
    ConnectToServer();
    ASSERT_TRUE(WaitUntil([&] { return server.Connections() == connections + 2; }));
    server.Send(Bytes({255, 253, 24}) + "login: ");
    EXPECT_TRUE(WaitUntil([&] { return recorder.data == "login: "; })) << recorder.data;
    // The reply to DO TERMINAL-TYPE proves the leftover bytes were not joined onto the new
    // session's stream.
    EXPECT_EQ(server.WaitForBytes(3), Bytes({255, 251, 24}));
  }
}

// A peer that floods negotiation requests and never reads: the answers stop
// piling up at the queue's limit, the session ends with "no buffer space",
// and the closed socket holds nothing.
TEST(TelnetSend, FloodOfRequestsToAPeerThatNeverReadsIsCapped) {
  FakeTelnetServer server(16 * 1024);
  server.PauseReading(true);
  TTelnetConnection connection;
  // Queued replies may reach at most 1 MiB before the socket gives up.
  connection.Socket().MaxQueuedBytes = 1024 * 1024;
  std::vector<int> closes;
  qsizetype mostQueued = 0;
  connection.OnSessionClosed = [&](TTelnetConnection*, quint16 error) { closes.push_back(error); };
  connection.OnDataAvailable = [&](TTelnetConnection* sender, const char*, int) {
    mostQueued = std::max(mostQueued, sender->Socket().BufferedByteCount());
  };
  connection.Host = QStringLiteral("127.0.0.1");
  connection.Port = QString::number(server.Port());
  connection.Connect();
  ASSERT_TRUE(server.WaitForClient());
  std::string flood;
  // Each 6-byte subnegotiation asks for the terminal type again, and the connection answers every
  // one. Over a million of them give far more replies than the 1 MiB limit.
  for (int i = 0; i < 1024 * 1024; ++i) flood += Bytes({255, 250, 24, 1, 255, 240});
  // The flood is sent from another thread so the test thread can keep waiting while it runs.
  std::thread sender([&] { server.Send(flood); });
  EXPECT_TRUE(WaitUntil([&] { return !closes.empty(); }, 20000));
  server.CloseClient();
  // The sending thread is joined only after the client is closed.
  sender.join();
  // One close, with the "no buffer space" code, and nothing after it.
  EXPECT_EQ(closes, std::vector<int>{10055});
  // The largest backlog seen during data delivery never passed the limit.
  EXPECT_LE(mostQueued, connection.Socket().MaxQueuedBytes);
  EXPECT_EQ(connection.Socket().BufferedByteCount(), 0);
  EXPECT_EQ(connection.Socket().State(), wsClosed);
}

// A flood of output is handed out in shares between which the event loop
// runs, so the window repaints and keys get through.
TEST_F(TelnetConnectionTest, FloodLeavesTheEventLoopBreathing) {
  ConnectToServer();
  // sinceTick is reset by each timer tick, so mostBetweenTicks is the most data delivered within
  // one turn of the event loop.
  std::size_t sinceTick = 0, mostBetweenTicks = 0, total = 0;
  connection.OnDataAvailable = [&](TTelnetConnection*, const char*, int len) {
    sinceTick += std::size_t(len);
    total += std::size_t(len);
    mostBetweenTicks = std::max(mostBetweenTicks, sinceTick);
  };
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { sinceTick = 0; });
  // A zero-interval QTimer fires once pending events are processed, so it ticks on every turn of
  // the loop.
  tick.start(0);
  const std::string flood(16 * 1024 * 1024, 'x');
  std::thread sender([&] { server.Send(flood); });
  EXPECT_TRUE(WaitUntil([&] { return total == flood.size(); }, 30000));
  sender.join();
  EXPECT_LT(mostBetweenTicks, 512u * 1024) << "bytes handed out without a turn of the event loop";
}

// An exception escaping a handler must not unwind into the event loop: the
// session ends, the program goes on.
TEST(TelnetHandlers, ExceptionEscapingAHandlerEndsOnlyThatSession) {
  // Each pass makes a different handler throw: the connect event, data delivery, or the close
  // event.
  for (const std::string which : {"connected", "data", "closed"}) {
    FakeTelnetServer server;
    TTelnetConnection connection;
    Recorder recorder(connection);
    int throws = 0;
    const auto fail = [&] {
      ++throws;
      throw std::runtime_error("handler failed");
    };
    if (which == "connected")
      connection.OnSessionConnected = [&](TTelnetConnection*, quint16) { fail(); };
    else if (which == "data")
      connection.OnDataAvailable = [&](TTelnetConnection*, const char*, int) { fail(); };
    else
      connection.OnSessionClosed = [&](TTelnetConnection*, quint16) { fail(); };
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = QString::number(server.Port());
    connection.Connect();
    ASSERT_TRUE(server.WaitForClient()) << which;
    if (which == "data")
      server.Send("boom");
    if (which == "closed")
      server.CloseClient();
    EXPECT_TRUE(WaitUntil([&] { return throws > 0 && connection.Socket().State() == wsClosed; }))
        << which;
    EXPECT_TRUE(WaitUntil([&] { return !server.ClientOpen(); })) << which;
    // Counted before the later Recorder takes over the handlers, so only the failed session's
    // closes are counted.
    const std::size_t closes = std::count(recorder.events.begin(), recorder.events.end(), "closed 0");
    // Handlers that do not throw from here on; the later session's first
    // event comes after anything the failed one still had to report.
    Recorder later(connection);
    ASSERT_TRUE(ConnectAgain(connection, later, server.Port(), "connected 0 state 5")) << which;
    EXPECT_EQ(later.events, std::vector<std::string>{"connected 0 state 5"}) << which;
    EXPECT_EQ(throws, 1) << which;
    // The failed session may end with one "closed 0" or with none, but never with more than one.
    EXPECT_LE(closes, 1u) << which;
  }
}

TEST(TelnetConnect, RefusedAttemptPassesThroughConnectedThenCloses) {
  TTelnetConnection connection;
  Recorder recorder(connection);
  connection.Host = QStringLiteral("127.0.0.1");
  // The port is taken as one with no listener, so the attempt is refused with 10061.
  connection.Port = QString::number(FreeLoopbackPort());
  connection.Connect();
  EXPECT_EQ(connection.Socket().State(), wsConnecting);
  ASSERT_TRUE(WaitUntil([&] { return recorder.events.size() == 2; }));
  EXPECT_EQ(connection.Socket().State(), wsClosed);
  ASSERT_TRUE(ConnectAgain(connection, recorder, FreeLoopbackPort(), "closed 0"));
  // A refused attempt still fires the connect event, carrying the error, and then closes with 0. A
  // second attempt repeats the same pair.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"connected 10061 state 5", "closed 0",
                                                       "connected 10061 state 5", "closed 0"}));
}

TEST(TelnetConnect, TextSentWhileAFailedAttemptIsReportedClosesWithTheWriteError) {
  TTelnetConnection connection;
  Recorder recorder(connection);
  int taken = -1;
  connection.OnSessionConnected = [&](TTelnetConnection* sender, quint16 error) {
    recorder.events.push_back("connected " + std::to_string(error));
    // Sending inside a refused attempt's connect handler still takes the 5 characters. The close
    // that follows carries 10057 in place of 0.
    taken = sender->SendText(QStringLiteral("root\r"));
  };
  connection.Host = QStringLiteral("127.0.0.1");
  connection.Port = QString::number(FreeLoopbackPort());
  connection.Connect();
  ASSERT_TRUE(WaitUntil([&] { return recorder.events.size() == 2; }));
  EXPECT_EQ(taken, 5);
  // After that close, sending again raises.
  EXPECT_THROW(connection.SendText(QStringLiteral("x")), ESocketException);
  ASSERT_TRUE(ConnectAgain(connection, recorder, FreeLoopbackPort(), "closed 10057"));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"connected 10061", "closed 10057", "connected 10061", "closed 10057"}));
}

TEST(TelnetConnect, ErrorsBeforeTheAttemptRaiseAndFireNothing) {
  struct Case {
    const char* host;
    const char* port;
    const char* message;
    // A resolver that times out says "try again" instead of "no such name".
    const char* alsoAccepted = nullptr;
  };
  const Case cases[] = {
      {"127.0.0.1", "", "Connect: No Port Specified"},
      {"", "23", "Connect: No IP Address Specified"},
      {"  ", "23", "Connect: No IP Address Specified"},
      {"127.0.0.1", "no-such-service", "connect: Winsock Resolve Port: Cannot convert port "
                                       "'no-such-service' - No Data (#11004)"},
      {"127.0.0.1", "70000", "connect: Winsock Resolve Port: Invalid Port."},
      {"192.168.1.256", "23", "connect: Winsock Resolve Host: '192.168.1.256' Invalid IP address."},
      {"10.0.1", "23", "connect: Winsock Resolve Host: '10.0.1' Invalid IP address."},
      {"no-such-host.invalid", "23",
       "connect: Winsock Resolve Host: Cannot convert host address 'no-such-host.invalid' - "
       "Host not found (#11001)",
       "connect: Winsock Resolve Host: Cannot convert host address 'no-such-host.invalid' - "
       "Non-authoritative host not found (#11002)"},
  };
  for (const Case& c : cases) {
    TTelnetConnection connection;
    Recorder recorder(connection);
    connection.Host = QString::fromLatin1(c.host);
    connection.Port = QString::fromLatin1(c.port);
    try {
      connection.Connect();
      ADD_FAILURE() << c.host << ":" << c.port << " raised nothing";
    } catch (const ESocketException& e) {
      const std::string message = e.Message().toStdString();
      // A message that matches the alternative form is accepted. Any other message is compared
      // with the expected one.
      if (!c.alsoAccepted || message != c.alsoAccepted) EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(connection.Socket().State(), wsClosed);
    ASSERT_TRUE(ConnectAgain(connection, recorder, FreeLoopbackPort(), "closed 0"));
    // The Connect calls that raised fired nothing, so the only events are the later refused
    // attempt's pair.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"connected 10061 state 5", "closed 0"}))
        << c.message << ": the raised attempt fired nothing";
  }
}

TEST(TelnetConnect, PortIsNumberOrServiceName) {
  // A service name is looked up for the given protocol, and a number in range is taken as it is.
  EXPECT_EQ(TAsyncSocket::ResolvePort(QStringLiteral("telnet"), QStringLiteral("tcp")), 23);
  EXPECT_EQ(TAsyncSocket::ResolvePort(QStringLiteral("2323"), QStringLiteral("tcp")), 2323);
  EXPECT_EQ(TAsyncSocket::ResolvePort(QStringLiteral("65535"), QStringLiteral("tcp")), 65535);
  EXPECT_EQ(TAsyncSocket::ResolveHost(QStringLiteral("255.255.255.255")), INADDR_BROADCAST);
  // Results are in network byte order: loopback goes through htonl, while the broadcast address
  // reads the same either way.
  EXPECT_EQ(TAsyncSocket::ResolveHost(QStringLiteral("localhost")), htonl(INADDR_LOOPBACK));
}

TEST(SocketErrorText, BothMessageForms) {
  EXPECT_EQ(SocketError::TextWithCode(10061), QStringLiteral("Connection refused (#10061)"));
  EXPECT_EQ(SocketError::TextWithCode(0), QStringLiteral("No Error (#0)"));
  EXPECT_EQ(SocketError::Message(10057, QStringLiteral("Send")),
            QStringLiteral("Socket is not connected (#10057 in Send)"));
  EXPECT_EQ(SocketError::Text(10090), QStringLiteral("Not a WinSock error"));
  // Errno values are mapped to the Winsock-style codes used in every message above.
  EXPECT_EQ(SocketError::FromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(SocketError::FromErrno(EAGAIN), 10035);
}

}
