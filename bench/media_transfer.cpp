// The media panel's transfers against a bare FTP session in the same run:
// a large download and upload through the panel (offscreen, the receiver
// double's vsftpd on loopback) beside the same transfer through a session
// with no progress handler. Prints MB/s of each as medians, the ratio
// panel/bare, the panel's number of work events, and the longest gap between
// two ticks of a 10 ms timer running during the panel's transfers: the
// window stays live while it moves data. The recording-set case moves a
// .ts of the same size with its five companion files as one, down and up
// through the panel and, file after file, through the bare session.
//
// Usage: media_transfer [MiB per file, default 1024] [runs, default 3]
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "bench/MediaWindow.h"
#include "bench/Median.h"
#include "bench/Transfers.h"
#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/MediaPanel.h"
#include "tasks/RecordingSet.h"
#include "tests/ftp/ReceiverLogin.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait between two ticks of a 10 ms timer while it runs.
class TickWatch {
 public:
  TickWatch() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    last_ = Clock::now();
    timer_.start();
  }
  void Stop() {
    Tick();
    timer_.stop();
  }
  double LongestGapMs() const { return longest_; }

 private:
  void Tick() {
    const auto now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  QTimer timer_;
  Clock::time_point last_;
  double longest_ = 0;
};

void Report(const char* direction, const std::vector<double>& panel, const std::vector<double>& bare,
            qint64 bytes) {
  const double mb = bytes / 1e6;
  const double panelRate = mb / Median(panel), bareRate = mb / Median(bare);
  std::printf("%-8s panel %8.1f MB/s  bare %8.1f MB/s  ratio panel/bare %.3f\n", direction, panelRate,
              bareRate, panelRate / bareRate);
}

// Companion files of the sizes a recording of about a quarter hour per GiB
// has: small descriptions, seeking tables of tens of kilobytes.
qint64 WriteCompanions(const QString& folder, const QString& recording) {
  const QList<qint64> sizes{210, 320, 32768, 98304, 36};
  const QStringList names = CompanionNames(recording);
  qint64 total = 0;
  for (int i = 0; i < names.size(); ++i) {
    WriteFile(folder + "/" + names[i], sizes[i]);
    total += sizes[i];
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
  const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
  const qint64 bytes = mib << 20;
  const QStorageInfo shm(QStringLiteral("/dev/shm"));
  const bool inMemory = shm.isValid() && shm.bytesAvailable() > 10 * bytes;
  if (inMemory) qputenv("TMPDIR", "/dev/shm");

  ReceiverFtp receiver;
  QTemporaryDir program, local, bareFolder;
  WriteFile(receiver.LocalPath("/media/hdd/movie/down.bin"), bytes);
  WriteFile(local.filePath("up.bin"), bytes);

  TScriptedDialogs dialogs;
  TRecordingShell shell;
  TForm1 form(program.path() + "/", &dialogs, &shell);
  TMediaPanel& panel = OpenMediaPanel(form, receiver, local.path());
  dialogs.Shown.clear();  // the program folder has no settings file, and says so

  qint64 workEvents = 0;
  auto onWork = form.State.FTP3.OnWork;
  form.State.FTP3.OnWork = [&](TFtpSession* sender, TWorkMode mode, qint64 count) {
    ++workEvents;
    onWork(sender, mode, count);
  };
  TickWatch watch;
  const auto throughPanel = [&](const std::function<void()>& click) {
    const double seconds = Seconds([&] {
      watch.Start();
      click();
      watch.Stop();
    });
    if (!dialogs.Shown.isEmpty()) qFatal("the panel reported: %s", qPrintable(dialogs.Shown.join(" | ")));
    return seconds;
  };

  TFtpSession bare;
  AimAtReceiver(bare, receiver);
  bare.SetTransferType(ftBinary);
  bare.Connect();

  std::vector<double> panelGet, bareGet, panelPut, barePut, setGet, bareSetGet, setPut, bareSetPut;
  const auto panelDownload = [&] {
    panel.ListBox5->clearSelection();
    const QList<QListWidgetItem*> items = panel.ListBox5->findItems("down.bin", Qt::MatchExactly);
    if (items.isEmpty()) qFatal("down.bin not listed");
    items.first()->setSelected(true);
    // As for the bare session: freeing the last run's copy is not the
    // transfer's cost.
    QFile::remove(local.filePath("down.bin"));
    panelGet.push_back(throughPanel([&] { panel.Button11Click(); }));
    if (QFileInfo(local.filePath("down.bin")).size() != bytes) qFatal("short download");
  };
  const auto bareDownload = [&] {
    QFile::remove(bareFolder.filePath("down.bin"));
    bareGet.push_back(Seconds([&] { bare.Get("/media/hdd/movie/down.bin", bareFolder.filePath("down.bin"), true); }));
  };
  const auto panelUpload = [&] {
    QFile::remove(receiver.LocalPath("/media/hdd/movie/up.bin"));
    panel.FileListBox1->Update();
    const QList<QListWidgetItem*> items = panel.FileListBox1->findItems("up.bin", Qt::MatchExactly);
    panel.FileListBox1->clearSelection();
    panel.FileListBox1->setCurrentItem(items.first());
    panelPut.push_back(throughPanel([&] { panel.Button10Click(); }));
    if (QFileInfo(receiver.LocalPath("/media/hdd/movie/up.bin")).size() != bytes) qFatal("short upload");
  };
  const auto bareUpload = [&] {
    QFile::remove(receiver.LocalPath("/tmp/bare.bin"));
    barePut.push_back(Seconds([&] { bare.Put(local.filePath("up.bin"), "/tmp/bare.bin"); }));
  };
  const QString recording = QStringLiteral("rec.ts");
  const QStringList setFiles = CompanionNames(recording) << recording;
  const QString movies = receiver.LocalPath("/media/hdd/movie");
  WriteFile(movies + "/" + recording, bytes);
  const qint64 setBytes = bytes + WriteCompanions(movies, recording);
  QTemporaryDir setLocal, setBare;
  const auto panelSetDownload = [&] {
    panel.DirectoryListBox1->SetDirectory(setLocal.path());
    panel.ComboBox1Change();
    for (const QString& name : setFiles) QFile::remove(setLocal.filePath(name));
    panel.ListBox5->clearSelection();
    panel.ListBox5->findItems(recording, Qt::MatchExactly).first()->setSelected(true);
    setGet.push_back(throughPanel([&] { panel.Button11Click(); }));
    for (const QString& name : setFiles)
      if (QFileInfo(setLocal.filePath(name)).size() != QFileInfo(movies + "/" + name).size()) qFatal("short set");
    panel.DirectoryListBox1->SetDirectory(local.path());
  };
  const auto bareSetDownload = [&] {
    for (const QString& name : setFiles) QFile::remove(setBare.filePath(name));
    bareSetGet.push_back(Seconds([&] {
      for (const QString& name : setFiles) bare.Get("/media/hdd/movie/" + name, setBare.filePath(name), true);
    }));
  };
  // Up from the folder the set came down to, to a folder of its own.
  const QString setUpFolder = QStringLiteral("/media/usb/movie");
  const auto panelSetUpload = [&] {
    for (const QString& name : setFiles) QFile::remove(receiver.LocalPath(setUpFolder + "/" + name));
    panel.DirectoryListBox1->SetDirectory(setLocal.path());
    panel.ComboBox1->setCurrentIndex(2);
    panel.ComboBox1Change();
    panel.FileListBox1->clearSelection();
    panel.FileListBox1->setCurrentItem(panel.FileListBox1->findItems(recording, Qt::MatchExactly).first());
    setPut.push_back(throughPanel([&] { panel.Button10Click(); }));
    for (const QString& name : setFiles)
      if (QFileInfo(receiver.LocalPath(setUpFolder + "/" + name)).size() != QFileInfo(setLocal.filePath(name)).size())
        qFatal("short set upload");
    panel.ComboBox1->setCurrentIndex(1);
    panel.ComboBox1Change();
    panel.DirectoryListBox1->SetDirectory(local.path());
  };
  const auto bareSetUpload = [&] {
    for (const QString& name : setFiles) QFile::remove(receiver.LocalPath("/tmp/" + name));
    bareSetPut.push_back(Seconds([&] {
      for (const QString& name : setFiles) bare.Put(setLocal.filePath(name), "/tmp/" + name);
    }));
  };
  qint64 panelEvents = 0;
  for (int run = 0; run < runs; ++run) {
    const qint64 before = workEvents;
    if (run % 2 == 0) {
      panelDownload(), bareDownload(), panelUpload(), bareUpload();
    } else {
      bareDownload(), panelDownload(), bareUpload(), panelUpload();
    }
    panelEvents = workEvents - before;
  }
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      panelSetDownload(), bareSetDownload(), panelSetUpload(), bareSetUpload();
    } else {
      bareSetDownload(), panelSetDownload(), bareSetUpload(), panelSetUpload();
    }
  }
  bare.Disconnect();
  std::printf("media_transfer: %lld MiB file, %d runs each, loopback vsftpd, files %s\n",
              static_cast<long long>(mib), runs, inMemory ? "in /dev/shm" : "on disk");
  Report("download", panelGet, bareGet, bytes);
  Report("upload", panelPut, barePut, bytes);
  Report("set down", setGet, bareSetGet, setBytes);
  Report("set up", setPut, bareSetPut, setBytes);
  std::printf("events   %lld work events per panel download + upload (listings included)\n",
              static_cast<long long>(panelEvents));
  std::printf("liveness longest gap between 10 ms timer ticks during panel transfers: %.1f ms\n",
              watch.LongestGapMs());
  form.Shutdown();
  return 0;
}
