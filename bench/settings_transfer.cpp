// What the settings panel's progress costs: one large download through the
// panel's work-event handlers on a shown main window, against the same
// download on a bare session without handlers, alternating, in one run.
// Prints the median rate of each, their ratio, and the process's CPU time per
// download. Meant to run on a real X server (the xcb platform), where every
// repaint is a round trip to the server, e.g. under Xvfb.
//
// The download is held to a link rate (default 50 MB/s, 0 for none), as a
// receiver's network does; both sides get the same cap.
//
// Usage: settings_transfer [MB per download, default 500] [runs, default 5]
//                          [cap in MB/s, default 50]
#include <QApplication>
#include <QFile>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "app/Look.h"
#include "app/MainWindow.h"
#include "bench/Median.h"
#include "tests/ftp/ReceiverLogin.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Discards what it is given, so the figures hold no disk writes, and takes
// it no faster than the cap: the reader then waits as it would on a link of
// that rate.
class CappedSink : public QIODevice {
 public:
  explicit CappedSink(double bytesPerSecond) : bytesPerSecond_(bytesPerSecond) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 size) override {
    taken_ += size;
    if (bytesPerSecond_ > 0) std::this_thread::sleep_until(start_ + std::chrono::duration<double>(taken_ / bytesPerSecond_));
    return size;
  }

 private:
  double bytesPerSecond_;
  double taken_ = 0;
  Clock::time_point start_ = Clock::now();
};

struct Figures {
  std::vector<double> seconds, cpu;
};

double capBytesPerSecond = 50e6;

void Measure(TFtpSession& session, Figures& figures) {
  CappedSink sink(capBytesPerSecond);
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  session.Get(QStringLiteral("/big.bin"), &sink);
  figures.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  figures.cpu.push_back(CpuSeconds() - cpuBefore);
}

void Report(const char* name, const Figures& figures, double megabytes) {
  std::printf("%-14s %8.1f MB/s  CPU %6.2f s per download  runs (MB/s):", name, megabytes / Median(figures.seconds),
              Median(figures.cpu));
  for (double s : figures.seconds) std::printf(" %.0f", megabytes / s);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ApplyProgramLook();
  const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 500;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (argc > 3) capBytesPerSecond = std::atof(argv[3]) * 1e6;

  ReceiverFtp receiver;
  QFile big(receiver.LocalPath(QStringLiteral("/big.bin")));
  // A sparse file: the server reads it without touching the disk.
  if (!big.open(QIODevice::WriteOnly) || !big.resize(megabytes * 1000 * 1000)) qFatal("cannot make the file");
  big.close();

  TScriptedDialogs dialogs;
  TRecordingShell shell;
  TForm1 form(receiver.Root() + "/", &dialogs, &shell);
  form.ShowPanel(form.SettingsPanel);
  form.show();
  TFtpSession& panelSession = form.State.FTP;  // its work events drive the panel
  TFtpSession bare;
  for (TFtpSession* session : {&panelSession, &bare}) {
    AimAtReceiver(*session, receiver);
    session->Connect();
  }
  QApplication::processEvents();

  // One download first, so that neither side pays for the server's first
  // read of the file.
  Figures warmUp;
  Measure(bare, warmUp);
  Figures panel, plain;
  for (int run = 0; run < runs; ++run) {
    Measure(bare, plain);
    Measure(panelSession, panel);
  }
  std::printf("%lld MB per download, %d runs each, cap %.0f MB/s (0: none), platform %s\n",
              static_cast<long long>(megabytes), runs, capBytesPerSecond / 1e6,
              qPrintable(QGuiApplication::platformName()));
  Report("bare session", plain, double(megabytes));
  Report("settings panel", panel, double(megabytes));
  std::printf("ratio panel/bare %.3f\n", Median(plain.seconds) / Median(panel.seconds));
  return 0;
}
