/*
 * Drives TFtpSession against a scripted fake server and, in the last group, against no server at
 * all. StartDialog sends the given greeting and answers commands by the given rules. The fixture's
 * server records each command line the session sent, so tests compare that log, the session's
 * stored replies and its raised exceptions. The tests cover login steps and their failures, FEAT
 * handling, single commands, name encoding, transfer type bookkeeping, timeouts, closed
 * connections and connect errors.
 */
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/ftp/Raised.h"
#include "ftp/FtpSession.h"
#include "tests/ftp/FakeServerSession.h"
#include "tests/receiver/ftp/ReceiverFtp.h"

namespace {

// This is the full log of a login where every command is accepted. TYPE is sent on both sides of
// SYST, and both carry the session's chosen type, as the binary test further down shows.
const QStringList kPlainLogin = {"USER root", "PASS secret", "FEAT", "TYPE A", "SYST", "TYPE A"};

TEST_F(FakeServerSession, LoginWithPasswordSendsTheFullSequence) {
  StartDialog("220 Ready\r\n", {});
  bool connectedBeforeGreeting = false;
  // OnConnected fires before the greeting is read, so the greeting reply is still empty inside the
  // handler.
  session.OnConnected = [&](TFtpSession* sender) {
    connectedBeforeGreeting = sender == &session && sender->GreetingReply().Code().isEmpty();
  };
  session.Connect();
  EXPECT_TRUE(connectedBeforeGreeting);
  EXPECT_TRUE(session.Connected());
  EXPECT_EQ(server->Commands(), kPlainLogin);
  EXPECT_EQ(session.GreetingReply().Text, QStringList{"Ready"});
  EXPECT_EQ(session.LoginReply().RenderedReplyText(), "230 Logged in.\r\n");
  EXPECT_EQ(session.SystemDesc(), "UNIX Type: L8");
  // Without an announced UTF8 feature, the default encoding is Bit8.
  EXPECT_EQ(session.DefaultEncoding(), TTextEncoding::Bit8);
}

// A 230 to USER ends authentication: no PASS is sent, and the USER reply becomes the login reply.
TEST_F(FakeServerSession, UserAnsweredWith230SendsNoPassword) {
  StartDialog("220 Ready\r\n", {Answer("USER", "230 No password needed.\r\n")});
  session.Connect();
  EXPECT_EQ(server->Commands().mid(0, 2), (QStringList{"USER root", "FEAT"}));
  EXPECT_EQ(session.LoginReply().Text, QStringList{"No password needed."});
}

// LoginReply is kept apart from LastReply, so later commands such as NOOP do not overwrite it.
TEST_F(FakeServerSession, LoginReplyKeepsAllItsLinesAfterLaterCommands) {
  StartDialog("220 Ready\r\n",
              {Answer("PASS", "230-Welcome\r\n230-to the receiver\r\n230 Logged in.\r\n")});
  session.Connect();
  session.Noop();
  EXPECT_EQ(session.LastReply().Code(), "200");
  EXPECT_EQ(session.LoginReply().RenderedReply(),
            (QStringList{"230-Welcome", "230-to the receiver", "230 Logged in."}));
  EXPECT_TRUE(session.LoginReply().RenderedReplyText().startsWith("230-"));
}

// On a refused password the session sends QUIT and then raises. The exception carries the code and
// the reply text with a CRLF ending.
TEST_F(FakeServerSession, RejectedPasswordRaisesAfterQuit) {
  StartDialog("220 Ready\r\n", {Answer("PASS", "530 Login incorrect.\r\n")});
  const auto e = Raised<ENetReplyRFCError>([&] { session.Connect(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorCode(), 530);
  EXPECT_EQ(e->Message(), "Login incorrect.\r\n");
  EXPECT_EQ(server->CommandsEndingWith("QUIT"), (QStringList{"USER root", "PASS secret", "QUIT"}));
  EXPECT_FALSE(session.Connected());
}

// A 332 to PASS asks for an account. The session answers with ACCT, using the Account property or,
// in the event case, what OnNeedAccount supplies. With neither, it quits and raises.
TEST_F(FakeServerSession, AccountIsSentWhenAsked) {
  struct Case {
    const char* name;
    QString account;
    QString fromEvent;
    bool raises;
  };
  for (const Case& c : {Case{"property", "acct1", "", false}, Case{"event", "", "acct2", false},
                        Case{"none", "", "", true}}) {
    SCOPED_TRACE(c.name);
    StartDialog("220 Ready\r\n", {Answer("PASS", "332 Need account.\r\n"),
                                  Answer("ACCT", "230 Account ok.\r\n")});
    session.Account = c.account;
    session.OnNeedAccount = [&](TFtpSession*, QString& account) { account = c.fromEvent; };
    if (c.raises) {
      EXPECT_THROW(session.Connect(), ENetReplyRFCError);
      EXPECT_EQ(server->CommandsEndingWith("QUIT").last(), "QUIT");
    } else {
      session.Connect();
      EXPECT_EQ(server->Commands()[2], "ACCT " + c.account + c.fromEvent);
      EXPECT_EQ(session.LoginReply().Code(), "230");
      session.Disconnect();
    }
  }
}

TEST_F(FakeServerSession, OneTimePasswordForEachAlgorithm) {
  struct Case {
    const char* challenge;
    const char* passPhrase;
    const char* response;
  };
  for (const Case& c :
       {Case{"331 Response to otp-md4 99 TeSt required.\r\n", "This is a test.",
             "PASS NOTE OUT IBIS SINK NAVE MODE"},
        Case{"331 Response to otp-md5 99 AValidSeed required.\r\n", "A_Valid_Pass_Phrase",
             "PASS FOWL KID MASH DEAD DUAL OAF"},
        Case{"331-One time password\r\n331 otp-sha1 0 TeSt\r\n", "This is a test.",
             "PASS MILT VARY MAST OK SEES WENT"}}) {
    SCOPED_TRACE(c.challenge);
    StartDialog("220 Ready\r\n", {Answer("USER", c.challenge)});
    session.Password = c.passPhrase;
    session.Connect();
    EXPECT_EQ(server->Commands()[1], c.response);
    session.Disconnect();
  }
}

// An unsupported hash in the challenge raises after QUIT, and no PASS is sent.
TEST_F(FakeServerSession, UnknownOtpMethodRaises) {
  StartDialog("220 Ready\r\n", {Answer("USER", "331 Response to otp-sha512 9 seed\r\n")});
  const auto e = Raised<ENetOTPUnknownMethod>([&] { session.Connect(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Unknown OTP method");
  EXPECT_EQ(server->CommandsEndingWith("QUIT"), (QStringList{"USER root", "QUIT"}));
}

// A 120 greeting goes to OnBannerWarning as rendered text, and the session then waits for the 220
// that follows.
TEST_F(FakeServerSession, GreetingWith120ThenThe220) {
  StartDialog("120 Wait a moment\r\n220 Now ready\r\n", {});
  QString warning;
  session.OnBannerWarning = [&](TFtpSession*, const QString& text) { warning = text; };
  session.Connect();
  EXPECT_EQ(warning, "120 Wait a moment\r\n");
  EXPECT_EQ(session.GreetingReply().Code(), "220");
  EXPECT_EQ(server->Commands().first(), "USER root");
}

// A 421 greeting raises at once, and no command is sent, not even QUIT.
TEST_F(FakeServerSession, Greeting421RaisesWithoutQuit) {
  StartDialog("421 Too many users\r\n", {});
  const auto e = Raised<ENetReplyRFCError>([&] { session.Connect(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorCode(), 421);
  EXPECT_EQ(e->Message(), "Too many users\r\n");
  EXPECT_FALSE(session.Connected());
  EXPECT_TRUE(server->Commands().isEmpty());
}

// A UTF8 feature, in any letter case, makes the session try OPTS UTF8 ON and then OPTS UTF-8 NLST.
// It uses UTF-8 if either is accepted and Bit8 if both are refused. An MLST feature enables
// machine listings, and a refused FEAT leaves both features off.
TEST_F(FakeServerSession, FeatDecidesOptsAndListingStyle) {
  struct Case {
    const char* name;
    FakeFtpRules rules;
    QStringList afterFeat;
    bool mls;
    TTextEncoding encoding;
  };
  const std::vector<Case> cases = {
      {"Utf8Accepted",
       {Answer("FEAT", "211-Features:\r\n UTF8\r\n SIZE\r\n211 End\r\n"),
        Answer("OPTS UTF8 ON", "200 Always in UTF8 mode.\r\n")},
       {"OPTS UTF8 ON", "TYPE A"},
       false,
       TTextEncoding::Utf8},
      {"Utf8SecondTry",
       {Answer("FEAT", "211-Features:\r\n utf8\r\n211 End\r\n"),
        Answer("OPTS UTF8 ON", "501 No.\r\n"), Answer("OPTS UTF-8 NLST", "200 Ok.\r\n")},
       {"OPTS UTF8 ON", "OPTS UTF-8 NLST", "TYPE A"},
       false,
       TTextEncoding::Utf8},
      {"Utf8Refused",
       {Answer("FEAT", "211-Features:\r\n UTF8\r\n211 End\r\n"), Answer("OPTS", "501 No.\r\n")},
       {"OPTS UTF8 ON", "OPTS UTF-8 NLST", "TYPE A"},
       false,
       TTextEncoding::Bit8},
      {"Mlsd",
       {Answer("FEAT", "211-Features:\r\n MLST type*;size*;\r\n211 End\r\n")},
       {"TYPE A"},
       true,
       TTextEncoding::Bit8},
      {"FeatRefused", {Answer("FEAT", "500 Unknown command.\r\n")}, {"TYPE A"}, false,
       TTextEncoding::Bit8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartDialog("220 Ready\r\n", c.rules);
    session.Connect();
    const QStringList commands = server->Commands();
    // Only the commands right after FEAT are compared, so the rest of the login need not be listed
    // for each case.
    const qsizetype feat = commands.indexOf("FEAT");
    EXPECT_EQ(commands.mid(feat + 1, c.afterFeat.size()), c.afterFeat);
    EXPECT_EQ(session.CanUseMLS(), c.mls);
    EXPECT_EQ(session.DefaultEncoding(), c.encoding);
    session.Disconnect();
  }
}

// LANG values are split on semicolons, with blanks trimmed and empty items dropped. A refused SYST
// leaves the system description as Unknown.
TEST_F(FakeServerSession, FeatLinesLanguagesAndUnknownSystem) {
  StartDialog("220 Ready\r\n",
              {Answer("FEAT", "211-Features:\r\n LANG EN*;FR ; ;DE\r\n MDTM\r\n211 End\r\n"),
               Answer("SYST", "500 SYST not understood\r\n")});
  session.Connect();
  EXPECT_EQ(session.ServerFeatures(), (QStringList{"LANG EN*;FR ; ;DE", "MDTM"}));
  EXPECT_EQ(session.Languages(), (QStringList{"EN*", "FR", "DE"}));
  EXPECT_EQ(session.SystemDesc(), "Unknown");
}

// SITE ZONE is sent when the greeting names one particular server or when FEAT lists ZONE under
// SITE. Its answer 210 UTC-300 gives an offset of 300 minutes. Without the probe, no offset is
// available.
TEST_F(FakeServerSession, SiteZoneProbeOnServersThatAnswerIt) {
  struct Case {
    QByteArray greeting;
    QByteArray feat;
    bool probed;
    int offsetMinutes;
  };
  const QByteArray plainFeat = "211-Features:\r\n211 End\r\n";
  for (const Case& c : {Case{"220 Serv-U FTP Server v6.0\r\n", plainFeat, true, 300},
                        Case{"220 Ready\r\n", "211-Features:\r\n SITE PSWD;ZONE\r\n211 End\r\n",
                             true, 300},
                        Case{"220 Ready\r\n", plainFeat, false, 0}}) {
    SCOPED_TRACE(c.greeting.constData());
    StartDialog(c.greeting, {Answer("FEAT", c.feat), Answer("SITE ZONE", "210 UTC-300\r\n")});
    session.Connect();
    EXPECT_EQ(server->Commands().contains("SITE ZONE"), c.probed);
    EXPECT_EQ(session.TZInfo().GMTOffsetAvailable, c.probed);
    EXPECT_EQ(session.TZInfo().GMTOffset.count(), c.offsetMinutes);
    session.Disconnect();
  }
}

// A CWD answered with 200 instead of 250, and an MKD answered with 257 and free text, are both
// accepted. A SIZE refused with 550 gives -1, while the refused CWD and DELE raise. An empty
// ChangeDir still sends CWD with a trailing space.
TEST_F(FakeServerSession, SingleCommandOperations) {
  StartDialog("220 Ready\r\n",
              {Answer("CWD /missing", "550 Failed to change directory.\r\n"),
               Answer("CWD /ok200", "200 Fine.\r\n"), Answer("MKD", "257 Created, whatever.\r\n"),
               Answer("DELE /gone", "550 Delete operation failed.\r\n"),
               Answer("DELE", "250 Deleted.\r\n"), Answer("SIZE /dir", "550 Not a plain file.\r\n"),
               Answer("SIZE", "213 1234\r\n")});
  session.Connect();
  session.ChangeDir("/");
  session.ChangeDir("/ok200");
  const auto e = Raised<ENetReplyRFCError>([&] { session.ChangeDir("/missing"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorCode(), 550);
  EXPECT_EQ(e->Message(), "Failed to change directory.\r\n");
  EXPECT_EQ(session.LastReply().Code(), "550");
  session.MakeDir("/media/hdd/movie");
  session.Delete("/media/hdd/movie/a b.ts");
  EXPECT_THROW(session.Delete("/gone"), ENetReplyRFCError);
  EXPECT_EQ(session.Size("/dir"), -1);
  EXPECT_EQ(session.Size("/file"), 1234);
  EXPECT_EQ(session.Noop(), 200);
  session.ChangeDir("");
  EXPECT_EQ(CommandsAfterLogin(),
            (QStringList{"CWD /", "CWD /ok200", "CWD /missing", "MKD /media/hdd/movie",
                         "DELE /media/hdd/movie/a b.ts", "DELE /gone", "SIZE /dir", "SIZE /file",
                         "NOOP", "CWD "}));
}

// Without announced UTF-8 a name goes out as UTF-8 (what receivers write),
// unless the last listing showed it in code page 1252: then as those bytes.
TEST_F(FakeServerSession, NamesGoOutAsTheServerListsThem) {
  const QString name = QStringLiteral("/Caf\u00e9 \u20ac");
  const QByteArray noFeatures = "211-Features:\r\n211 End\r\n";
  struct Case {
    const char* name;
    QByteArray feat;
    QByteArray listing;
    QByteArray wire;
  };
  // The name goes out in UTF-8 unless the last names-only listing held it in code page 1252, in
  // which case the listed bytes are sent. In every case the 550 text, sent in UTF-8, comes back as
  // the proper name.
  for (const Case& c : {Case{"NotListed", noFeatures, "", "CWD /Caf\xc3\xa9 \xe2\x82\xac"},
                        Case{"ListedInUtf8", noFeatures, "Caf\xc3\xa9 \xe2\x82\xac\r\n",
                             "CWD /Caf\xc3\xa9 \xe2\x82\xac"},
                        Case{"ListedInCodePage1252", noFeatures, "Caf\xe9 \x80\r\n", "CWD /Caf\xe9 \x80"},
                        Case{"Utf8Announced", "211-Features:\r\n UTF8\r\n211 End\r\n", "",
                             "CWD /Caf\xc3\xa9 \xe2\x82\xac"}}) {
    SCOPED_TRACE(c.name);
    session.Passive = true;
    StartDialog("220 Ready\r\n", {Answer("FEAT", c.feat), Answer("OPTS", "200 Ok.\r\n"),
                                    ServePassive(), ServeData("NLST", c.listing),
                                    Answer("CWD", "550 /Caf\xc3\xa9 missing.\r\n")});
    session.Connect();
    session.List(nullptr, {}, false);
    const auto e = Raised<ENetReplyRFCError>([&] { session.ChangeDir(name); });
    EXPECT_EQ(server->Commands().last().toLatin1(), c.wire);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), QStringLiteral("/Caf\u00e9 missing.\r\n"));
    session.Disconnect();
  }
}

// A path with CR or LF raises before anything is written, so no extra command line reaches the
// server. Only the later NOOP appears after login.
TEST_F(FakeServerSession, LineBreakInACommandIsRefusedBeforeWriting) {
  StartDialog("220 Ready\r\n", {});
  session.Connect();
  for (const QString& path : {QStringLiteral("/tmp\r\nDELE /etc/passwd"),
                              QStringLiteral("/tmp\nDELE x"), QStringLiteral("/tmp\r")}) {
    EXPECT_THROW(session.ChangeDir(path), ENetCommandLineBreak);
    EXPECT_THROW(session.Size(path), ENetException);
  }
  EXPECT_EQ(session.Noop(), 200) << "the session stays usable";
  EXPECT_EQ(CommandsAfterLogin(), QStringList{"NOOP"});
}

// SetTransferType before Connect only records the type, and the login then sends it. Once
// connected, SetTransferType sends TYPE at once.
TEST_F(FakeServerSession, SettingTheTransferTypeWhenConnectedSendsIt) {
  StartDialog("220 Ready\r\n", {});
  session.SetTransferType(ftBinary);
  session.Connect();
  EXPECT_EQ(server->Commands().mid(3, 3), (QStringList{"TYPE I", "SYST", "TYPE I"}));
  session.SetTransferType(ftASCII);
  EXPECT_EQ(CommandsAfterLogin(), QStringList{"TYPE A"});
}

// A refused TYPE leaves the server in the type it had. A session that took
// the new type for granted would judge downloads by the wrong size rule and
// never send the type again.
TEST_F(FakeServerSession, RefusedTransferTypeKeepsTheTypeTheServerHas) {
  // List first switches to TYPE A. The refusal raises and the session keeps ftBinary, as it also
  // does when SetTransferType itself is refused.
  StartDialog("220 Ready\r\n", {Answer("TYPE A", "504 Type A refused.\r\n")});
  session.SetTransferType(ftBinary);
  session.Connect();
  EXPECT_THROW(session.List(), ENetReplyRFCError);
  EXPECT_EQ(session.TransferType(), ftBinary) << "after the listing's own switch was refused";
  EXPECT_THROW(session.SetTransferType(ftASCII), ENetReplyRFCError);
  EXPECT_EQ(session.TransferType(), ftBinary);
  EXPECT_EQ(session.Noop(), 200) << "the session stays usable";
}

// The server reads commands but never answers, not even with a greeting. Connect therefore waits
// the 300 ms ReadTimeout before raising, and the bounds leave room for scheduling.
TEST_F(FakeServerSession, SilentServerRaisesReadTimeout) {
  Start([](FakeFtpConnection& connection) {
    while (connection.ReadCommand()) {
    }
  });
  session.ReadTimeout = 300;
  QElapsedTimer timer;
  timer.start();
  const auto e = Raised<ENetReadTimeout>([&] { session.Connect(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Read timed out.");
  EXPECT_GE(timer.elapsed(), 250);
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_FALSE(session.Connected());
}

// The greeting stops inside a continuation line and the connection closes. The partial reply
// raises the graceful-close exception instead of being returned.
TEST_F(FakeServerSession, ServerClosingMidReply) {
  Start([](FakeFtpConnection& connection) {
    connection.Send("220-Welcome\r\n220-more to co");
    connection.Close();
  });
  const auto e = Raised<ENetConnClosedGracefully>([&] { session.Connect(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Connection Closed Gracefully.");
  EXPECT_FALSE(session.Connected());
}

// After the server closes on NOOP, a second Noop still raises a closed or reset error rather than
// Not Connected. Disconnect afterwards does not throw.
TEST_F(FakeServerSession, NoopAfterTheServerClosed) {
  StartDialog("220 Ready\r\n",
              {{"NOOP", [](FakeFtpConnection& c, const QByteArray&) { c.Close(); }}});
  session.Connect();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Whether the closure shows as an orderly end or as a reset is up to timing.
    const auto e = Raised<ENetException>([&] { session.Noop(); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->Message() == "Connection Closed Gracefully." ||
                e->Message() == "Socket Error # 10054\r\nConnection reset by peer.")
        << e->Message().toStdString();
    EXPECT_FALSE(session.Connected());
  }
  EXPECT_NO_THROW(session.Disconnect());
}

// Disconnect sends QUIT and keeps its 221 reply as LastReply. It reports Disconnecting and then
// Disconnected, and fires OnDisconnected once. A second Disconnect changes nothing.
TEST_F(FakeServerSession, DisconnectSendsQuitAndNotifies) {
  StartDialog("220 Ready\r\n", {});
  session.Connect();
  QList<TNetStatus> statuses;
  int disconnected = 0;
  session.OnStatus = [&](TFtpSession*, TNetStatus status, const QString&) { statuses << status; };
  session.OnDisconnected = [&](TFtpSession*) { ++disconnected; };
  session.Disconnect();
  EXPECT_EQ(server->CommandsEndingWith("QUIT").last(), "QUIT");
  EXPECT_EQ(session.LastReply().Code(), "221");
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(statuses, (QList<TNetStatus>{hsDisconnecting, hsDisconnected}));
  EXPECT_FALSE(session.Connected());
  session.Disconnect();
  EXPECT_EQ(disconnected, 1);
}

// Commands before Connect raise ENetNotConnected. Connect checks for a host first and then for a
// nonzero port.
TEST(SessionWithoutServer, DisconnectAndCommandsBeforeConnect) {
  TFtpSession session;
  EXPECT_NO_THROW(session.Disconnect());
  EXPECT_FALSE(session.Connected());
  const auto e = Raised<ENetNotConnected>([&] { session.Noop(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Not Connected");
  EXPECT_THROW(session.Connect(), ENetHostRequired);
  session.Host = "127.0.0.1";
  session.Port = 0;
  EXPECT_THROW(session.Connect(), ENetPortRequired);
}

// A free port with nothing listening is refused both without a connect timeout and with one, so
// both connect paths report 10061.
TEST(SessionWithoutServer, ClosedPortIsConnectionRefused) {
  for (int connectTimeout : {0, 2000}) {
    TFtpSession session;
    session.Host = "localhost";
    session.Port = ReceiverFtp::FreePort();
    session.ConnectTimeout = connectTimeout;
    const auto e = Raised<ENetSocketError>([&] { session.Connect(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->LastError(), 10061);
    EXPECT_EQ(e->Message(), "Socket Error # 10061\r\nConnection refused.");
    EXPECT_FALSE(session.Connected());
  }
}

TEST(SessionWithoutServer, ConnectTimeoutLimitsAStalledConnect) {
  // A listener whose accept queue is full drops further connection
  // attempts, so the connect stalls as it would towards a silent host.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 in the bound address lets the system pick a free port, which getsockname then reads
  // back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ::listen(listener, 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  // Four non-blocking connects fill the zero-length backlog, so the session's own connect gets no
  // answer.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    fillers.push_back(fd);
  }
  TFtpSession session;
  session.Host = "127.0.0.1";
  session.Port = ntohs(address.sin_port);
  session.ConnectTimeout = 300;
  QElapsedTimer timer;
  timer.start();
  // Raised records a failure if no timeout is raised, and value_or lets the message check run even
  // on an empty result.
  const auto e = Raised<ENetConnectTimeout>([&] { session.Connect(); });
  EXPECT_EQ(e.value_or(ENetConnectTimeout()).Message(), "Connect timed out.");
  EXPECT_LT(timer.elapsed(), 3000);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

// The .invalid top-level name is reserved never to resolve, so the lookup fails and is reported as
// 11001 with the Host not found text.
TEST(SessionWithoutServer, UnknownHostIsHostNotFound) {
  TFtpSession session;
  session.Host = "no-such-host.invalid";
  const auto e = Raised<ENetSocketError>([&] { session.Connect(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->LastError(), 11001);
  EXPECT_EQ(e->Message(), "Socket Error # 11001\r\nHost not found.");
}

}  // namespace
