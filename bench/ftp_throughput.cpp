// Loopback FTP throughput of our session against curl, on the receiver
// double's vsftpd: downloads and uploads of one large file (type I, passive),
// alternating runs, medians in MB/s, the ratio ours/curl, our peak resident
// memory, and once a file larger than 4 GiB to show 64-bit counts.
//
// Usage: ftp_throughput [MiB per file, default 1024] [runs, default 5]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "ftp/FtpSession.h"
#include "tests/ftp/ReceiverLogin.h"
#include "bench/Median.h"
#include "bench/Transfers.h"

namespace {

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Discards what it is given, so a huge download costs no disk.
class NullDevice : public QIODevice {
 public:
  NullDevice() { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 size) override { return size; }
};

void RunCurl(const QStringList& arguments) {
  QProcess curl;
  curl.start(QStringLiteral("curl"), QStringList{"-s", "-S"} + arguments);
  if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
    qFatal("curl failed: %s", curl.readAllStandardError().constData());
}

void Report(const char* direction, const std::vector<double>& ours,
            const std::vector<double>& curl, qint64 bytes) {
  const double mb = bytes / 1e6;
  const double oursRate = mb / Median(ours), curlRate = mb / Median(curl);
  std::printf("%-8s ours %8.1f MB/s  curl %8.1f MB/s  ratio ours/curl %.3f\n", direction,
              oursRate, curlRate, oursRate / curlRate);
  std::printf("         runs (MB/s) ours:");
  for (double s : ours) std::printf(" %.0f", mb / s);
  std::printf("  curl:");
  for (double s : curl) std::printf(" %.0f", mb / s);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
  const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
  const qint64 bytes = mib << 20;
  // Files live in memory when there is room, so the figures compare the two
  // clients rather than the noise of a shared disk.
  const QStorageInfo shm(QStringLiteral("/dev/shm"));
  const bool inMemory = shm.isValid() && shm.bytesAvailable() > 5 * bytes;
  if (inMemory) qputenv("TMPDIR", "/dev/shm");

  ReceiverFtp receiver;
  QTemporaryDir local;
  WriteFile(receiver.LocalPath("/tmp/big.bin"), bytes);
  WriteFile(local.filePath("up.bin"), bytes);
  const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/")
                          .arg(receiver.User(), receiver.Password())
                          .arg(receiver.Port());

  TFtpSession session;
  AimAtReceiver(session, receiver);
  // The program's own limits.
  session.ReadTimeout = 60000;
  session.TransferTimeout = 60000;
  session.SetTransferType(ftBinary);
  session.Connect();

  const QString down = local.filePath("down.bin");
  std::vector<double> oursGet, curlGet, oursPut, curlPut;
  const auto oursDownload = [&] {
    QFile::remove(down);
    oursGet.push_back(Seconds([&] { session.Get("/tmp/big.bin", down, true); }));
    if (QFileInfo(down).size() != bytes) qFatal("short download");
  };
  const auto curlDownload = [&] {
    QFile::remove(down);
    curlGet.push_back(Seconds([&] { RunCurl({"-o", down, url + "tmp/big.bin"}); }));
  };
  const auto oursUpload = [&] {
    QFile::remove(receiver.LocalPath("/tmp/ours.bin"));
    oursPut.push_back(Seconds([&] { session.Put(local.filePath("up.bin"), "/tmp/ours.bin"); }));
    if (QFileInfo(receiver.LocalPath("/tmp/ours.bin")).size() != bytes) qFatal("short upload");
  };
  const auto curlUpload = [&] {
    QFile::remove(receiver.LocalPath("/tmp/curl.bin"));
    curlPut.push_back(Seconds([&] { RunCurl({"-T", local.filePath("up.bin"), url + "tmp/curl.bin"}); }));
  };
  // Alternating, and each side first every other run.
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      oursDownload(), curlDownload(), oursUpload(), curlUpload();
    } else {
      curlDownload(), oursDownload(), curlUpload(), oursUpload();
    }
  }
  QFile::remove(down);
  std::printf("ftp_throughput: %lld MiB file, %d runs each, loopback vsftpd, type I, passive, "
              "files %s\n",
              static_cast<long long>(mib), runs, inMemory ? "in /dev/shm" : "on disk");
  Report("download", oursGet, curlGet, bytes);
  Report("upload", oursPut, curlPut, bytes);

  // A sparse file beyond 4 GiB: sizes and work counts must be 64-bit.
  const qint64 huge = (5LL << 30) + 12345;
  {
    QFile sparse(receiver.LocalPath("/tmp/huge.bin"));
    if (!sparse.open(QIODevice::WriteOnly) || !sparse.resize(huge)) qFatal("no sparse file");
  }
  qint64 lastCount = 0;
  session.OnWork = [&](TFtpSession*, TWorkMode, qint64 count) { lastCount = count; };
  NullDevice sink;
  const double hugeSeconds = Seconds([&] { session.Get("/tmp/huge.bin", &sink); });
  std::printf("large    SIZE %lld, last work count %lld of %lld bytes (%s), %.1f MB/s\n",
              static_cast<long long>(session.Size("/tmp/huge.bin")),
              static_cast<long long>(lastCount), static_cast<long long>(huge),
              lastCount == huge ? "exact" : "WRONG", huge / 1e6 / hugeSeconds);
  session.Disconnect();
  std::printf("memory   peak resident %.1f MiB (whole benchmark process)\n", PeakResidentMiB());
  return 0;
}
