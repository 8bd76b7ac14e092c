// Waits that give their caller turns, a cancel that stops them, and the
// abort that must leave the session in step with the server afterwards.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include "tests/ftp/FakeServerSession.h"
#include "tests/ftp/Raised.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TurnCounter.h"

namespace {

// NOOPs answered "200 NOOP <n>", counting from 1, so a reply read for the
// wrong command shows.
FakeFtpRule NumberedNoop() {
  auto count = std::make_shared<int>(0);
  return {"NOOP", [count](FakeFtpConnection& c, const QByteArray&) {
            c.Send("200 NOOP " + QByteArray::number(++*count) + "\r\n");
          }};
}

class CancelTest : public FakeServerSession {
 protected:
  void SetUp() override { session.Passive = true; }
  void ConnectTo(FakeFtpRules rules) {
    rules.push_back(NumberedNoop());
    rules.push_back(ServePassive());
    StartDialog("220 Ready\r\n", std::move(rules));
    session.Connect();
  }
  // Counts the session's turns and cancels at the given one (0: never).
  void CountTurns(int cancelAt = 0) {
    session.OnWait = [this, cancelAt](TFtpSession* sender) {
      if (turns.Take() == cancelAt) sender->Cancel();
    };
  }
  QString Local(const QString& name) const { return local.filePath(name); }
  void WriteLocal(const QString& name, const QByteArray& bytes) {
    QFile file(Local(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // A server's thread waiting for turns is freed before the server stops.
  void TearDown() override { turns.Release(); }

  TTurnCounter turns;
  QTemporaryDir local;
};

// Every kind of wait gives turns, so a window stays live however long the
// server takes: the server here answers only once the client has taken some.
TEST_F(CancelTest, StalledServerGetsAnswersOnlyThroughTurns) {
  CountTurns();
  ConnectTo({{"SIZE", [this](FakeFtpConnection& c, const QByteArray&) {
                turns.AwaitMore(3);
                c.Send("213 5\r\n");
              }},
             {"RETR", [this](FakeFtpConnection& c, const QByteArray&) {
                c.Send("150 Opening.\r\n");
                c.AcceptData();
                c.SendData("ab");
                turns.AwaitMore(3);
                c.SendData("cde");
                c.CloseData();
                c.Send("226 Done.\r\n");
              }}});
  EXPECT_EQ(session.Size("/f"), 5);
  session.Get("/f", Local("f"), true, false, 5);
  QFile file(Local("f"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "abcde");
}

// However the server answers ABOR, the replies up to the NOOP's are read and
// the next command gets its own reply.
TEST_F(CancelTest, CancelledDownloadAbortsAndStaysInStep) {
  struct Case {
    const char* name;
    QByteArray replies;
  };
  const Case cases[] = {
      {"AbortedThenDone", "426 Transfer aborted.\r\n226 Abort successful.\r\n"},
      {"PreliminaryFirst", "150 Aborting.\r\n226 Abort successful.\r\n"},
      {"DoneThenNothingToAbort", "226 Transfer complete.\r\n225 No transfer to abort.\r\n"},
      {"OneReply", "225 No transfer to abort.\r\n"},
      {"ManyPreliminary", QByteArray("150 Still aborting.\r\n").repeated(40) + "226 Abort successful.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    turns.Reset();
    session.OnWork = [](TFtpSession* sender, TWorkMode, qint64) { sender->Cancel(); };
    ConnectTo({{"RETR", [](FakeFtpConnection& c, const QByteArray&) {
                  c.Send("150 Opening.\r\n");
                  c.AcceptData();
                  c.SendData(QByteArray(100000, 'a'));
                }},
               Answer("ABOR", c.replies)});
    EXPECT_TRUE(Raised<ENetOperationCancelled>([&] { session.Get("/big", Local("big"), true, false, 1000000); }));
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(session.Noop(), 200);
    EXPECT_EQ(session.LastReply().Text, QStringList{"NOOP 2"});
    EXPECT_EQ(CommandsAfterLogin(), (QStringList{"PASV", "RETR /big", "ABOR", "NOOP", "NOOP"}));
    session.OnWork = nullptr;
    session.Disconnect();
  }
}

// A server that does not come back in step within the abort's limit loses
// the session rather than answer the next command with an old reply.
TEST_F(CancelTest, AbortNotAnsweredClosesTheSession) {
  session.OnWork = [](TFtpSession* sender, TWorkMode, qint64) { sender->Cancel(); };
  ConnectTo({{"STOR", [](FakeFtpConnection& c, const QByteArray&) {
                c.Send("150 Opening.\r\n");
                c.AcceptData();
                while (c.ReadCommand()) {
                }
              }}});
  WriteLocal("big", QByteArray(1 << 20, 'b'));
  EXPECT_TRUE(Raised<ENetOperationCancelled>([&] { session.Put(Local("big"), "/big"); }));
  EXPECT_FALSE(session.Connected());
}

// Waits for the control connection cannot be aborted: a cancel there
// closes the session, which the caller opens again.
TEST_F(CancelTest, CancelledReplyOrConnectLeavesTheSessionClosed) {
  CountTurns(3);
  ConnectTo({{"MKD", [](FakeFtpConnection& c, const QByteArray&) {
                while (c.ReadCommand()) {
                }
              }}});
  EXPECT_TRUE(Raised<ENetOperationCancelled>([&] { session.MakeDir("/slow"); }));
  EXPECT_FALSE(session.Connected());

  turns.Reset();
  server = std::make_unique<FakeFtpServer>([](FakeFtpConnection& c) {
    while (c.ReadCommand()) {
    }
  });
  session.Port = server->Port();
  EXPECT_TRUE(Raised<ENetOperationCancelled>([&] { session.Connect(); }));
  EXPECT_FALSE(session.Connected());
  EXPECT_GE(turns.Count(), 3);
}

// A request nothing acted on is forgotten, and one acted on is used up.
TEST_F(CancelTest, CancelIsUsedUpOrCleared) {
  ConnectTo({StoreData("STOR", std::make_shared<QByteArray>())});
  session.Cancel();
  session.ClearCancel();
  EXPECT_EQ(session.Noop(), 200);
  session.OnWork = [](TFtpSession* sender, TWorkMode, qint64) { sender->Cancel(); };
  WriteLocal("f", QByteArray(1 << 20, 'f'));
  EXPECT_TRUE(Raised<ENetOperationCancelled>([&] { session.Put(Local("f"), "/f"); }));
  session.OnWork = nullptr;
  EXPECT_EQ(session.Noop(), 200);
}

}  // namespace
