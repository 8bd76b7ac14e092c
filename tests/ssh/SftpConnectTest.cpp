// Connecting: host keys asked on first use and when changed, kept in the
// known-hosts file; a refused login, a server without file transfer, and
// connections that fail or never answer.
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "tests/ftp/Raised.h"
#include "tests/ssh/SshFixture.h"
#include "tests/support/Ports.h"
#include "tests/support/QtPrinting.h"

namespace {

// Every question from any session of one test lands in questions, so the count across several
// sessions shows whether a kept key was asked about again.
class SftpConnectTest : public SshFixture {
 protected:
  // Connects with a handler that records the questions and answers them.
  void ConnectAnswering(TSftpSession& session, bool accept) {
    // The endpoint is overwritten on every call, so an endpoint set earlier on the session (a
    // changed password, say) is lost; each call reaches the fixture's receiver with the test's own
    // known-hosts file.
    session.Endpoint = Endpoint();
    // Captured here so the handler can check that it runs on the thread that called Connect.
    QThread* const caller = QThread::currentThread();
    session.OnHostKeyQuestion = [this, accept, caller, &session](const THostKeyQuestion& question) {
      EXPECT_EQ(QThread::currentThread(), caller);
      // A dialog's event loop may run the keep-alive, which must see this.
      EXPECT_TRUE(session.InOperation());
      // The question is recorded before the answer is given, so refused questions count as well.
      questions.push_back(question);
      return accept;
    };
    session.Connect();
  }
  // An absent or unreadable file reads as empty, the same as a file with nothing kept.
  QByteArray KnownHosts() const {
    QFile file(KnownHostsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The question must name the loopback host, the receiver's port, its key type and fingerprint,
  // and the expected case.
  void ExpectQuestion(const THostKeyQuestion& question, THostKeyQuestion::Kind kind) {
    EXPECT_EQ(question.Case, kind);
    EXPECT_EQ(question.Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(question.Port, receiver.Port());
    EXPECT_EQ(question.KeyType, receiver.HostKeyType());
    EXPECT_EQ(question.Fingerprint, receiver.HostKeyFingerprint());
  }

  std::vector<THostKeyQuestion> questions;
};

// The first session sits in its own scope, so it has ended before the known-hosts file is read.
TEST_F(SftpConnectTest, FirstUseAsksOnceThenTheKeptKeyIsKnown) {
  {
    TSftpSession first;
    ConnectAnswering(first, true);
    EXPECT_TRUE(first.Connected());
  }
  ASSERT_EQ(questions.size(), 1u);
  ExpectQuestion(questions[0], THostKeyQuestion::Unknown);
  EXPECT_TRUE(
      KnownHosts().startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(receiver.Port()).toLatin1()));
  // The kept file must be readable by no group or other user and writable by no other user: the
  // masked permissions must be zero.
  EXPECT_EQ(QFile(KnownHostsFile()).permissions() &
                (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
            0);

  // This session refuses any question, yet it connects and the count stays at one: the kept key
  // matched without a question.
  TSftpSession second;
  ConnectAnswering(second, false);
  EXPECT_TRUE(second.Connected());
  EXPECT_EQ(questions.size(), 1u);
}

// Refusing an unknown key throws, leaves the session unconnected and writes nothing to the
// known-hosts file.
TEST_F(SftpConnectTest, RefusedOrUnansweredUnknownKeyDoesNotConnect) {
  TSftpSession session;
  const auto refused = Raised<ESshHostKeyUnknown>([&] { ConnectAnswering(session, false); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Message(),
            QStringLiteral("The receiver's SSH host key is not known (%1): not connected")
                .arg(receiver.HostKeyFingerprint()));
  EXPECT_FALSE(session.Connected());
  EXPECT_TRUE(KnownHosts().isEmpty());

  // With no handler at all, the unknown key is refused the same way, and no further question is
  // recorded.
  session.OnHostKeyQuestion = nullptr;
  EXPECT_TRUE(Raised<ESshHostKeyUnknown>([&] { session.Connect(); }));
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(questions.size(), 1u);
}

TEST_F(SftpConnectTest, ChangedKeyIsAskedAsChangedAndReplacesTheOldOneOnlyWhenAccepted) {
  {
    TSftpSession first;
    ConnectAccepting(first);
  }
  const QByteArray firstKeys = KnownHosts();
  // The receiver now shows a different key from the one kept by the first session.
  receiver.ReplaceHostKey();

  TSftpSession session;
  const auto refused = Raised<ESshHostKeyChanged>([&] { ConnectAnswering(session, false); });
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->Message().startsWith(
      QStringLiteral("Warning: the receiver's SSH host key (%1) differs")
          .arg(receiver.HostKeyFingerprint())))
      << refused->Message().toStdString();
  EXPECT_TRUE(refused->Message().contains(QStringLiteral("Someone may be in between")));
  EXPECT_FALSE(session.Connected());
  // A refused changed key leaves the file byte for byte as it was.
  EXPECT_EQ(KnownHosts(), firstKeys);
  ASSERT_EQ(questions.size(), 1u);
  ExpectQuestion(questions[0], THostKeyQuestion::Changed);

  // Accepting on the same session replaces the old line instead of adding one: the file still
  // holds a single line, and it differs from before.
  ConnectAnswering(session, true);
  EXPECT_TRUE(session.Connected());
  EXPECT_EQ(KnownHosts().count('\n'), 1);
  EXPECT_NE(KnownHosts(), firstKeys);
  // Answering no here still adds no question (the count stays at two, the refusal and the
  // acceptance), so the replaced key is the known one.
  TSftpSession later;
  ConnectAnswering(later, false);
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(SftpConnectTest, ForgottenKeyIsAskedAboutAsOnFirstUse) {
  {
    TSftpSession first;
    ConnectAccepting(first);
  }
  // With the receiver's line removed, the next question is Unknown again, not Changed.
  ForgetHostKeys(KnownHostsFile(), QStringLiteral("127.0.0.1"), receiver.Port());
  TSftpSession session;
  ConnectAnswering(session, true);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].Case, THostKeyQuestion::Unknown);
}

TEST_F(SftpConnectTest, WrongPasswordIsRefusedInWords) {
  TSftpSession session;
  // Connecting first keeps the host key, so the failure below comes from the password alone.
  ConnectAccepting(session);
  session.Disconnect();
  session.Endpoint.Password = QStringLiteral("not the password");
  const auto error = Raised<ESshAuthenticationFailed>([&] { session.Connect(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(), QStringLiteral("The receiver refused the user name or password"));
  EXPECT_FALSE(session.Connected());
}

TEST_F(SftpConnectTest, RefusedConnectionSaysSoInTheSystemsWords) {
  TSftpSession session;
  session.Endpoint = Endpoint();
  // Nothing listens on this port, so the system refuses at once, and its own text becomes the
  // message.
  session.Endpoint.Port = ClosedLoopbackPort();
  const auto error = Raised<ENetConnectException>([&] { session.Connect(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(), QStringLiteral("Connection refused"));
}

// A server that takes the connection and never says a word: Connect ends by
// its limit, with turns all along.
TEST_F(SftpConnectTest, SilentServerEndsConnectByItsLimit) {
  // Connections wait in the listener's queue: nothing runs the event loop
  // that would accept them.
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  TSftpSession session;
  session.Endpoint = Endpoint();
  session.Endpoint.Port = listener.serverPort();
  // The 300 ms limit ends Connect; at least five turns show that the caller was handed control
  // repeatedly while it waited.
  session.Endpoint.ConnectTimeout = 300;
  int turns = 0;
  session.OnWait = [&] { ++turns; };
  EXPECT_TRUE(Raised<ENetConnectTimeout>([&] { session.Connect(); }));
  EXPECT_FALSE(session.Connected());
  EXPECT_GE(turns, 5);
}

// A listener whose queue is full: a further connection waits for an answer
// that never comes, as towards a host that drops what it is sent.
class FullListener {
 public:
  FullListener() {
    // The smallest queue, then filled by the fillers' connections, so the session's own connection
    // gets no answer.
    server_.setListenBacklogSize(0);
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    for (QTcpSocket& filler : fillers_)
      filler.connectToHost(QHostAddress::LocalHost, server_.serverPort());
  }
  quint16 Port() const { return server_.serverPort(); }

 private:
  QTcpServer server_;
  // Held for the listener's lifetime so that the queue stays full.
  QTcpSocket fillers_[3];
};

// Cancel frees the caller at once even while the connection is not yet made,
// and Close of a shell does the same.
TEST_F(SftpConnectTest, CancelEndsAConnectThatGetsNoAnswer) {
  FullListener listener;
  TSftpSession session;
  session.Endpoint = Endpoint();
  session.Endpoint.Port = listener.Port();
  // A 60 s limit, far beyond the 2.5 s check below, so only Cancel can end this Connect in time.
  session.Endpoint.ConnectTimeout = 60000;
  QElapsedTimer sinceCancel;
  int turns = 0;
  session.OnWait = [&] {
    // The tenth turn falls while Connect is still waiting for an answer.
    if (++turns == 10) {
      sinceCancel.start();
      session.Cancel();
    }
  };
  EXPECT_TRUE(Raised<ENetOperationCancelled>([&] { session.Connect(); }));
  EXPECT_LT(sinceCancel.elapsed(), 2500);
  EXPECT_FALSE(session.Connected());

  // A shell to the same unanswering endpoint must also be freed by Close within the same bound.
  TSshShell shell;
  shell.Open(session.Endpoint, 80, 20);
  QElapsedTimer closing;
  closing.start();
  shell.Close();
  EXPECT_LT(closing.elapsed(), 2500);
}

TEST(SftpNoFileTransferTest, ServerWithoutSftpSubsystemSaysWhatToInstall) {
  // Its own receiver, with file transfer switched off, and its own known-hosts folder; the handler
  // accepts any key, so the failure can only come from the missing subsystem.
  ReceiverSsh receiver({}, ReceiverSsh::Options{.FileTransfer = false});
  QTemporaryDir local;
  TSftpSession session;
  session.Endpoint = ReceiverEndpoint(receiver, local.filePath(QStringLiteral("known_hosts")));
  session.OnHostKeyQuestion = [](const THostKeyQuestion&) { return true; };
  const auto error = Raised<ESshNoFileTransfer>([&] { session.Connect(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(
      error->Message(),
      QStringLiteral(
          "the receiver's SSH server offers no file transfer: install openssh-sftp-server on it"));
  EXPECT_FALSE(session.Connected());
}

}  // namespace
