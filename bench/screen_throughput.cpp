// Throughput of the terminal screen on realistic shell output, against
// libvterm with its screen layer on the same bytes, in the same run.
//
// usage: screen_throughput [MiB] [runs]   (defaults 64 and 5)
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "telnet/screen/Screen.h"
#include "bench/Median.h"

namespace {

// Both screens are 20 rows by 80 columns, and TScreen also keeps BackRows lines of back-scroll.
constexpr int Rows = 20, Cols = 80, BackRows = 20;
// Bytes handed over per call, as one socket read delivers them.
constexpr size_t Chunk = 4096;

// A 64-bit linear congruential generator with a fixed seed, so every call of ShellOutput makes the
// same bytes for both screens and every run.
class TRandom {
 public:
  uint32_t Next(uint32_t Bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the high bits of the state, since the low bits of a power-of-two-modulus generator
    // repeat with short periods; Bound must be nonzero.
    return uint32_t(state_ >> 33) % Bound;
  }

 private:
  uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

const char* const Words[] = {"opkg",  "install", "enigma2", "plugin", "extensions", "Configuring", "Downloading",
                             "done.", "/media/hdd/movie", "root", "satellites.xml", "lamedb", "bouquet", "Upgrading",
                             "usr",   "lib",     "python",  "0.9.1-r3", "OK",     "kB",          "from",
                             "feed",  "to",      "of",      "the",    "receiver", "ipk",         "/etc/enigma2"};
const char* const Colours[] = {"\033[01;34m", "\033[01;32m", "\033[01;36m", "\033[0;33m", "\033[01;31m", "\033[1;35m"};

// Adds whole words, each followed by a space, until at least Length bytes are added, so it can
// overshoot by a word: with Length 5 and "Configuring" drawn first, 12 bytes are added.
void AppendWords(std::string& Out, TRandom& Random, int Length) {
  const size_t Start = Out.size();
  while (Out.size() - Start < size_t(Length)) {
    Out += Words[Random.Next(std::size(Words))];
    Out += ' ';
  }
}

// A mix of prompts, coloured listings and plain log lines, CR LF ended.
std::string ShellOutput(size_t Bytes) {
  TRandom Random;
  std::string Out;
  Out.reserve(Bytes + 256);
  while (Out.size() < Bytes) {
    // Case 0 is a coloured prompt (1 in 8), cases 1 and 2 a long listing (2 in 8), and the rest a
    // plain log line (5 in 8).
    switch (Random.Next(8)) {
      case 0:
        Out += "\033[01;32mroot@receiver\033[00m:\033[01;34m~\033[00m# ";
        AppendWords(Out, Random, 10 + Random.Next(30));
        break;
      case 1:
      case 2: {
        char Line[96];
        std::snprintf(Line, sizeof Line, "-rw-r--r--    1 root     root    %10u Jan %2u %02u:%02u ",
                      Random.Next(100000000), 1 + Random.Next(28), Random.Next(24), Random.Next(60));
        Out += Line;
        // The file name gets a colour and is reset after it, so attributes change inside a line.
        Out += Colours[Random.Next(std::size(Colours))];
        AppendWords(Out, Random, 5 + Random.Next(15));
        Out += "\033[0m";
        break;
      }
      default: AppendWords(Out, Random, 5 + Random.Next(70)); break;
    }
    Out += "\r\n";
  }
  // Cuts to exactly Bytes, which may split the last line, an escape sequence or the CR LF; both
  // screens get the same cut.
  Out.resize(Bytes);
  return Out;
}

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point Since) { return std::chrono::duration<double>(TClock::now() - Since).count(); }

// Our screen, configured as the console panel's terminal; the dirty record is
// reset after each read as the view's repaint does.
double RunScreen(const std::string& Stream, uint32_t& Check) {
  TScreen Screen;
  Screen.SetRows(Rows);
  Screen.SetBackRows(BackRows);
  Screen.BackColor = vtsGreen;
  const auto Start = TClock::now();
  for (size_t Pos = 0; Pos < Stream.size(); Pos += Chunk) {
    const size_t End = std::min(Pos + Chunk, Stream.size());
    // Feeds byte by byte, with the cast keeping bytes of 0x80 and above from turning negative.
    for (size_t I = Pos; I < End; ++I) Screen.WriteChar(uint8_t(Stream[I]));
    // Clearing the dirty record after each 4096-byte read makes the screen pay its tracking cost
    // as it would under a repainting view.
    Screen.ResetDirty();
  }
  const double Elapsed = Seconds(Start);
  // Folds the first character of the lines from -19 up to 19 into Check, back-scroll included, so
  // the work has a visible result; Check carries over between runs.
  for (int Row = -BackRows + 1; Row < Rows; ++Row) Check = Check * 31 + Screen.LineAt(Row).Chars[0];
  return Elapsed;
}

// libvterm keeps lines that leave the top in a back-scroll of the same size,
// as its embedders do through sb_pushline.
struct TVtermBack {
  // A ring of BackRows - 1 lines; Next is the slot the next pushed line overwrites.
  std::vector<std::vector<VTermScreenCell>> Lines = std::vector<std::vector<VTermScreenCell>>(BackRows - 1);
  size_t Next = 0;
};

int PushLine(int ColCount, const VTermScreenCell* Cells, void* User) {
  auto& Back = *static_cast<TVtermBack*>(User);
  // With 19 slots, the 20th pushed line lands in slot 0 again, replacing the oldest.
  Back.Lines[Back.Next].assign(Cells, Cells + ColCount);
  Back.Next = (Back.Next + 1) % Back.Lines.size();
  return 1;
}

double RunVterm(const std::string& Stream, uint32_t& Check) {
  VTerm* Term = vterm_new(Rows, Cols);
  // Input is taken as 8-bit bytes rather than UTF-8, as WriteChar takes them.
  vterm_set_utf8(Term, 0);
  VTermScreen* Screen = vterm_obtain_screen(Term);
  TVtermBack Back;
  VTermScreenCallbacks Callbacks{};
  Callbacks.sb_pushline = PushLine;
  vterm_screen_set_callbacks(Screen, &Callbacks, &Back);
  vterm_screen_reset(Screen, 1);
  const auto Start = TClock::now();
  // The last write may be short: 10000 bytes go as 4096, 4096 and 1808.
  for (size_t Pos = 0; Pos < Stream.size(); Pos += Chunk)
    vterm_input_write(Term, Stream.data() + Pos, std::min(Chunk, Stream.size() - Pos));
  const double Elapsed = Seconds(Start);
  VTermScreenCell Cell;
  // Only the visible rows enter Check here, not the back-scroll ring.
  for (int Row = 0; Row < Rows; ++Row) {
    vterm_screen_get_cell(Screen, VTermPos{Row, 0}, &Cell);
    Check = Check * 31 + Cell.chars[0];
  }
  vterm_free(Term);
  return Elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric size parses as 0; Runs is held to at least 1.
  const size_t MiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // 64 MiB is 67108864 bytes, reported as 67.1 MB since Megabytes counts 10^6 bytes.
  const std::string Stream = ShellOutput(MiB << 20);
  const double Megabytes = double(Stream.size()) / 1e6;

  std::vector<double> Ours, Theirs;
  uint32_t Check = 0;
  for (int Run = 0; Run < Runs; ++Run) {
    // Each run times both screens on the same stream, one after the other; the rate is megabytes
    // divided by seconds.
    Ours.push_back(Megabytes / RunScreen(Stream, Check));
    Theirs.push_back(Megabytes / RunVterm(Stream, Check));
    std::printf("run %d: TScreen %.1f MB/s, libvterm %.1f MB/s\n", Run + 1, Ours.back(), Theirs.back());
  }
  const double OursMedian = Median(Ours), TheirsMedian = Median(Theirs);
  std::printf("screen_throughput: %zu MiB of shell output, %d runs (MB = 10^6 bytes)\n", MiB, Runs);
  std::printf("  TScreen   median %.1f MB/s (min %.1f, max %.1f)\n", OursMedian,
              *std::min_element(Ours.begin(), Ours.end()), *std::max_element(Ours.begin(), Ours.end()));
  std::printf("  libvterm  median %.1f MB/s (min %.1f, max %.1f)\n", TheirsMedian,
              *std::min_element(Theirs.begin(), Theirs.end()), *std::max_element(Theirs.begin(), Theirs.end()));
  // The ratio divides the two medians, and printing Check makes the checksum part of the output.
  std::printf("  ratio     %.2f (goal 8.00)   [check %08x]\n", OursMedian / TheirsMedian, Check);
  return 0;
}
