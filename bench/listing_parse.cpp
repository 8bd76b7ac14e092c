// Parses a generated 200 000-line ls -l listing several times and prints the
// lines per second of each run and their median. Goal: >= 1 000 000 lines/s.
// Beside the wall-clock rate it prints the rate over the process's processor
// time, which stays meaningful when other work shares the cores.
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

#include "ftp/listing/DirectoryListing.h"

namespace {

constexpr int kLines = 200000;
constexpr int kRuns = 7;

// A receiver's movie folder: folders, recordings with their side files,
// links and devices; recent entries show a time, older ones a year.
QStringList MakeListing() {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  QStringList lines;
  lines.reserve(kLines + 1);
  lines << QStringLiteral("total %1").arg(kLines * 4);
  for (int i = 0; i < kLines; ++i) {
    const QString date = QStringLiteral("%1 %2 %3")
                             .arg(QLatin1String(months[i % 12]))
                             .arg(1 + i % 28, 2)
                             .arg(i % 3 ? QStringLiteral("12:%1").arg(i % 60, 2, 10, QLatin1Char('0'))
                                        : QStringLiteral(" 2019"));
    switch (i % 8) {
      case 0:
        lines << QStringLiteral("drwxr-xr-x    2 root     root          4096 %1 folder %2").arg(date).arg(i);
        break;
      case 1:
        lines << QStringLiteral("lrwxrwxrwx    1 root     root            14 %1 link%2 -> /media/hdd/").arg(date).arg(i);
        break;
      case 2:
        lines << QStringLiteral("crw-rw-rw-    1 root     root        1,   3 %1 tty%2").arg(date).arg(i);
        break;
      default:
        lines << QStringLiteral("-rw-r--r--    1 root     root    %1 %2 20190110 2000 - Das Erste HD - Tagesschau %3.ts")
                     .arg(qint64(i) * 104729 % 5000000000LL, 10)
                     .arg(date)
                     .arg(i);
    }
  }
  return lines;
}

}  // namespace

int main() {
  const QStringList lines = MakeListing();
  std::vector<double> rates, cpuRates;
  for (int run = 0; run < kRuns; ++run) {
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    TDirectoryListing listing({lines, true, false, QStringLiteral("UNIX Type: L8")});
    const int count = listing.Count();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (count != kLines) {
      std::fprintf(stderr, "listing_parse: parsed %d items, expected %d\n", count, kLines);
      return 1;
    }
    rates.push_back(kLines / took.count());
    cpuRates.push_back(kLines / cpuSeconds);
    std::printf("listing_parse: run %d: %.0f lines/s (%.0f lines per processor second)\n", run + 1,
                rates.back(), cpuRates.back());
  }
  std::sort(rates.begin(), rates.end());
  std::sort(cpuRates.begin(), cpuRates.end());
  std::printf("listing_parse: median %.0f lines/s over %d runs of %d lines (min %.0f, max %.0f); goal 1000000\n",
              rates[kRuns / 2], kRuns, kLines, rates.front(), rates.back());
  std::printf("listing_parse: median %.0f lines per processor second\n", cpuRates[kRuns / 2]);
  return 0;
}
