// Servers that misbehave: late, endless, dripping or lying replies and data
// connections. The session must fail clearly, in bounded time and memory,
// and never take one command's reply for another's.
#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/ftp/FakeServerSession.h"
#include "tests/ftp/Raised.h"

namespace {

// Peak resident memory of this process so far, in KiB.
long PeakKiB() {
  // On Linux, ru_maxrss is in KiB. A peak never goes down, so the difference of two readings shows
  // only growth beyond the earlier peak.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Sends the bytes one at a time, pausing between them, until the client
// closes or the server stops.
void Drip(FakeFtpConnection& c, const QByteArray& bytes, int pauseMs) {
  for (char byte : bytes) {
    // Checked before each byte, so the drip stops as soon as the client has hung up.
    if (c.Closed()) return;
    c.Send(QByteArray(1, byte));
    QThread::msleep(pauseMs);
  }
}

class HostileServer : public FakeServerSession {
 protected:
  void ConnectTo(FakeFtpRules rules, int readTimeout = 5000) {
    session.Passive = true;
    rules.push_back(ServePassive());
    StartDialog("220 Ready\r\n", std::move(rules));
    // Set after StartDialog, because Start resets ReadTimeout to 5000 and would overwrite a value
    // set earlier.
    session.ReadTimeout = readTimeout;
    session.Connect();
  }
  // The session is closed and says so on its next use.
  void ExpectClosed() {
    EXPECT_FALSE(session.Connected());
    // A closed session must refuse the next command with an exception instead of sending it.
    EXPECT_THROW(session.Noop(), ENetException);
  }
  QString Local(const QString& name) const { return local.filePath(name); }

  QTemporaryDir local;
};

TEST_F(HostileServer, UntrustedReplyStreamClosesTheSession) {
  struct Case {
    const char* name;
    FakeFtpRule rule;
  };
  const Case cases[] = {
      {"LateReply", {"DELE", [](FakeFtpConnection& c, const QByteArray&) {
                       // 600 ms is twice the 300 ms read timeout that this test passes to
                       // ConnectTo.
                       QThread::msleep(600);
                       c.Send("550 Permission denied.\r\n");
                     }}},
      {"LineTooLong", {"DELE", [](FakeFtpConnection& c, const QByteArray&) {
                         // A single 20000-byte reply line before the final one.
                         c.Send("250-" + QByteArray(20000, 'x') + "\r\n250 Deleted.\r\n");
                       }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh server and connection, because the previous case left the session
    // closed.
    ConnectTo({c.rule}, 300);
    EXPECT_THROW(session.Delete("/f"), ENetException);
    ExpectClosed();
  }
}

TEST_F(HostileServer, EndlessReplyIsCutOffWithinBoundedMemory) {
  constexpr qsizetype kServerLimit = 16 * 1024 * 1024;
  Start([](FakeFtpConnection& c) {
    c.Send("220-Welcome\r\n");
    const QByteArray lines = QByteArray("220-more of the same\r\n").repeated(1000);
    // The server stops after 16 MiB or as soon as the client closes; the client is expected to
    // give up at 262144 bytes.
    for (qsizetype sent = 0; sent < kServerLimit && !c.Closed(); sent += lines.size()) c.Send(lines);
  });
  const long before = PeakKiB();
  const auto e = Raised<ENetReplyTooLong>([&] { session.Connect(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Reply too long: more than 262144 bytes.");
  EXPECT_FALSE(session.Connected());
  // 16 * 1024 KiB is 16 MiB, so the client must not buffer everything the server sent.
  EXPECT_LT(PeakKiB() - before, 16 * 1024) << "KiB of peak memory added";
}

TEST_F(HostileServer, DrippingReplyMeetsItsDeadline) {
  // 204 bytes at 20 ms each take about 4080 ms. A 500 ms timeout that restarted with every byte
  // would never expire, so finishing within 2000 ms shows the deadline covers the whole reply.
  Start([](FakeFtpConnection& c) { Drip(c, "220-" + QByteArray(200, 'x'), 20); });
  session.ReadTimeout = 500;
  QElapsedTimer clock;
  clock.start();
  EXPECT_THROW(session.Connect(), ENetReadTimeout);
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_FALSE(session.Connected());
}

TEST_F(HostileServer, DisconnectWaitsBrieflyForTheQuitReply) {
  ConnectTo({{"QUIT", [](FakeFtpConnection& c, const QByteArray&) {
                // Over 3000 bytes at 2 ms each take over 6 s; Disconnect must return within 1 s
                // anyway.
                Drip(c, "221-" + QByteArray(3000, 'x') + "\r\n221 Bye.\r\n", 2);
              }}});
  QElapsedTimer clock;
  clock.start();
  session.Disconnect();
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_FALSE(session.Connected());
}

TEST_F(HostileServer, SilentDataChannelEndsTheSessionWithoutASecondWait) {
  ConnectTo({{"RETR", [](FakeFtpConnection& c, const QByteArray&) {
                c.Send("150 Opening.\r\n");
                c.AcceptData();
                c.ReceiveData();  // until the client gives up; no closing reply
              }}},
            3000);
  // The data timeout is 300 ms against a 3000 ms read timeout. Finishing within 2500 ms shows no
  // full read timeout is spent afterwards waiting for a closing reply.
  session.TransferTimeout = 300;
  QElapsedTimer clock;
  clock.start();
  EXPECT_THROW(session.Get("/f", Local("f"), true), ENetReadTimeout);
  EXPECT_LT(clock.elapsed(), 2500);
  ExpectClosed();
}

TEST_F(HostileServer, UploadToAServerThatNeverReadsTimesOut) {
  ConnectTo({{"STOR", [](FakeFtpConnection& c, const QByteArray&) {
                c.Send("150 Ok to send data.\r\n");
                c.AcceptData();
                c.ReadCommand();  // blocks until the client closes; never reads the data
              }}});
  session.TransferTimeout = 300;
  // 64 MiB is meant to fill the socket buffers, so writes block once the server stops reading.
  QByteArray content(64 * 1024 * 1024, 'u');
  QBuffer source(&content);
  source.open(QIODevice::ReadOnly);
  QElapsedTimer clock;
  clock.start();
  EXPECT_THROW(session.Put(&source, "/big"), ENetWriteTimeout);
  EXPECT_LT(clock.elapsed(), 4000);
  ExpectClosed();
}

TEST_F(HostileServer, DownloadOfAnotherSizeThanKnownFails) {
  struct Case {
    const char* name;
    TFtpTransferType type;
    QByteArray data;
    qint64 expected;
    bool fails;
  };
  const Case cases[] = {
      {"ShortBinary", ftBinary, "0123456789", 94, true},
      {"LongerBinary", ftBinary, "0123456789", 5, true},
      {"ExactBinary", ftBinary, "0123456789", 10, false},
      {"ShortAscii", ftASCII, "0123456789", 94, true},
      {"LineEndsAddedInAscii", ftASCII, "a\r\nb\r\n", 4, false},
      {"SizeUnknown", ftBinary, "0123456789", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.SetTransferType(c.type);
    ConnectTo({ServeData("RETR", c.data)});
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    if (c.fails) {
      const auto e = Raised<ENetTransferIncomplete>([&] { session.Get("/lamedb", &dest, false, c.expected); });
      ASSERT_TRUE(e);
      EXPECT_EQ(e->Message(), QStringLiteral("Transfer of /lamedb incomplete: %1 of %2 bytes received.")
                                  .arg(c.data.size())
                                  .arg(c.expected));
    } else {
      session.Get("/lamedb", &dest, false, c.expected);
    }
    // A 200 to the NOOP shows the transfer's closing reply was used up and not taken for the
    // NOOP's.
    EXPECT_EQ(session.Noop(), 200) << "the closing reply was read";
    session.Disconnect();
  }
}

// A server may send more than one preliminary reply to a transfer; taking the
// second for the final one would leave the real final reply to answer the
// next command.
TEST_F(HostileServer, TransferEndsOnItsFinalReplyAfterSeveralPreliminaryOnes) {
  // Two preliminary replies (150, 125) come before the final 226, for both the download and the
  // upload.
  const QByteArray closing = "150 Still sending.\r\n125 Nearly there.\r\n226 Transfer complete.\r\n";
  auto stored = std::make_shared<QByteArray>();
  ConnectTo({ServeData("RETR", "0123456789", closing), StoreData("STOR", stored, closing)});
  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  session.Get("/lamedb", &dest, false, 10);
  EXPECT_EQ(dest.data(), QByteArray("0123456789"));
  EXPECT_EQ(session.Noop(), 200) << "the download's final reply was read";
  QByteArray bytes = "uploaded";
  QBuffer source(&bytes);
  source.open(QIODevice::ReadOnly);
  session.Put(&source, "/tmp/upload");
  EXPECT_EQ(*stored, bytes);
  EXPECT_EQ(session.Noop(), 200) << "the upload's final reply was read";
}

TEST_F(HostileServer, PassiveNumbersOutOfRangeAreAReplyError) {
  // 300 and -1 are outside 0 to 255, and so is the address byte 1000.
  for (const QByteArray reply : {QByteArray("227 Entering Passive Mode (127,0,0,1,300,1).\r\n"),
                                 QByteArray("227 Entering Passive Mode (127,0,0,1,4,-1).\r\n"),
                                 QByteArray("227 Entering Passive Mode (127,0,0,1000,4,1).\r\n")}) {
    SCOPED_TRACE(reply.constData());
    ConnectTo({Answer("PASV", reply)});
    const auto e = Raised<ENetReplyRFCError>([&] { session.List(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ErrorCode(), 227);
    // The bad address is refused before any transfer command is sent, and the session stays in
    // step.
    EXPECT_EQ(CommandsAfterLogin(), QStringList{"PASV"});
    EXPECT_EQ(session.Noop(), 200);
    session.Disconnect();
  }
}

TEST_F(HostileServer, HugeOtpSequenceIsRefusedAtOnce) {
  // The sequence count of 2147483000 is far above the 10000 limit, so it is refused before any
  // work on it.
  StartDialog("220 Ready\r\n", {Answer("USER", "331 otp-md5 2147483000 seed7 ext required.\r\n")});
  QElapsedTimer clock;
  clock.start();
  const auto e = Raised<ENetOTPSequenceTooLarge>([&] { session.Connect(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "OTP sequence count 2147483000 exceeds 10000.");
  EXPECT_LT(clock.elapsed(), 2000);
  // The client logs out with QUIT right after USER and sends no password.
  EXPECT_EQ(server->CommandsEndingWith("QUIT"), (QStringList{"USER root", "QUIT"}));
}

// A data address whose port nobody listens on: a download fails before
// RETR; an upload has sent STOR, and its finalization reads the 425.
TEST_F(HostileServer, PassivePortThatIsClosed) {
  // The listener is opened only to get a real address and is closed before the reply is sent, so
  // nobody listens on that port.
  const auto closedPort = [](FakeFtpConnection& c, const QByteArray&) {
    QByteArray reply = c.OpenPassive();
    c.CloseDataListener();
    c.Send(reply);
  };
  ConnectTo({{"PASV", closedPort}, Answer("STOR", "425 Can't open data connection.\r\n")});
  EXPECT_THROW(session.Get("/f", Local("f"), true), ENetSocketError);
  EXPECT_EQ(CommandsAfterLogin(), QStringList{"PASV"});
  QBuffer source;
  source.setData("upload");
  source.open(QIODevice::ReadOnly);
  const auto e = Raised<ENetReplyRFCError>([&] { session.Put(&source, "/up"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorCode(), 425);
  // The upload still sends STOR and reads the 425, which leaves the session in step for the NOOP
  // that follows.
  EXPECT_EQ(CommandsAfterLogin(), (QStringList{"PASV", "PASV", "STOR /up"}));
  EXPECT_EQ(session.Noop(), 200);
}

}  // namespace
