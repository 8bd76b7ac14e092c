/*
 * Moves files between TFtpSession and the ReceiverFtp double over real data connections in binary
 * mode. Each test compares the bytes on both sides and the commands the double logged. The fixture
 * connects once per test. WorkLog records the begin, work and end events a transfer reports.
 * CommandsSince slices the double's log from a count taken before an action, so only that action's
 * commands are compared. The cases cover file and stream forms, append, resume, listings with
 * their type switch, names taken from a listing, refusals and active mode.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ftp/FtpSession.h"
#include "tests/ftp/FakeServerSession.h"
#include "tests/ftp/Raised.h"
#include "tests/ftp/ReceiverLogin.h"

namespace {

// Builds deterministic bytes from both the position and position / 251, so the pattern does not
// repeat every 256 bytes and a shifted or dropped block shows as a mismatch. For example, i = 300
// gives (2100 + 1) & 0xFF = 53.
QByteArray Pattern(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Returns the marker <missing> when the file cannot be opened, so a missing file never equals
// expected content, empty content included.
QByteArray ReadLocal(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ReceiverTransfer : public testing::Test {
 protected:
  void SetUp() override {
    AimAtReceiver(session, receiver);
    session.SetTransferType(ftBinary);
    session.Connect();
  }
  QString Local(const QString& name) const { return local.filePath(name); }
  QStringList CommandsSince(qsizetype count) const { return receiver.CommandLines().mid(count); }

  ReceiverFtp receiver;
  QTemporaryDir local;
  TFtpSession session;
};

TEST_F(ReceiverTransfer, DownloadsByteExactWithBlockEvents) {
  struct Case {
    const char* name;
    qsizetype size;
    QStringList work;
  };
  // A work event comes for each 32768-byte block and carries the running total. 100000 bytes give
  // three full blocks and a final 100000. An empty file gives no work event. Exactly 65536 bytes
  // give two, with no empty extra block.
  const std::vector<Case> cases = {
      {"/media/hdd/movie/empty.ts", 0, {}},
      {"/media/hdd/movie/hundred thousand.ts", 100000,
       {"work read 32768", "work read 65536", "work read 98304", "work read 100000"}},
      {"/tmp/exactly.bin", 65536, {"work read 32768", "work read 65536"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray content = Pattern(c.size);
    receiver.AddFile(c.name, content);
    WorkLog log(session);
    session.Get(c.name, Local("copy"), true);
    EXPECT_EQ(ReadLocal(Local("copy")), content);
    EXPECT_EQ(log.Lines, QStringList{"begin read 0"} + c.work + QStringList{"end read"});
  }
}

TEST_F(ReceiverTransfer, UploadsByteExactWithBlockEvents) {
  // Upload events are checked more loosely than download events. Begin write carries the size,
  // each total grows by at most 32768, and the last total must equal the size.
  for (const qsizetype size : {qsizetype(0), qsizetype(100000)}) {
    const QByteArray content = Pattern(size);
    QFile file(Local("upload.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    WorkLog log(session);
    session.Put(Local("upload.bin"), "/tmp/up load.bin");
    EXPECT_EQ(receiver.ReadFile("/tmp/up load.bin"), content);
    ASSERT_GE(log.Lines.size(), 2);
    EXPECT_EQ(log.Lines.first(), QStringLiteral("begin write %1").arg(size));
    EXPECT_EQ(log.Lines.last(), "end write");
    qint64 previous = 0;
    for (const QString& line : log.Lines.mid(1, log.Lines.size() - 2)) {
      const qint64 total = line.section(u' ', 2).toLongLong();
      EXPECT_GT(total, previous);
      EXPECT_LE(total - previous, 32768);
      previous = total;
    }
    EXPECT_EQ(previous, size);
  }
}

// A stream Put without append sends from the start of the stream whatever its position. With
// append it sends from the current position. Get into a stream writes after what the stream
// already holds.
TEST_F(ReceiverTransfer, StreamFormsAndAppend) {
  QBuffer source;
  source.setData("first part,");
  source.open(QIODevice::ReadOnly);
  source.seek(6);
  session.Put(&source, "/tmp/stream.txt");
  EXPECT_EQ(receiver.ReadFile("/tmp/stream.txt"), "first part,") << "STOR sends from the start";
  source.close();
  source.setData("second part");
  source.open(QIODevice::ReadOnly);
  source.seek(7);
  session.Put(&source, "/tmp/stream.txt", true);
  EXPECT_EQ(receiver.ReadFile("/tmp/stream.txt"), "first part,part") << "APPE from the position";

  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  dest.write(">>");
  QIODevice* afterGet = nullptr;
  session.OnAfterGet = [&](TFtpSession*, QIODevice* stream) { afterGet = stream; };
  session.Get("/tmp/stream.txt", &dest);
  EXPECT_EQ(dest.data(), ">>first part,part");
  EXPECT_EQ(afterGet, &dest);
  // An empty remote name raises its own exception type.
  EXPECT_THROW(session.Put(&source, ""), ENetFTPUploadFileNameCanNotBeEmpty);
}

// With resume, the local file's 30000 bytes become the REST offset and only the rest is appended.
// REST 1 and REST 0 before PASV belong to the expected sequence too.
TEST_F(ReceiverTransfer, ResumeAppendsTheRest) {
  const QByteArray content = Pattern(70000);
  receiver.AddFile("/tmp/resume.bin", content);
  QFile partial(Local("resume.bin"));
  ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
  partial.write(content.left(30000));
  partial.close();
  const qsizetype before = receiver.CommandLines().size();
  session.Get("/tmp/resume.bin", Local("resume.bin"), false, true);
  EXPECT_EQ(ReadLocal(Local("resume.bin")), content);
  EXPECT_EQ(CommandsSince(before),
            (QStringList{"REST 1", "REST 0", "PASV", "REST 30000", "RETR /tmp/resume.bin"}));
}

TEST_F(ReceiverTransfer, ListingSwitchesTypeOnABinarySession) {
  const qsizetype before = receiver.CommandLines().size();
  QStringList lines;
  session.List(&lines);
  EXPECT_EQ(CommandsSince(before), (QStringList{"TYPE A", "PASV", "LIST", "TYPE I"}));
  EXPECT_EQ(lines, session.ListResult());
  EXPECT_TRUE(session.ListResult().Detailed);

  session.ChangeDir("/etc/enigma2");
  session.List();
  QMap<QString, TFtpEntryType> entries;
  for (int i = 0; i < session.DirectoryListing().Count(); ++i)
    entries[session.DirectoryListing()[i].EntryName()] = session.DirectoryListing()[i].EntryType();
  EXPECT_EQ(entries, (QMap<QString, TFtpEntryType>{
                         {"bouquets.tv", etFile}, {"lamedb", etFile}, {"settings", etFile}}));

  session.ChangeDir("/");
  // The false argument asks for names only, which ListResult marks as not detailed.
  session.List(&lines, "", false);
  lines.sort();
  EXPECT_EQ(lines, (QStringList{"etc", "media", "tmp", "usr"}));
  EXPECT_FALSE(session.ListResult().Detailed);

  session.SetTransferType(ftASCII);
  const qsizetype ascii = receiver.CommandLines().size();
  session.List(nullptr, "/usr/keys");
  EXPECT_EQ(CommandsSince(ascii), (QStringList{"PASV", "LIST /usr/keys"}));
}

TEST_F(ReceiverTransfer, NameTakenFromAListingFetchesItsFile) {
  // Receivers keep UTF-8 names; the listing is read as code page 1252, and the
  // name must still reach the server as the bytes it listed.
  receiver.AddFile(QStringLiteral("/media/usb/movie/Tagesschau \u00fc\u20ac.ts"), "recording");
  session.ChangeDir("/media/usb/movie");
  session.List();
  ASSERT_EQ(session.DirectoryListing().Count(), 1);
  const QString listed = session.DirectoryListing()[0].EntryName();
  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  // Get must send the name as the bytes the listing held, otherwise RETR and DELE would name a
  // file that does not exist.
  session.Get(listed, &dest);
  EXPECT_EQ(dest.data(), "recording");
  session.Delete(listed);
  EXPECT_TRUE(QDir(receiver.LocalPath("/media/usb/movie")).isEmpty());
}

// A refused upload leaves no file behind. A failed download in overwrite mode still empties the
// existing local file. Without overwrite, an existing local file raises before any command is
// sent.
TEST_F(ReceiverTransfer, RefusedAndMissingFiles) {
  const auto refused = Raised<ENetReplyRFCError>([&] {
    QBuffer source;
    source.setData("x");
    source.open(QIODevice::ReadOnly);
    session.Put(&source, "/tmp/secret.denied");
  });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->ErrorCode(), 550);
  EXPECT_FALSE(QFile::exists(receiver.LocalPath("/tmp/secret.denied")));

  QFile existing(Local("kept.txt"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old content");
  existing.close();
  const auto missing = Raised<ENetReplyRFCError>(
      [&] { session.Get("/tmp/no such file", Local("kept.txt"), true); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->ErrorCode(), 550);
  EXPECT_EQ(ReadLocal(Local("kept.txt")), "") << "emptied before the transfer began";

  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("untouched");
  existing.close();
  const qsizetype before = receiver.CommandLines().size();
  const auto exists =
      Raised<ENetFTPFileAlreadyExists>([&] { session.Get("/tmp/x", Local("kept.txt"), false); });
  ASSERT_TRUE(exists);
  EXPECT_EQ(exists->Message(), "Destination file already exists.");
  EXPECT_EQ(ReadLocal(Local("kept.txt")), "untouched");
  EXPECT_EQ(CommandsSince(before), QStringList{});

  // Local open and create failures raise the file exception types rather than network ones, and
  // the session stays connected.
  const auto noLocal = Raised<EFOpenError>([&] { session.Put(Local("absent"), "/tmp/a"); });
  ASSERT_TRUE(noLocal);
  EXPECT_TRUE(noLocal->Message().startsWith("Cannot open file \"" + Local("absent") + "\". "));
  const auto noFolder =
      Raised<EFCreateError>([&] { session.Get("/tmp/x", Local("no/such/folder"), true); });
  ASSERT_TRUE(noFolder);
  EXPECT_EQ(session.Noop(), 200) << "the session stays usable";
}

// In active mode the session announces its loopback address and a port with PORT. Both transfers
// send one, so exactly two PORT lines are expected.
TEST_F(ReceiverTransfer, ActiveModeAnnouncesAPort) {
  receiver.AddFile("/tmp/active.bin", Pattern(40000));
  session.Passive = false;
  session.Get("/tmp/active.bin", Local("active.bin"), true);
  EXPECT_EQ(ReadLocal(Local("active.bin")), Pattern(40000));
  session.Put(Local("active.bin"), "/tmp/active-up.bin");
  EXPECT_EQ(receiver.ReadFile("/tmp/active-up.bin"), Pattern(40000));
  const QStringList commands = receiver.CommandLines();
  EXPECT_TRUE(commands.filter(QRegularExpression("^PORT 127,0,0,1,\\d+,\\d+$")).size() == 2);
}

}  // namespace
