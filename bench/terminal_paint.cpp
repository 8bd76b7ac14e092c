// How fast the terminal view shows received shell output: 16 MiB replayed
// into an 80 x 20 console-shaped view on the offscreen platform, one block of
// 2048 bytes at a time (one socket read), each followed by UpdateScreen and
// the repaint it asks for. Prints blocks per second and the share of the
// time spent inside paintEvent, for the bitmap font the console uses and for
// an antialiased one (where Terminus is not installed), with the load average
// as each measure ends. Busy threads can be added beside the view, for a
// machine that is otherwise idle.
//
// usage: terminal_paint [MiB] [runs] [busy threads]   (defaults 16, 5 and 0)
#include "telnet/view/TerminalView.h"

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include "bench/Median.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr size_t Block = 2048;

double Seconds(TClock::duration Span) { return std::chrono::duration<double>(Span).count(); }

// A view that adds up the time spent painting.
class TTimedView : public TTerminalView {
 public:
  TClock::duration Painting{};
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent* Event) override {
    const auto Start = TClock::now();
    TTerminalView::paintEvent(Event);
    Painting += TClock::now() - Start;
    ++Paints;
  }
};

// Lines as a receiver's shell prints them: prompts, coloured long listings,
// package manager progress; numbers vary so rows differ.
std::string ShellOutput(size_t Bytes) {
  static const char* const Names[] = {"lamedb", "settings", "bouquets.tv", "userbouquet.favourites.tv",
                                      "satellites.xml", "movie", "timeshift", "picon"};
  static const char* const Colours[] = {"", "\033[01;34m", "\033[01;32m", "\033[01;36m", "\033[01;31m"};
  std::string Out;
  Out.reserve(Bytes + 256);
  char Line[256];
  for (unsigned N = 1; Out.size() < Bytes; ++N) {
    switch (N % 6) {
      case 0:
        std::snprintf(Line, sizeof Line, "\033[01;32mroot@receiver\033[00m:\033[01;34m~\033[00m# ls -l --color\r\n");
        break;
      case 5:
        std::snprintf(Line, sizeof Line, "Downloading feed %u of enigma2-plugin-extensions-%u (%u kB)... done.\r\n",
                      N % 97, N % 13, N * 7 % 4096);
        break;
      default:
        std::snprintf(Line, sizeof Line, "-rw-r--r--    1 root     root    %10u Jan %2u %02u:%02u %s%s\033[0m\r\n",
                      N * 2654435761u % 100000000u, 1 + N % 28, N % 24, N % 60, Colours[N % 5], Names[N % 8]);
    }
    Out += Line;
  }
  Out.resize(Bytes);
  return Out;
}

// CPU time of the calling thread: what the view itself costs, whatever else
// the machine runs.
double ThreadCpuSeconds() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return double(Now.tv_sec) + double(Now.tv_nsec) / 1e9;
}

struct TRun {
  double BlocksPerSecond;
  double BlocksPerCpuSecond;
  double PaintShare;
  int Paints;
};

TRun Replay(const std::string& Stream, const QFont& Font) {
  TTimedView View;
  View.SetFont(Font);
  View.SetLineHeight(15);
  View.SetCharWidth(8);
  View.SetRows(20);
  View.SetBackRows(20);
  View.SetBackColor(vtsGreen);
  View.resize(6 + 80 * 8 + 6 + TCustomTerminalView::ScrollBarWidth, 4 + 20 * 15 + 4);
  View.AutoRepaint = false;
  View.show();
  QApplication::processEvents();
  View.Painting = {};
  View.Paints = 0;

  const auto Start = TClock::now();
  const double CpuStart = ThreadCpuSeconds();
  size_t Blocks = 0;
  for (size_t Pos = 0; Pos < Stream.size(); Pos += Block, ++Blocks) {
    View.WriteText(QString::fromLatin1(Stream.data() + Pos, qsizetype(std::min(Block, Stream.size() - Pos))));
    View.UpdateScreen();
    QApplication::processEvents();
  }
  const double Total = Seconds(TClock::now() - Start);
  const double Cpu = ThreadCpuSeconds() - CpuStart;
  return {double(Blocks) / Total, double(Blocks) / Cpu, Seconds(View.Painting) / Total, View.Paints};
}

// Spinning threads for as long as the object lives.
class TBusyThreads {
 public:
  explicit TBusyThreads(int Count) {
    for (int Thread = 0; Thread < Count; ++Thread)
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~TBusyThreads() {
    stop_ = true;
    for (std::thread& Thread : threads_) Thread.join();
  }
  size_t Count() const { return threads_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

double LoadAverage() {
  double Load = 0;
  return getloadavg(&Load, 1) == 1 ? Load : -1;
}

void Measure(const char* Name, const QFont& Font, const std::string& Stream, size_t MiB, int Runs) {
  std::vector<double> Rates, CpuRates, Shares;
  for (int Run = 0; Run < Runs; ++Run) {
    TRun Result = Replay(Stream, Font);
    Rates.push_back(Result.BlocksPerSecond);
    CpuRates.push_back(Result.BlocksPerCpuSecond);
    Shares.push_back(Result.PaintShare);
    std::printf("%s run %d: %.0f blocks/s (%.0f per CPU second), %.0f%% of the time painting, %d paints\n", Name,
                Run + 1, Result.BlocksPerSecond, Result.BlocksPerCpuSecond, 100 * Result.PaintShare, Result.Paints);
  }
  std::printf("terminal_paint, %s: %zu MiB in blocks of %zu bytes, 80 x 20 view, %d runs\n", Name, MiB, Block, Runs);
  std::printf("  blocks/s  median %.0f (min %.0f, max %.0f)   goal 2000   load average %.2f\n", Median(Rates),
              *std::min_element(Rates.begin(), Rates.end()), *std::max_element(Rates.begin(), Rates.end()),
              LoadAverage());
  std::printf("  per CPU second of the view's thread  median %.0f blocks\n", Median(CpuRates));
  std::printf("  painting  median %.0f%% of the time\n", 100 * Median(Shares));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  const size_t MiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string Stream = ShellOutput(MiB << 20);
  QFont Antialiased(QStringLiteral("DejaVu Sans Mono"));
  Antialiased.setPixelSize(13);

  TBusyThreads Busy(argc > 3 ? std::max(0, std::atoi(argv[3])) : 0);
  std::printf("%zu busy threads beside the view, load average %.2f at the start\n", Busy.Count(), LoadAverage());
  Measure("console font", TGlyphAtlas::DefaultFont(), Stream, MiB, Runs);
  Measure("antialiased font", Antialiased, Stream, MiB, Runs);
  return 0;
}
