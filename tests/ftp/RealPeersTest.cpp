// The same session behaviour against each kind of real server a receiver
// may run or that behaves like one: vsftpd (what receivers run) and
// pyftpdlib (announces UTF8 yet refuses OPTS UTF8 ON; SIZE only in type I).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ftp/FtpSession.h"
#include "tests/receiver/ftp/ReceiverFtp.h"

namespace {

// A running server and the local folder it shows as "/".
struct Peer {
  std::shared_ptr<void> server;
  quint16 port;
  QString root;
};

struct PeerKind {
  const char* name;
  std::function<Peer()> start;
};

const PeerKind kPeers[] = {
    {"vsftpd",
     [] {
       auto server = std::make_shared<ReceiverFtp>();
       return Peer{server, server->Port(), server->Root()};
     }},
    {"pyftpdlib",
     [] {
       auto server = std::make_shared<PyFtpPeer>();
       return Peer{server, server->Port(), server->Root()};
     }},
};

void PrintTo(const PeerKind& kind, std::ostream* out) { *out << kind.name; }

void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class RealPeer : public testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    peer = GetParam().start();
    QDir().mkpath(peer.root + "/movie");
    session.Host = "127.0.0.1";
    session.Port = peer.port;
    session.Username = "root";
    session.Password = "peer-secret";
    session.Passive = true;
    session.ReadTimeout = 10000;
    session.TransferTimeout = 10000;
  }
  QString Remote(const QString& path) const { return peer.root + path; }

  Peer peer;
  QTemporaryDir local;
  TFtpSession session;
};

// Receivers write UTF-8 names without announcing UTF8: they must show,
// download and upload as the names they are.
TEST_P(RealPeer, NamesOutsideAsciiTravelBothWays) {
  const QString recording = QStringLiteral("Aufnahme \u00fc \u20ac.ts");
  WriteFile(Remote("/movie/" + recording), "recording");
  session.Connect();
  session.ChangeDir("/movie");
  session.List();
  ASSERT_EQ(session.DirectoryListing().Count(), 1);
  const QString listed = session.DirectoryListing()[0].EntryName();
  EXPECT_EQ(listed, recording);
  session.Get("/movie/" + listed, local.filePath(listed), true);
  EXPECT_EQ(ReadFile(local.filePath(recording)), "recording");

  const QString upload = QStringLiteral("Lokal \u00fc \u20ac.ts");
  WriteFile(local.filePath(upload), "uploaded");
  session.Put(local.filePath(upload), "/movie/" + upload);
  EXPECT_EQ(ReadFile(Remote("/movie/" + upload)), "uploaded");
  session.Disconnect();
}

// The backup's session stays in type A and asks sizes to tell missing and
// empty files from the rest.
TEST_P(RealPeer, SizeOnATypeASession) {
  WriteFile(Remote("/etc/keys.cfg"), QByteArray(1234, 'k'));
  session.Connect();
  EXPECT_EQ(session.Size("/etc/keys.cfg"), 1234);
  EXPECT_EQ(session.Size("/etc/missing.cfg"), -1);
  EXPECT_EQ(session.Noop(), 200);
  EXPECT_EQ(session.TransferType(), ftASCII);
  session.Disconnect();
}

// A finished upload is renamed over the earlier file, which the server must
// replace rather than refuse; a rename of a missing file is refused.
TEST_P(RealPeer, RenameReplacesTheEarlierFile) {
  WriteFile(Remote("/movie/news.ts"), "the earlier recording");
  WriteFile(Remote("/movie/news.ts.part"), "the new recording");
  session.Connect();
  session.Rename("/movie/news.ts.part", "/movie/news.ts");
  EXPECT_EQ(ReadFile(Remote("/movie/news.ts")), "the new recording");
  EXPECT_FALSE(QFileInfo::exists(Remote("/movie/news.ts.part")));
  EXPECT_THROW(session.Rename("/movie/gone.part", "/movie/gone"), ENetReplyRFCError);
  EXPECT_EQ(session.Noop(), 200);
  session.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Servers, RealPeer, testing::ValuesIn(kPeers),
                         [](const testing::TestParamInfo<PeerKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
