/*
 * Runs single control-connection commands of TFtpSession against the ReceiverFtp double. The
 * fixture starts the double for each test, and Configure points each session at it. The double's
 * local file tree and its command log let the tests check both the effects on disk and the exact
 * lines each session sent.
 */
#include <QFileInfo>
#include <gtest/gtest.h>

#include "ftp/FtpSession.h"
#include "tests/ftp/ReceiverLogin.h"

namespace {

class ReceiverSession : public testing::Test {
 protected:
  void Configure(TFtpSession& session) { AimAtReceiver(session, receiver); }

  ReceiverFtp receiver;
};

TEST_F(ReceiverSession, LogsInAndRunsSingleCommands) {
  TFtpSession session;
  Configure(session);
  session.Connect();
  // The login reply renders with its code and a CRLF ending, as the server sent it.
  EXPECT_EQ(session.LoginReply().RenderedReplyText(), "230 Login successful.\r\n");
  EXPECT_TRUE(session.GreetingReply().Text.first().contains("vsFTPd"));
  session.ChangeDir("/");
  EXPECT_EQ(session.Noop(), 200);
  // Size returns -1 both for a missing path and for a directory, so the return value cannot tell
  // those apart.
  EXPECT_EQ(session.Size("/etc/enigma2/settings"),
            receiver.ReadFile("/etc/enigma2/settings").size());
  EXPECT_EQ(session.Size("/etc/enigma2/missing"), -1);
  EXPECT_EQ(session.Size("/etc/enigma2"), -1);
  // The folder does not exist yet, so CWD is refused. MakeDir then creates it, and a second
  // MakeDir on the same path is refused.
  EXPECT_THROW(session.ChangeDir("/media/net/movie"), ENetReplyRFCError);
  session.MakeDir("/media/net");
  EXPECT_TRUE(QFileInfo(receiver.LocalPath("/media/net")).isDir());
  EXPECT_THROW(session.MakeDir("/media/net"), ENetReplyRFCError);
  session.ChangeDir("/media/hdd/movie");
  session.Delete("20260101 2000 - Das Erste - News.ts");
  EXPECT_FALSE(QFileInfo::exists(receiver.LocalPath("/media/hdd/movie/20260101 2000 - Das Erste - News.ts")));
  session.Disconnect();
  EXPECT_FALSE(session.Connected());
  // CommandLinesEndingWith ends at the QUIT line, which shows that Disconnect sent it.
  EXPECT_EQ(receiver.CommandLinesEndingWith("QUIT").last(), "QUIT");
}

// Four sessions connect one after another, and the double must keep their commands apart.
// sessions[2], the third session, is tagged [3] in the combined log.
TEST_F(ReceiverSession, CommandsAreToldApartBySession) {
  TFtpSession sessions[4];
  for (TFtpSession& session : sessions) {
    Configure(session);
    session.Connect();
    session.ChangeDir("/");
  }
  sessions[2].Noop();
  const QList<QStringList> perSession = receiver.SessionCommands();
  ASSERT_EQ(perSession.size(), 4);
  for (const QStringList& commands : perSession) {
    EXPECT_EQ(commands.first(), "USER root");
    // Each session sends TYPE A right before its CWD /, so the two-line slice starting one before
    // CWD must match.
    EXPECT_EQ(commands.mid(commands.indexOf("CWD /") - 1, 2), (QStringList{"TYPE A", "CWD /"}));
  }
  EXPECT_EQ(perSession[2].last(), "NOOP");
  EXPECT_EQ(receiver.Commands().last(), "[3] NOOP");
}

// The double's vsftpd takes any password (pam_permit), so the refusal tested
// is the one for an unknown user.
TEST_F(ReceiverSession, UnknownUserIsRefusedByTheServer) {
  TFtpSession session;
  Configure(session);
  session.Username = "no-such-user-here";
  EXPECT_THROW(session.Connect(), ENetReplyRFCError);
  EXPECT_FALSE(session.Connected());
}

}  // namespace
