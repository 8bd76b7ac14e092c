// Every file operation against the receiver double's real sftp-server, byte
// for byte, and the server's refusals in words.
#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>

#include "tests/ftp/Raised.h"
#include "tests/ssh/SshFixture.h"
#include "tests/support/QtPrinting.h"

namespace {

// Several read requests' worth, not a multiple of any request size, so the
// last answer is short.
QByteArray BinaryContent(qsizetype size = 3 * 1024 * 1024 + 12345) {
  // Leaving the bytes uninitialized is fine, since the loop below sets each one.
  QByteArray bytes(size, Qt::Uninitialized);
  // The fixed seed makes every call return the same bytes; the last test compares a download with
  // a fresh call.
  QRandomGenerator random(27);
  for (char& byte : bytes) byte = char(random.bounded(256));
  return bytes;
}

// Takes or gives its first bytes, then fails, as a full disk or a broken
// drive does.
class FailingDevice : public QIODevice {
 public:
  // The device opens itself for reading and writing, so it serves as the target of Get and as the
  // source of Put without further setup.
  explicit FailingDevice(qint64 goodBytes) : goodBytes_(goodBytes) { open(QIODevice::ReadWrite); }
  // Sequential: the device offers no position to seek to.
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    return Pass(maxSize, "the drive failed", data);
  }
  qint64 writeData(const char*, qint64 size) override {
    return Pass(size, "the disk is full", nullptr);
  }

 private:
  // Each call passes whole or fails whole: with 1 MiB good and 256 KiB calls, four calls succeed
  // (done_ reaches 1 MiB) and the fifth returns -1 because 1.25 MiB exceeds 1 MiB. Reads fill with
  // 'x', writes drop the bytes, and the failure text becomes the device's error string.
  qint64 Pass(qint64 size, const char* failure, char* fill) {
    if (done_ + size > goodBytes_) {
      setErrorString(QString::fromLatin1(failure));
      return -1;
    }
    if (fill) std::fill_n(fill, size, 'x');
    done_ += size;
    return size;
  }
  qint64 goodBytes_;
  qint64 done_ = 0;
};

// Each test starts on a connected session, with the host key accepted.
class SftpFilesTest : public SshFixture {
 protected:
  void SetUp() override { ConnectAccepting(session); }

  // The default -1 is passed on unchanged; the last test downloads with it and gets the whole
  // file.
  QByteArray Download(const QString& path, qint64 expectedSize = -1) {
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    session.Get(path, &dest, expectedSize);
    return dest.data();
  }
  void Upload(const QByteArray& bytes, const QString& path) {
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    session.Put(&source, path);
  }
  // Only reports a failure, so callers assert on the null pointer before using it.
  const TSftpEntry* Find(const std::vector<TSftpEntry>& entries, const QString& name) {
    for (const TSftpEntry& entry : entries)
      if (entry.Name == name) return &entry;
    ADD_FAILURE() << "no entry " << name.toStdString();
    return nullptr;
  }

  TSftpSession session;
};

TEST_F(SftpFilesTest, BinaryFileWithSpacesAndUtf8NameGoesBothWaysWhole) {
  const QByteArray content = BinaryContent();
  const QString path = QStringLiteral("/tmp/Größe und Maß.bin");
  std::vector<qint64> counts;
  const Qt::HANDLE caller = QThread::currentThreadId();
  // OnWork must run on the caller's thread and gets the running byte count, so its last value
  // equals the file size.
  session.OnWork = [&](qint64 count) {
    EXPECT_EQ(QThread::currentThreadId(), caller);
    counts.push_back(count);
  };
  Upload(content, path);
  EXPECT_EQ(receiver.ReadFile(path), content);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), content.size());

  counts.clear();
  EXPECT_EQ(Download(path, content.size()), content);
  // Counts never go down during the download.
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_EQ(counts.back(), content.size());
  EXPECT_EQ(session.Size(path), content.size());
  const TSftpEntry* listed =
      Find(session.List(QStringLiteral("/tmp")), QStringLiteral("Größe und Maß.bin"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->EntryType, TSftpEntry::File);
  EXPECT_EQ(listed->Size, content.size());
  EXPECT_TRUE(listed->Modified.isValid());
}

// 100000 bytes replaced by 5: Put cuts the old file instead of writing over its start.
TEST_F(SftpFilesTest, PutReplacesALongerFileAndEmptyFilesStayEmpty) {
  receiver.AddFile(QStringLiteral("/tmp/settings"), QByteArray(100000, 'x'));
  Upload("short", QStringLiteral("/tmp/settings"));
  EXPECT_EQ(receiver.ReadFile(QStringLiteral("/tmp/settings")), QByteArray("short"));

  // Uploading nothing still creates the file, and it downloads as empty with an expected size of
  // zero.
  Upload({}, QStringLiteral("/tmp/empty"));
  EXPECT_TRUE(QFile::exists(receiver.LocalPath(QStringLiteral("/tmp/empty"))));
  EXPECT_EQ(Download(QStringLiteral("/tmp/empty"), 0), QByteArray());
}

TEST_F(SftpFilesTest, DownloadOfAnotherSizeThanExpectedIsIncomplete) {
  receiver.AddFile(QStringLiteral("/tmp/lamedb"), "0123456789");
  const auto error =
      Raised<ENetTransferIncomplete>([&] { Download(QStringLiteral("/tmp/lamedb"), 11); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message(),
            QStringLiteral("Transfer of /tmp/lamedb incomplete: 10 of 11 bytes received."));
  EXPECT_TRUE(session.Connected());
}

TEST_F(SftpFilesTest, RenameReplacesAnExistingTarget) {
  receiver.AddFile(QStringLiteral("/tmp/lamedb.part"), "new list");
  receiver.AddFile(QStringLiteral("/tmp/lamedb"), "old list, longer");
  session.Rename(QStringLiteral("/tmp/lamedb.part"), QStringLiteral("/tmp/lamedb"));
  EXPECT_EQ(receiver.ReadFile(QStringLiteral("/tmp/lamedb")), QByteArray("new list"));
  EXPECT_FALSE(QFile::exists(receiver.LocalPath(QStringLiteral("/tmp/lamedb.part"))));
  // And once more on the same session, onto the file the first one made.
  receiver.AddFile(QStringLiteral("/tmp/lamedb.part"), "newer");
  session.Rename(QStringLiteral("/tmp/lamedb.part"), QStringLiteral("/tmp/lamedb"));
  EXPECT_EQ(receiver.ReadFile(QStringLiteral("/tmp/lamedb")), QByteArray("newer"));
}

TEST_F(SftpFilesTest, MakeDirStatAndDelete) {
  session.MakeDir(QStringLiteral("/tmp/backup"));
  EXPECT_EQ(session.Stat(QStringLiteral("/tmp/backup")).EntryType, TSftpEntry::Folder);
  // Size gives -1 both for a folder and for a missing path.
  EXPECT_EQ(session.Size(QStringLiteral("/tmp/backup")), -1);
  receiver.AddFile(QStringLiteral("/tmp/backup/old"), "x");
  session.Delete(QStringLiteral("/tmp/backup/old"));
  EXPECT_FALSE(QFile::exists(receiver.LocalPath(QStringLiteral("/tmp/backup/old"))));
  // Stat of a missing path throws nothing: it returns Other with size -1.
  const TSftpEntry missing = session.Stat(QStringLiteral("/tmp/backup/old"));
  EXPECT_EQ(missing.EntryType, TSftpEntry::Other);
  EXPECT_EQ(missing.Size, -1);
  EXPECT_EQ(session.Size(QStringLiteral("/tmp/backup/old")), -1);
  session.Ping();
}

// One expected refusal: a trace name, the call, the SFTP status code and the exact message.
struct Refusal {
  const char* name;
  std::function<void(TSftpSession&)> call;
  int status;
  const char* message;
};

TEST_F(SftpFilesTest, RefusalsSayWhatWasRefusedInWords) {
  receiver.AddFile(QStringLiteral("/tmp/there"), "x");
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  const std::vector<Refusal> refusals{
      {"delete", [](TSftpSession& s) { s.Delete(QStringLiteral("/tmp/gone")); }, 2,
       "Cannot delete \"/tmp/gone\": No such file (SFTP status 2)"},
      {"get", [&](TSftpSession& s) { s.Get(QStringLiteral("/tmp/gone"), &sink); }, 2,
       "Cannot open \"/tmp/gone\": No such file (SFTP status 2)"},
      {"list", [](TSftpSession& s) { s.List(QStringLiteral("/tmp/gone")); }, 2,
       "Cannot list \"/tmp/gone\": No such file (SFTP status 2)"},
      {"mkdir over a file", [](TSftpSession& s) { s.MakeDir(QStringLiteral("/tmp/there")); }, 11,
       "Cannot make the folder \"/tmp/there\": File already exists (SFTP status 11)"},
      {"rename of nothing",
       [](TSftpSession& s) { s.Rename(QStringLiteral("/tmp/gone"), QStringLiteral("/tmp/there")); },
       2, "Cannot rename \"/tmp/gone\": No such file (SFTP status 2)"},
  };
  // All refusals run on one session, so each must leave it connected for the next one.
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    const auto error = Raised<ESftpRefused>([&] { refusal.call(session); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->StatusCode(), refusal.status);
    EXPECT_EQ(error->Message(), QString::fromUtf8(refusal.message));
    EXPECT_TRUE(session.Connected());
  }
  // The refused get wrote nothing, and the refused mkdir and rename left the existing file
  // untouched.
  EXPECT_EQ(sink.size(), 0);
  EXPECT_EQ(receiver.ReadFile(QStringLiteral("/tmp/there")), QByteArray("x"));
}

TEST_F(SftpFilesTest, ListShowsLinksWithWhatTheyPointAtAndLatin1Names) {
  receiver.AddFile(QStringLiteral("/media/hdd/movie/film.ts"), "12345");
  const QByteArray folder = QFile::encodeName(receiver.LocalPath(QStringLiteral("/media/hdd")));
  // Relative link targets resolve against the folder: one to a file, one to a folder, one to
  // nothing.
  ASSERT_EQ(::symlink("movie/film.ts", folder + "/to-file"), 0);
  ASSERT_EQ(::symlink("movie", folder + "/to-folder"), 0);
  ASSERT_EQ(::symlink("nowhere", folder + "/dangling"), 0);
  // The name is created from raw bytes that are not UTF-8.
  const int latin1 = ::creat(folder + "/caf\xe9", 0644);
  ASSERT_EQ(::write(latin1, "menu", 4), 4);
  ASSERT_EQ(::close(latin1), 0);

  const std::vector<TSftpEntry> entries = session.List(QStringLiteral("/media/hdd/"));
  // Five entries, the ones in the table below.
  EXPECT_EQ(entries.size(), 5u);
  const struct {
    QString name;
    TSftpEntry::Type type, target;
    qint64 size;
  } expected[] = {
      {QStringLiteral("movie"), TSftpEntry::Folder, TSftpEntry::Other, -2},
      {QStringLiteral("to-file"), TSftpEntry::Link, TSftpEntry::File, 5},
      {QStringLiteral("to-folder"), TSftpEntry::Link, TSftpEntry::Folder, -2},
      {QStringLiteral("dangling"), TSftpEntry::Link, TSftpEntry::Other, -2},
      {QStringLiteral("caf\u00e9"), TSftpEntry::File, TSftpEntry::Other, 4},
  };
  for (const auto& want : expected) {
    SCOPED_TRACE(want.name.toStdString());
    const TSftpEntry* entry = Find(entries, want.name);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->EntryType, want.type);
    EXPECT_EQ(entry->TargetType, want.target);
    if (want.size != -2) {
      EXPECT_EQ(entry->Size, want.size);
    }
  }
  // Stat follows the link and reports the file it points at, where List reports the link itself.
  EXPECT_EQ(session.Stat(QStringLiteral("/media/hdd/to-file")).EntryType, TSftpEntry::File);
  // A name shown in Latin-1 reaches the file it was listed for.
  EXPECT_EQ(Download(QStringLiteral("/media/hdd/caf\u00e9"), 4), QByteArray("menu"));
  session.Delete(QStringLiteral("/media/hdd/caf\u00e9"));
  EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(folder + "/caf\xe9")));
}

// A local device that fails ends the transfer with its reason, never as a
// whole file, and the session goes on.
TEST_F(SftpFilesTest, LocalDeviceFailureEndsTheTransferAndKeepsTheSession) {
  receiver.AddFile(QStringLiteral("/tmp/big.bin"), BinaryContent());
  // The first 1 MiB passes, and the roughly 3 MiB file then fails in the middle; the message joins
  // the direction to the device's error string.
  FailingDevice fullDisk(1024 * 1024);
  const auto writeError =
      Raised<EStreamError>([&] { session.Get(QStringLiteral("/tmp/big.bin"), &fullDisk); });
  ASSERT_TRUE(writeError);
  EXPECT_EQ(writeError->Message(), QStringLiteral("Stream write error: the disk is full"));

  FailingDevice brokenDrive(1024 * 1024);
  const auto readError =
      Raised<EStreamError>([&] { session.Put(&brokenDrive, QStringLiteral("/tmp/up.bin")); });
  ASSERT_TRUE(readError);
  EXPECT_EQ(readError->Message(), QStringLiteral("Stream read error: the drive failed"));

  EXPECT_TRUE(session.Connected());
  // The same seeded bytes, so after both failures the session still downloads the file whole.
  EXPECT_EQ(Download(QStringLiteral("/tmp/big.bin")), BinaryContent());
}

TEST_F(SftpFilesTest, DisconnectedSessionRefusesOperations) {
  session.Disconnect();
  EXPECT_FALSE(session.Connected());
  EXPECT_TRUE(Raised<ENetNotConnected>([&] { session.Ping(); }));
  session.Connect();
  EXPECT_TRUE(session.Connected());
  // A second Connect on a connected session is refused, not treated as a reconnect.
  EXPECT_TRUE(Raised<ENetAlreadyConnected>([&] { session.Connect(); }));
}

}  // namespace
