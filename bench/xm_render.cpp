// The mixing thread's share of a core while playing in real time (SDL's
// dummy driver when no other is chosen); then XM rendering speed, ours
// against openmpt123 (linear interpolation, the same 48000 Hz 16-bit stereo),
// 10 minutes of each module, median of seven runs in CPU seconds: the tune, a
// generated 16-channel module and every real module of the test fixtures.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "music/Music.h"
#include "music/XmPlayer.h"
#include "resources/music/Tune.h"
#include "bench/Median.h"

extern char** environ;

namespace {

constexpr int kSeconds = 600;
constexpr int kRuns = 7;

struct TModule {
  std::string name;
  std::vector<std::uint8_t> image;
};

double OursCpuSeconds(const TModule& module) {
  std::vector<std::int16_t> second(2 * TXmPlayer::kRate);
  std::clock_t start = std::clock();
  TXmPlayer player(TXmModule::Load(module.image.data(), module.image.size()), false);
  for (int s = 0; s < kSeconds; ++s) player.Render(second.data(), TXmPlayer::kRate);
  return double(std::clock() - start) / CLOCKS_PER_SEC;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one openmpt123 --render run, or a negative value when it
// cannot be run.
double OpenmptCpuSeconds(const std::filesystem::path& file) {
  std::string seconds = std::to_string(kSeconds);
  std::vector<std::string> args = {"openmpt123", "--quiet", "--render", "--filter", "2", "--samplerate", "48000",
                                   "--no-float", "--repeat", "-1", "--end-time", seconds, file.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  double before = ChildrenCpuSeconds();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "openmpt123", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove(file.string() + ".wav");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ChildrenCpuSeconds() - before;
}

void CompareRenderSpeed(const TModule& module) {
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("xm_render-" + std::to_string(getpid()) + ".xm");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(module.image.data()), module.image.size());
  std::vector<double> ours, theirs;
  for (int run = 0; run < kRuns; ++run) {
    ours.push_back(OursCpuSeconds(module));
    double openmpt = OpenmptCpuSeconds(file);
    if (openmpt > 0) theirs.push_back(openmpt);
  }
  std::filesystem::remove(file);
  double oursRate = kSeconds / Median(ours);
  std::printf("%-34s ours      %9.0f s audio / CPU s (median %.3f s, runs %.3f..%.3f)\n", module.name.c_str(),
              oursRate, Median(ours), *std::min_element(ours.begin(), ours.end()),
              *std::max_element(ours.begin(), ours.end()));
  if (theirs.empty()) {
    std::printf("%-34s openmpt123 not available\n", module.name.c_str());
    return;
  }
  double theirRate = kSeconds / Median(theirs);
  std::printf("%-34s openmpt123 %8.0f s audio / CPU s (median %.3f s, runs %.3f..%.3f)\n", module.name.c_str(),
              theirRate, Median(theirs), *std::min_element(theirs.begin(), theirs.end()),
              *std::max_element(theirs.begin(), theirs.end()));
  std::printf("%-34s ratio      %.2f x\n", module.name.c_str(), oursRate / theirRate);
}

// CPU seconds of the thread with the given name, from the scheduler's exact
// run-time count (tick-sampled user and system times misjudge a thread that
// wakes briefly 200 times a second); negative when there is none.
double ThreadCpuSeconds(const std::string& wanted) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != wanted) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds = -1;
    schedstat >> nanoseconds;
    return nanoseconds / 1e9;
  }
  return -1;
}

// The mixing thread's share of one core while the tune plays in real time.
// Medians of several intervals, since other work on the machine inflates
// single ones.
void MeasureRealTimeShare() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  constexpr int kIntervals = 7;
  constexpr auto kInterval = std::chrono::seconds(3);
  if (!PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory)) {
    std::printf("real time: no audio device\n");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> mixer;
  for (int i = 0; i < kIntervals; ++i) {
    double before = ThreadCpuSeconds("xm-mixer");
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kInterval);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mixer.push_back(100 * (ThreadCpuSeconds("xm-mixer") - before) / wall);
  }
  StopModule();
  std::printf("real time (%s driver, %d x 3 s): mixing thread median %.2f %% of one core (intervals %.2f..%.2f)\n",
              std::getenv("SDL_AUDIODRIVER"), kIntervals, Median(mixer), *std::min_element(mixer.begin(), mixer.end()),
              *std::max_element(mixer.begin(), mixer.end()));
}

std::vector<std::uint8_t> ReadModule(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

// xm_render [--real-time-only]
int main(int argc, char** argv) {
  bool realTimeOnly = argc > 1 && std::string(argv[1]) == "--real-time-only";
  // First, while no openmpt123 output is being written back to disk.
  MeasureRealTimeShare();
  if (!realTimeOnly) {
    std::vector<TModule> modules = {
        {"Northern Lights (6 ch)", {kNorthernLightsXm, kNorthernLightsXm + kNorthernLightsXmSize}}};
    modules.push_back({"generated 16 ch", ReadModule(XM16_PATH)});
    std::vector<std::filesystem::path> fixtures;
    for (const auto& entry : std::filesystem::directory_iterator(XM_FIXTURES_DIR))
      if (entry.path().extension() == ".xm") fixtures.push_back(entry.path());
    std::sort(fixtures.begin(), fixtures.end());
    for (const auto& path : fixtures) modules.push_back({path.stem().string(), ReadModule(path)});
    for (const auto& module : modules) CompareRenderSpeed(module);
  }
}
