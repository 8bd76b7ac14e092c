// What keeping every settings backup costs. Time: the real channel list set
// fetched from the receiver double's vsftpd as the backup fetches it, plain
// and followed by its snapshot and pruning, alternating; prints the medians
// and their ratio. Disk: 100 snapshots of the same set against one, unchanged
// and with the settings file changing at every backup; each file and folder
// is counted once by its blocks on disk, however many names it has.
//
// Usage: settings_history [runs, default 9]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "bench/Median.h"
#include "bench/Transfers.h"
#include "ftp/FtpSession.h"
#include "tasks/FtpFiles.h"
#include "tasks/LocalNames.h"
#include "tasks/SettingsSnapshots.h"
#include "tests/ftp/ReceiverLogin.h"

namespace {

namespace fs = std::filesystem;

const QString kSample = QStringLiteral(NORVIK_SOURCE_DIR "/demo/sample/etc");

QByteArray Read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
  return file.readAll();
}

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile::remove(path);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(bytes);
}

// The sample's files as (receiver folder, name).
std::vector<std::pair<QString, QString>> SampleFiles() {
  std::vector<std::pair<QString, QString>> files;
  for (const char* folder : {"enigma2", "tuxbox"})
    for (const QString& name : QDir(kSample + "/" + folder).entryList(QDir::Files))
      files.emplace_back(QStringLiteral("/etc/%1/").arg(folder), name);
  return files;
}

void FetchSet(TFtpSession& session, const QString& exeFolder) {
  TFtpFiles files(session);
  for (const auto& [folder, name] : SampleFiles()) {
    const QString local = exeFolder + folder.section('/', 2, 2) + "/" + name;
    DownloadReplacing(files, folder + name, local);
  }
}

qint64 DiskBytes(const QString& folder) {
  std::set<std::pair<dev_t, ino_t>> counted;
  qint64 bytes = 0;
  auto count = [&](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && counted.insert({info.st_dev, info.st_ino}).second)
      bytes += qint64(info.st_blocks) * 512;
  };
  count(folder.toStdString());
  for (const auto& entry : fs::recursive_directory_iterator(folder.toStdString())) count(entry.path());
  return bytes;
}

// The disk of a history of the given length; changing rewrites the settings
// file before every snapshot, as a receiver in daily use does.
qint64 HistoryDisk(int snapshots, bool changing) {
  QTemporaryDir program;
  const QString exe = program.path() + "/";
  for (const auto& [folder, name] : SampleFiles())
    Write(exe + folder.section('/', 2, 2) + "/" + name, Read(kSample + "/" + folder.section('/', 2, 2) + "/" + name));
  const QString history = ReceiverSnapshotsFolder(exe, "bench");
  const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
  for (int i = 0; i < snapshots; ++i) {
    if (changing) Write(exe + "enigma2/settings", QByteArray("config.day=") + QByteArray::number(i) + "\n");
    TakeSnapshot(exe, history, start.addDays(i));
  }
  return DiskBytes(history);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 9;

  ReceiverFtp receiver;
  for (const auto& [folder, name] : SampleFiles())
    receiver.AddFile(folder + name, Read(kSample + "/" + folder.section('/', 2, 2) + "/" + name));
  TFtpSession session;
  AimAtReceiver(session, receiver);
  session.Connect();
  session.SetTransferType(ftBinary);

  QTemporaryDir program;
  const QString exe = program.path() + "/";
  for (const char* folder : {"enigma2", "tuxbox", "cfg"}) QDir().mkpath(exe + folder);
  const QString history = ReceiverSnapshotsFolder(exe, "bench");
  QDateTime when(QDate(2026, 1, 1), QTime(0, 0));
  std::vector<double> plain, withHistory;
  for (int run = 0; run < runs; ++run) {
    plain.push_back(Seconds([&] { FetchSet(session, exe); }));
    withHistory.push_back(Seconds([&] {
      FetchSet(session, exe);
      TakeSnapshot(exe, history, when = when.addSecs(1));
      PruneSnapshots(history, kDefaultSnapshotLimit);
    }));
  }
  const double plainSeconds = Median(plain), historySeconds = Median(withHistory);
  std::printf("backup of the real set (%zu files), median of %d: plain %.1f ms, with history %.1f ms, ratio %.3f\n",
              SampleFiles().size(), runs, plainSeconds * 1e3, historySeconds * 1e3, historySeconds / plainSeconds);

  for (bool changing : {false, true}) {
    const qint64 one = HistoryDisk(1, changing), hundred = HistoryDisk(100, changing);
    std::printf("disk, %s: one snapshot %lld KiB, 100 snapshots %lld KiB, ratio %.2f\n",
                changing ? "settings changed at every backup" : "nothing changed", one / 1024, hundred / 1024,
                double(hundred) / one);
  }
  return 0;
}
