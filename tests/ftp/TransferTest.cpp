#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

#include "tests/ftp/FakeServerSession.h"
#include "tests/ftp/Raised.h"

namespace {

const QByteArray kUnixListing =
    "drwxr-xr-x    2 0        0            4096 Jan 01 12:00 movie\r\n"
    "-rw-r--r--    1 0        0           12345 Jan 01 12:00 news.ts\r\n";

class FakeTransfer : public FakeServerSession {
 protected:
  void SetUp() override { session.Passive = true; }
  void ConnectTo(FakeFtpRules rules) {
    rules.push_back(ServePassive());
    StartDialog("220 Ready\r\n", std::move(rules));
    session.Connect();
  }
  QString Local(const QString& name) const { return local.filePath(name); }
  QByteArray ReadLocal(const QString& name) const {
    QFile file(Local(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  QTemporaryDir local;
};

TEST_F(FakeTransfer, ListingDecodingAndLineEnds) {
  struct Case {
    const char* name;
    QByteArray feat;
    QByteArray data;
    QStringList lines;
  };
  const QByteArray noFeatures = "211-Features:\r\n211 End\r\n";
  const QByteArray utf8 = "211-Features:\r\n UTF8\r\n211 End\r\n";
  const std::vector<Case> cases = {
      {"CrLf", noFeatures, "a\r\nb\r\n", {"a", "b"}},
      {"LfOnly", noFeatures, "a\nb\n", {"a", "b"}},
      {"CrOnlyAndNoLastEnd", noFeatures, "a\rb", {"a", "b"}},
      {"EmptyLineKept", noFeatures, "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"Empty", noFeatures, "", {}},
      {"CodePage1252", noFeatures, "caf\xe9 \x80 \x9f\r\n", {QStringLiteral("caf\u00e9 \u20ac \u0178")}},
      {"Utf8AfterOpts", utf8, "caf\xc3\xa9\r\n", {QStringLiteral("caf\u00e9")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectTo({Answer("FEAT", c.feat), Answer("OPTS", "200 UTF8 on.\r\n"), ServeData("LIST", c.data)});
    WorkLog log(session);
    int retrieved = 0;
    session.OnRetrievedDir = [&](TFtpSession*) { ++retrieved; };
    session.List();
    EXPECT_EQ(static_cast<const QStringList&>(session.ListResult()), c.lines);
    EXPECT_EQ(retrieved, 1);
    if (c.data.isEmpty()) {
      EXPECT_EQ(log.Lines, (QStringList{"begin read 0", "end read"}));
    }
    session.Disconnect();
  }
}

TEST_F(FakeTransfer, MlsdWhenOfferedWithoutTypeSwitch) {
  session.SetTransferType(ftBinary);
  ConnectTo({Answer("FEAT", "211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n"),
             ServeData("MLSD", "type=dir;modify=20260101120000; movie\r\n"
                               "type=file;size=12345;modify=20260101120000; news.ts\r\n")});
  session.List();
  EXPECT_EQ(CommandsAfterLogin(), (QStringList{"PASV", "MLSD"}));
  EXPECT_TRUE(session.ListResult().FromMLSD);
  ASSERT_EQ(session.DirectoryListing().Count(), 2);
  EXPECT_EQ(session.DirectoryListing()[0].EntryName(), "movie");
  EXPECT_EQ(session.DirectoryListing()[0].EntryType(), etDirectory);
  EXPECT_EQ(session.DirectoryListing()[1].EntryName(), "news.ts");
  EXPECT_EQ(session.DirectoryListing()[1].ByteSize(), 12345);
}

TEST_F(FakeTransfer, DirectoryListingIsRebuiltAfterEachList) {
  ConnectTo({ServeData("LIST /a", kUnixListing), ServeData("LIST /b", "")});
  session.List(nullptr, "/a");
  ASSERT_EQ(session.DirectoryListing().Count(), 2);
  EXPECT_EQ(session.DirectoryListing()[1].EntryName(), "news.ts");
  session.List(nullptr, "/b");
  EXPECT_EQ(session.DirectoryListing().Count(), 0);
}

TEST_F(FakeTransfer, FailedListingStillSwitchesBack) {
  session.SetTransferType(ftBinary);
  ConnectTo({Answer("LIST", "550 No access.\r\n")});
  EXPECT_THROW(session.List(), ENetReplyRFCError);
  EXPECT_EQ(CommandsAfterLogin(), (QStringList{"TYPE A", "PASV", "LIST", "TYPE I"}));
  EXPECT_EQ(session.TransferType(), ftBinary);
}

TEST_F(FakeTransfer, Reply450MeansNothingReceivedAndNoError) {
  ConnectTo({Answer("RETR", "450 File busy.\r\n")});
  QStringList statuses;
  session.OnStatus = [&](TFtpSession*, TNetStatus, const QString& text) { statuses << text; };
  session.Get("/busy", Local("busy"), true);
  EXPECT_EQ(ReadLocal("busy"), "");
  EXPECT_EQ(statuses, (QStringList{"Starting FTP transfer", "Transfer aborted"}));
  EXPECT_EQ(session.Noop(), 200) << "no closing reply was left unread";
}

TEST_F(FakeTransfer, ClosingRepliesThatFailTheTransfer) {
  for (const QByteArray& closing : {QByteArray("425 Cannot open data connection.\r\n"),
                                    QByteArray("426 Connection closed; transfer aborted.\r\n"),
                                    QByteArray("451 Local error.\r\n")}) {
    SCOPED_TRACE(closing.constData());
    ConnectTo({ServeData("RETR", "partial", closing)});
    const auto e = Raised<ENetReplyRFCError>([&] { session.Get("/f", Local("f"), true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ErrorCode(), closing.left(3).toInt());
    EXPECT_EQ(ReadLocal("f"), "partial");
    EXPECT_EQ(session.Noop(), 200);
    session.Disconnect();
  }
}

TEST_F(FakeTransfer, DataConnectionCutMidway) {
  ConnectTo({{"RETR", [](FakeFtpConnection& c, const QByteArray&) {
                c.Send("150 Opening.\r\n");
                c.AcceptData();
                c.SendData(QByteArray(50000, 'x'));
                c.CloseData();
                c.Send("426 Connection closed; transfer aborted.\r\n");
              }}});
  WorkLog log(session);
  const auto e = Raised<ENetReplyRFCError>([&] { session.Get("/movie.ts", Local("movie.ts"), true); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorCode(), 426);
  EXPECT_EQ(ReadLocal("movie.ts").size(), 50000);
  EXPECT_EQ(log.Lines.last(), "end read");
}

// With PassiveUseControlHost the data connection goes to the control
// connection's host whatever address the reply names.
TEST_F(FakeTransfer, PassiveAddressForms) {
  struct Case {
    const char* name;
    bool plain;
    QByteArray address;
    QByteArray named;
    bool useControlHost;
  };
  for (const Case& c : {Case{"Parentheses", false, "127.0.0.1", "127,0,0,1", false},
                        Case{"AfterLastBlank", true, "127.0.0.1", "127,0,0,1", false},
                        Case{"AnotherAddress", false, "127.0.0.2", "127,0,0,2", false},
                        Case{"AnyAddressForControlHost", false, "127.0.0.1", "0,0,0,0", true},
                        Case{"AnotherHostForControlHost", false, "127.0.0.1", "127,0,0,2", true}}) {
    SCOPED_TRACE(c.name);
    session.PassiveUseControlHost = c.useControlHost;
    StartDialog("220 Ready\r\n",
                {{"PASV", [c](FakeFtpConnection& connection, const QByteArray&) {
                    const QByteArray listening = QByteArray(c.address).replace('.', ',');
                    connection.Send(connection.OpenPassive(c.plain, c.address).replace(listening, c.named));
                  }},
                 ServeData("RETR", "data")});
    session.Connect();
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    session.Get("/f", &dest);
    EXPECT_EQ(dest.data(), "data");
    session.Disconnect();
  }
}

TEST_F(FakeTransfer, MalformedPassiveReplies) {
  ConnectTo({{"PASV", [](FakeFtpConnection& c, const QByteArray&) {
                c.Send("227 Entering Passive Mode (127,0,0,1,x,1).\r\n");
              }}});
  const auto e = Raised<EConvertError>([&] { session.List(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "'x' is not a valid integer value");
  EXPECT_EQ(session.Noop(), 200);
}

TEST_F(FakeTransfer, PretAndExtendedPassive) {
  session.UseExtensionDataPort = true;
  ConnectTo({Answer("FEAT", "211-Features:\r\n PRET\r\n EPRT\r\n EPSV\r\n211 End\r\n"),
             Answer("PRET", "200 Ready for it.\r\n"),
             {"EPSV", [](FakeFtpConnection& c, const QByteArray&) { c.Send(c.OpenExtendedPassive()); }},
             ServeData("RETR", "epsv data")});
  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  session.Get("/f", &dest);
  EXPECT_EQ(dest.data(), "epsv data");
  EXPECT_EQ(CommandsAfterLogin(), (QStringList{"PRET RETR /f", "EPSV", "RETR /f"}));
}

TEST_F(FakeTransfer, ExtendedPassiveWithABadPort) {
  session.UseExtensionDataPort = true;
  ConnectTo({Answer("FEAT", "211-Features:\r\n EPRT\r\n EPSV\r\n211 End\r\n"),
             Answer("EPSV", "229 Entering Extended Passive Mode (|||70000|)\r\n"),
             Answer("ABOR", "225 No transfer to abort.\r\n")});
  const auto e = Raised<ENetFTPServerSentInvalidPort>([&] { session.List(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Server sent invalid port number (70000)");
  EXPECT_EQ(CommandsAfterLogin(), (QStringList{"EPSV", "ABOR"}));
}

TEST_F(FakeTransfer, UploadWhenTheControlConnectionCloses) {
  const QByteArray content(70000, 'u');
  QFile file(Local("up"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
  file.close();

  // Closed after the data arrived: the upload is complete.
  auto stored = std::make_shared<QByteArray>();
  ConnectTo({{"STOR", [stored](FakeFtpConnection& c, const QByteArray&) {
                c.Send("150 Ok to send data.\r\n");
                c.AcceptData();
                *stored = c.ReceiveData();
                c.Close();
              }}});
  EXPECT_NO_THROW(session.Put(Local("up"), "/tmp/up"));
  EXPECT_EQ(*stored, content);
  session.Disconnect();

  // Closed before any data went out: the upload failed and must say so.
  ConnectTo({{"STOR", [](FakeFtpConnection& c, const QByteArray&) { c.Close(); }}});
  EXPECT_THROW(session.Put(Local("up"), "/tmp/up"), ENetException);
}

// Claims more bytes than it yields.
class ShortDevice : public QIODevice {
 public:
  ShortDevice() { open(QIODevice::ReadOnly); }
  qint64 size() const override { return 100; }
  bool isSequential() const override { return false; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::min<qint64>(maxSize, 50 - pos());
    if (n <= 0) return 0;
    std::memset(data, 's', size_t(n));
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }
};

TEST_F(FakeTransfer, SourceShorterThanAnnounced) {
  auto stored = std::make_shared<QByteArray>();
  ConnectTo({StoreData("STOR", stored, "426 Short.\r\n")});
  ShortDevice source;
  WorkLog log(session);
  const auto e = Raised<ENetNoDataToRead>([&] { session.Put(&source, "/tmp/short"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "No data to read.");
  EXPECT_EQ(log.Lines, (QStringList{"begin write 100", "work write 50", "end write"}));
  EXPECT_EQ(*stored, QByteArray(50, 's'));
  EXPECT_EQ(session.Noop(), 200) << "the closing reply was read";
}

TEST_F(FakeTransfer, ActiveModeWithoutTheServersConnection) {
  ConnectTo({Answer("PORT", "200 PORT ok.\r\n"),
             Answer("LIST", "150 Here it comes.\r\n425 Cannot open data connection.\r\n")});
  session.Passive = false;
  session.ListenTimeout = 300;
  const auto e = Raised<ENetAcceptTimeout>([&] { session.List(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Accept timed out.");
  EXPECT_EQ(session.Noop(), 200) << "the closing reply was read";
}

TEST_F(FakeTransfer, ActiveModeAnnouncesAndAccepts) {
  ConnectTo({{"PORT", [](FakeFtpConnection& c, const QByteArray& command) {
                const QList<QByteArray> f = command.mid(5).split(',');
                c.Send("200 PORT ok.\r\n");
                c.ConnectData(f.mid(0, 4).join('.'), quint16(f[4].toInt() * 256 + f[5].toInt()));
              }},
             {"LIST", [](FakeFtpConnection& c, const QByteArray&) {
                c.Send("150 Here it comes.\r\n");
                c.SendData(kUnixListing);
                c.CloseData();
                c.Send("226 Done.\r\n");
              }}});
  session.Passive = false;
  session.List();
  EXPECT_EQ(session.ListResult().size(), 2);
  EXPECT_TRUE(CommandsAfterLogin().first().startsWith("PORT 127,0,0,1,"));
}

TEST_F(FakeTransfer, FullDiskFailsTheDownload) {
  ConnectTo({ServeData("RETR", QByteArray(100000, 'd'))});
  QFile full("/dev/full");
  ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const auto e = Raised<EStreamError>([&] { session.Get("/f", &full); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->Message().startsWith("Stream write error")) << e->Message().toStdString();
  EXPECT_EQ(session.Noop(), 200) << "the closing reply was read";
}

TEST_F(FakeTransfer, DataChannelEventsAroundEachTransfer) {
  ConnectTo({ServeData("LIST", kUnixListing), Answer("RETR", "550 No such file.\r\n")});
  QStringList events;
  TSocketHandler* created = nullptr;
  session.OnDataChannelCreate = [&](TFtpSession*, TSocketHandler* channel) {
    created = channel;
    events << "create";
  };
  session.OnDataChannelDestroy = [&](TFtpSession*, TSocketHandler* channel) {
    events << (channel == created ? "destroy" : "destroy another");
  };
  session.List();
  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  EXPECT_THROW(session.Get("/missing", &dest), ENetReplyRFCError);
  EXPECT_EQ(events, (QStringList{"create", "destroy", "create", "destroy"}));
}

TEST_F(FakeTransfer, LineBreakInANameTouchesNothing) {
  ConnectTo({});
  QFile file(Local("keep"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keep");
  file.close();
  EXPECT_THROW(session.Get("/f\r\nDELE /x", Local("keep"), true), ENetCommandLineBreak);
  EXPECT_THROW(session.Put(Local("keep"), "/f\nDELE /x"), ENetCommandLineBreak);
  EXPECT_THROW(session.List(nullptr, "/\r\nRMD /"), ENetCommandLineBreak);
  EXPECT_EQ(ReadLocal("keep"), "keep");
  EXPECT_EQ(CommandsAfterLogin(), QStringList{});
}

// Some servers (pure-ftpd) put a preliminary 150 among the abort replies;
// read as a final one, it would leave the session a reply behind.
TEST_F(FakeTransfer, AbortFromAnotherThread) {
  for (const QByteArray& replies :
       {QByteArray("426 Transfer aborted.\r\n226 Abort successful.\r\n"),
        QByteArray("426 Transfer aborted.\r\n150 Aborting.\r\n226 Abort successful.\r\n")}) {
    SCOPED_TRACE(replies.constData());
    // The other thread's request is complete before the transfer reads on,
    // so the abort is seen however fast the data arrives.
    bool asked = false;
    session.OnWork = [&](TFtpSession* sender, TWorkMode, qint64) {
      if (asked) return;
      asked = true;
      std::thread([sender] { sender->AbortTransfer(); }).join();
    };
    QStringList statuses;
    session.OnStatus = [&](TFtpSession*, TNetStatus, const QString& text) { statuses << text; };
    ConnectTo({{"RETR", [replies](FakeFtpConnection& c, const QByteArray&) {
                  c.Send("150 Opening.\r\n");
                  c.AcceptData();
                  c.SendData(QByteArray(40000, 'a'));
                  c.ReadCommand();  // ABOR
                  c.CloseData();
                  c.Send(replies);
                }}});
    session.Get("/big", Local("big"), true);
    EXPECT_EQ(statuses.last(), "Transfer aborted");
    EXPECT_EQ(CommandsAfterLogin(), (QStringList{"PASV", "RETR /big", "ABOR", "NOOP"}));
    EXPECT_EQ(session.Noop(), 200);
    EXPECT_EQ(session.LastReply().Text, QStringList{"NOOP ok."});
    session.Disconnect();
    session.OnWork = nullptr;
    session.OnStatus = nullptr;
  }
}

}  // namespace
