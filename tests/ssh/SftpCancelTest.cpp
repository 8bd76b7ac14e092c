// Turns while the session waits, Cancel between requests of a transfer with
// the session usable afterwards, and a stalled server that Cancel or the read
// limit cuts off.
#include <signal.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include "tests/ftp/Raised.h"
#include "tests/ssh/SshFixture.h"
#include "tests/support/QtPrinting.h"

namespace {

constexpr qint64 BigSize = 16 * 1024 * 1024;
constexpr qint64 CancelAfter = 2 * 1024 * 1024;

QByteArray Content(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(20);
  random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
  return bytes;
}

pid_t ParentOf(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  // "pid (name) state ppid ...": the name may hold blanks.
  const QByteArray fields = stat.readAll();
  return fields.mid(fields.lastIndexOf(')') + 2).split(' ').value(1).toInt();
}

// The receiver double's sftp-server processes that serve this test.
std::vector<pid_t> OurSftpServers() {
  std::vector<pid_t> found;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    const pid_t pid = name.toInt();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(name));
    if (pid <= 0 || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "sftp-server")
      continue;
    for (pid_t above = ParentOf(pid); above > 1; above = ParentOf(above))
      if (above == ::getpid()) found.push_back(pid);
  }
  return found;
}

void KillSftpServers() {
  const std::vector<pid_t> servers = OurSftpServers();
  ASSERT_FALSE(servers.empty());
  for (const pid_t pid : servers) ::kill(pid, SIGKILL);
}

class SftpCancelTest : public SshFixture {
 protected:
  void SetUp() override { ConnectAccepting(session); }

  // The session works on: a listing and a whole small download.
  void ExpectUsable() {
    EXPECT_TRUE(session.Connected());
    receiver.AddFile(QStringLiteral("/tmp/small"), "still here");
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    session.Get(QStringLiteral("/tmp/small"), &dest, 10);
    EXPECT_EQ(dest.data(), QByteArray("still here"));
    EXPECT_FALSE(session.List(QStringLiteral("/tmp")).empty());
  }
  // After a connection was cut: the server answers again, and so does a new
  // connection of the same session.
  void ExpectReconnects() {
    receiver.Resume();
    session.OnWait = nullptr;
    session.Connect();
    ExpectUsable();
  }
  // Cancels once the transfer has moved CancelAfter bytes.
  void CancelPartWay() {
    session.OnWork = [this](qint64 count) {
      if (count >= CancelAfter && !cancelled) {
        cancelled = true;
        session.Cancel();
      }
    };
  }

  TSftpSession session;
  bool cancelled = false;
};

TEST_F(SftpCancelTest, CancelInTheMiddleOfADownloadKeepsWhatCameAndTheSession) {
  const QByteArray content = Content(BigSize);
  receiver.AddFile(QStringLiteral("/tmp/big.bin"), content);
  CancelPartWay();
  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  const auto error =
      Raised<ENetOperationCancelled>([&] { session.Get(QStringLiteral("/tmp/big.bin"), &dest); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(), QStringLiteral("Cancelled"));
  EXPECT_GE(dest.size(), CancelAfter);
  EXPECT_LT(dest.size(), BigSize);
  EXPECT_TRUE(dest.data() == content.left(dest.size()));
  ExpectUsable();
}

TEST_F(SftpCancelTest, CancelInTheMiddleOfAnUploadKeepsTheSession) {
  QBuffer source;
  source.setData(Content(BigSize));
  source.open(QIODevice::ReadOnly);
  CancelPartWay();
  EXPECT_TRUE(
      Raised<ENetOperationCancelled>([&] { session.Put(&source, QStringLiteral("/tmp/up.bin")); }));
  EXPECT_LT(receiver.ReadFile(QStringLiteral("/tmp/up.bin")).size(), BigSize);
  ExpectUsable();
}

// An operation started from a turn would take the running one's answers: it
// is refused, and the running one goes on undisturbed.
TEST_F(SftpCancelTest, OperationFromATurnIsRefused) {
  const QByteArray content = Content(BigSize);
  receiver.AddFile(QStringLiteral("/tmp/big.bin"), content);
  std::optional<ENetException> refused;
  session.OnWait = [&] {
    if (!refused) refused = Raised<ENetException>([&] { session.Ping(); });
  };
  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  session.Get(QStringLiteral("/tmp/big.bin"), &dest, BigSize);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Message(), QStringLiteral("The session is busy with another operation"));
  EXPECT_TRUE(dest.data() == content);
}

TEST_F(SftpCancelTest, CancelBetweenOperationsStopsTheNextUnlessCleared) {
  session.Cancel();
  EXPECT_TRUE(Raised<ENetOperationCancelled>([&] { session.Ping(); }));
  session.Ping();
  session.Cancel();
  session.ClearCancel();
  session.Ping();
  EXPECT_TRUE(session.Connected());
}

// The server stops answering in the middle of an operation: the caller keeps
// its turns, and Cancel frees it within about a second, the connection cut.
TEST_F(SftpCancelTest, StalledServerGivesTurnsAndCancelCutsTheConnection) {
  receiver.Stall();
  QElapsedTimer sinceTurn, sinceCancel;
  qint64 longestGap = 0;
  int turns = 0;
  bool inOperation = true;
  session.OnWait = [&] {
    if (sinceTurn.isValid()) longestGap = std::max(longestGap, sinceTurn.elapsed());
    sinceTurn.start();
    inOperation = inOperation && session.InOperation();
    if (++turns == 25) {
      sinceCancel.start();
      session.Cancel();
    }
  };
  EXPECT_TRUE(Raised<ENetOperationCancelled>([&] { session.Ping(); }));
  EXPECT_LT(sinceCancel.elapsed(), 2500);
  EXPECT_LT(longestGap, 100);
  EXPECT_GT(turns, 25);
  EXPECT_TRUE(inOperation);
  EXPECT_FALSE(session.InOperation());
  EXPECT_FALSE(session.Connected());

  ExpectReconnects();
}

TEST_F(SftpCancelTest, StalledServerEndsByTheReadLimit) {
  session.Disconnect();
  session.Endpoint.ReadTimeout = 400;
  session.Connect();
  receiver.Stall();
  const auto error = Raised<ENetReadTimeout>([&] { session.Stat(QStringLiteral("/tmp")); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(),
            QStringLiteral("Read timed out: the receiver did not answer for 400 ms."));
  EXPECT_FALSE(session.Connected());
}

// The receiver's SFTP server dies, between operations or in the middle of
// one: the next operation ends within its limits instead of waiting for an
// answer for ever, and the session can connect again.
class SftpServerDeathTest : public SftpCancelTest {
 protected:
  void SetUp() override {
    session.Endpoint = Endpoint();
    session.Endpoint.ReadTimeout = 500;
    SftpCancelTest::SetUp();
  }
  void ExpectEndsAndReconnects() {
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(Raised<ENetException>([&] { session.Ping(); }));
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_FALSE(session.Connected());
    ExpectReconnects();
  }
};

TEST_F(SftpServerDeathTest, BetweenOperations) {
  KillSftpServers();
  ExpectEndsAndReconnects();
}

TEST_F(SftpServerDeathTest, InTheMiddleOfAnOperation) {
  receiver.Stall();
  int turns = 0;
  session.OnWait = [&] {
    if (++turns == 5) {
      KillSftpServers();
      receiver.Resume();
    }
  };
  ExpectEndsAndReconnects();
}

}  // namespace
