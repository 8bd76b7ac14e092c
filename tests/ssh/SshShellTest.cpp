// The shell in a terminal on the receiver double's dropbear: the pty's size
// and its changes, reports on the owner's thread, and openings that fail.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "tests/ssh/SshFixture.h"
#include "tests/support/QtPrinting.h"

namespace {

class SshShellTest : public SshFixture {
 protected:
  void SetUp() override {
    shell.OnOpened = [this](const QString& error) {
      ExpectOwnerThread();
      openings.push_back(error);
    };
    shell.OnData = [this](const QByteArray& bytes) {
      ExpectOwnerThread();
      output += bytes;
    };
    shell.OnClosed = [this] {
      ExpectOwnerThread();
      ++closings;
    };
  }
  void ExpectOwnerThread() { EXPECT_EQ(QThread::currentThread(), qApp->thread()); }
  // Keeps the host key, as a first SFTP connection does.
  void LearnHostKey() {
    TSftpSession session;
    ConnectAccepting(session);
  }
  // Runs the event loop until the condition holds; false after 20 s.
  static bool Until(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(20000);
    while (!condition() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return condition();
  }
  void OpenAndAwait(const TSshEndpoint& endpoint) {
    const std::size_t before = openings.size();
    shell.Open(endpoint, 80, 20);
    ASSERT_TRUE(Until([&] { return openings.size() > before; }));
  }
  // Types the command and waits for the text in what follows it.
  bool Answers(const QByteArray& command, const QByteArray& text) {
    const qsizetype from = output.size();
    shell.Send(command + "\n");
    return Until([&] { return output.indexOf(text, from) >= 0; });
  }

  TSshShell shell;
  std::vector<QString> openings;
  QByteArray output;
  int closings = 0;
};

TEST_F(SshShellTest, PtyHasTheRequestedSizeFollowsChangesAndEndsWithExit) {
  LearnHostKey();
  OpenAndAwait(Endpoint());
  EXPECT_EQ(openings.back(), QString());
  EXPECT_TRUE(shell.IsOpen());
  EXPECT_TRUE(Answers("stty size", "20 80\r\n")) << output.toStdString();
  shell.SetWindowSize(100, 30);
  EXPECT_TRUE(Answers("stty size", "30 100\r\n")) << output.toStdString();
  EXPECT_TRUE(receiver.WaitForLogLine(QStringLiteral("stty size")));

  shell.Send("exit\n");
  ASSERT_TRUE(Until([&] { return closings > 0; }));
  EXPECT_FALSE(shell.IsOpen());
  // A second opening and its close prove that the first closed only once.
  OpenAndAwait(Endpoint());
  shell.Close();
  EXPECT_FALSE(shell.IsOpen());
  ASSERT_TRUE(Until([&] { return closings > 1; }));
  EXPECT_EQ(closings, 2);
  shell.Send("nothing after close\n");
}

TEST_F(SshShellTest, UnknownKeyOrWrongPasswordFailsTheOpeningWithoutAsking) {
  OpenAndAwait(Endpoint());
  EXPECT_EQ(openings.back(),
            QStringLiteral("The receiver's SSH host key is not known (%1): not connected")
                .arg(receiver.HostKeyFingerprint()));
  EXPECT_FALSE(shell.IsOpen());

  LearnHostKey();
  TSshEndpoint wrong = Endpoint();
  wrong.Password = QStringLiteral("not the password");
  OpenAndAwait(wrong);
  EXPECT_EQ(openings.back(), QStringLiteral("The receiver refused the user name or password"));
  EXPECT_FALSE(shell.IsOpen());

  // Failed openings report no close: the close of a real one comes first.
  OpenAndAwait(Endpoint());
  EXPECT_EQ(openings.back(), QString());
  shell.Close();
  ASSERT_TRUE(Until([&] { return closings > 0; }));
  EXPECT_EQ(closings, 1);
}

TEST_F(SshShellTest, ServerGoneEndsTheShellOnce) {
  LearnHostKey();
  OpenAndAwait(Endpoint());
  ASSERT_TRUE(shell.IsOpen());
  receiver.ReplaceHostKey();
  ASSERT_TRUE(Until([&] { return closings > 0; }));
  EXPECT_FALSE(shell.IsOpen());
  // Closing what already ended reports nothing more; a later opening's
  // failure report, queued behind anything else, proves it.
  shell.Close();
  OpenAndAwait(Endpoint());
  EXPECT_TRUE(openings.back().startsWith(QStringLiteral("Warning: the receiver's SSH host key")));
  EXPECT_EQ(closings, 1);
}

}  // namespace
