// How fast the terminal view shows received shell output: 16 MiB replayed
// into an 80 x 20 console-shaped view on the offscreen platform, one block of
// 2048 bytes at a time (one socket read), each followed by UpdateScreen and
// the repaint it asks for. Prints blocks per second and the share of the
// time spent inside paintEvent.
//
// usage: terminal_paint [MiB] [runs]   (defaults 16 and 5)
#include "telnet/view/TerminalView.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

struct TRun {
  double BlocksPerSecond;
  double PaintShare;
  int Paints;
};

TRun Replay(const std::string& Stream) {
  TTimedView View;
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
  size_t Blocks = 0;
  for (size_t Pos = 0; Pos < Stream.size(); Pos += Block, ++Blocks) {
    View.WriteText(QString::fromLatin1(Stream.data() + Pos, qsizetype(std::min(Block, Stream.size() - Pos))));
    View.UpdateScreen();
    QApplication::processEvents();
  }
  const double Total = Seconds(TClock::now() - Start);
  return {double(Blocks) / Total, Seconds(View.Painting) / Total, View.Paints};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  const size_t MiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string Stream = ShellOutput(MiB << 20);

  std::vector<double> Rates, Shares;
  for (int Run = 0; Run < Runs; ++Run) {
    TRun Result = Replay(Stream);
    Rates.push_back(Result.BlocksPerSecond);
    Shares.push_back(Result.PaintShare);
    std::printf("run %d: %.0f blocks/s, %.0f%% of the time painting, %d paints\n", Run + 1,
                Result.BlocksPerSecond, 100 * Result.PaintShare, Result.Paints);
  }
  std::printf("terminal_paint: %zu MiB in blocks of %zu bytes, 80 x 20 view, %d runs\n", MiB, Block, Runs);
  std::printf("  blocks/s  median %.0f (min %.0f, max %.0f)   goal 2000\n", Median(Rates),
              *std::min_element(Rates.begin(), Rates.end()), *std::max_element(Rates.begin(), Rates.end()));
  std::printf("  painting  median %.0f%% of the time\n", 100 * Median(Shares));
  return 0;
}
