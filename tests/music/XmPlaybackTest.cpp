#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "music/Music.h"
#include "resources/music/Tune.h"
#include "tests/music/XmBuilder.h"
#include "tests/support/CapturedStderr.h"

namespace {

using namespace std::chrono_literals;

class XmPlayback : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override {
    StopModule();
    for (const auto& file : files_) std::filesystem::remove(file);
  }

  std::filesystem::path TempFile(const std::string& name) {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + "-" + test);
    files_.push_back(path);
    return path;
  }

  // Sends what the device plays to a new file of SDL's disk driver.
  std::filesystem::path PlayToFile(const std::string& name) {
    std::filesystem::path file = TempFile(name);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    return file;
  }

  // Plays the tune through SDL's disk driver until at least the given time
  // has been played, and returns what the device was given.
  std::vector<std::int16_t> PlayToDisk(const std::string& name, unsigned flags, std::int64_t milliseconds) {
    std::filesystem::path file = PlayToFile(name);
    EXPECT_NE(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, flags), nullptr);
    EXPECT_TRUE(PlayedAtLeast(milliseconds));
    StopModule();
    return ReadSamples(file);
  }

  static std::vector<std::int16_t> ReadSamples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  // The mixing thread and SDL's own may lag on a busy machine: real-time
  // conditions get a generous deadline, never a fixed sleep.
  static bool WaitFor(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  static bool PlayedAtLeast(std::int64_t milliseconds) {
    return WaitFor([=] { return ModulePlayTime() >= milliseconds; });
  }

 private:
  std::vector<std::filesystem::path> files_;
};

// Four rows of one tick: 80 ms. With a jump, the last row goes back to the
// first, so only play once's check for played rows ends it.
std::vector<std::uint8_t> ShortSong(bool jumpBack = false) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.patterns[0].rows = 4;
  builder.speed = 1;
  builder.Cell(0, 0) = {49, 1, 0, 0, 0};
  if (jumpBack) builder.Cell(0, 3) = {0, 0, 0, 0xB, 0x00};
  return builder.Build();
}

// Where the heard stream begins the offline render: SDL may write silence
// while the device is still paused, before the first block. Null when the
// two never line up.
std::optional<std::size_t> RenderStart(const std::vector<std::int16_t>& heard,
                                       const std::vector<std::int16_t>& offline) {
  for (std::size_t start = 0; start + 2 * 4096 <= heard.size(); start += 2) {
    std::size_t length = heard.size() - start;
    if (std::equal(heard.begin() + start, heard.end(), offline.begin(), offline.begin() + length)) return start / 2;
    if (heard[start] != 0 || heard[start + 1] != 0) return std::nullopt;
  }
  return std::nullopt;
}

TEST_F(XmPlayback, StartsAndStopsTheEmbeddedTune) {
  EXPECT_NE(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory), nullptr);
  EXPECT_TRUE(ModulePlaying());
  StopModule();
  EXPECT_FALSE(ModulePlaying());
  StopModule();  // idle: nothing happens
  EXPECT_FALSE(ModulePlaying());
}

TEST_F(XmPlayback, FailuresReturnNullAndLeaveThePlayerIdle) {
  TXmBuilder refused = TXmBuilder::OneVoice();
  refused.songLength = 0;
  std::vector<std::uint8_t> broken = refused.Build();
  EXPECT_EQ(PlayModule(nullptr, 0, kPlayFromMemory), nullptr);
  EXPECT_EQ(PlayModule(broken.data(), broken.size(), kPlayFromMemory), nullptr);
  EXPECT_FALSE(ModulePlaying());
  EXPECT_EQ(PlayModule("/nonexistent/tune.xm", 0, kPlayFromFile), nullptr);
  EXPECT_EQ(PlayModule("NORTHERN_LIGHTS", 0, 0), nullptr);  // no named resources here
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory), nullptr);
  EXPECT_FALSE(ModulePlaying());
}

// A computer without a sound card: ALSA finds no device, and neither it nor
// the player says so on stderr; a device that appears later plays.
TEST_F(XmPlayback, WithoutASoundCardNothingIsPrintedAndALaterDevicePlays) {
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("ALSA_CARD", "NoSuchCard", 1);
  TCapturedStderr stderrText;
  EXPECT_EQ(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory), nullptr);
  EXPECT_EQ(stderrText.Text(), "");
  unsetenv("ALSA_CARD");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_NE(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory), nullptr);
  EXPECT_TRUE(ModulePlaying());
}

TEST_F(XmPlayback, StartingAnotherModuleStopsTheFirst) {
  std::vector<std::uint8_t> song = ShortSong();
  std::filesystem::path module = TempFile("short.xm");
  std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), song.size());
  std::filesystem::path firstHeard = PlayToFile("first.raw");
  ASSERT_NE(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory), nullptr);
  ASSERT_TRUE(PlayedAtLeast(200));
  std::filesystem::path secondHeard = PlayToFile("second.raw");
  ASSERT_NE(PlayModule(module.c_str(), 0, kPlayFromFile), nullptr);
  std::uintmax_t firstSize = std::filesystem::file_size(firstHeard);
  ASSERT_TRUE(PlayedAtLeast(300));
  StopModule();
  EXPECT_EQ(std::filesystem::file_size(firstHeard), firstSize);  // the first device was closed
  std::vector<std::int16_t> offline(2 * 48000);
  RenderModule(song.data(), song.size(), 0, offline.data(), 48000);
  EXPECT_TRUE(RenderStart(ReadSamples(secondHeard), offline).has_value());
}

TEST_F(XmPlayback, PlayOnceReleasesItselfAtTheSongsEnd) {
  for (bool jumpBack : {false, true}) {
    std::vector<std::uint8_t> song = ShortSong(jumpBack);
    ASSERT_NE(PlayModule(song.data(), song.size(), kPlayFromMemory | kPlayOnce), nullptr);
    EXPECT_TRUE(WaitFor([] { return !ModulePlaying(); })) << "jump back " << jumpBack;
    StopModule();
    EXPECT_FALSE(ModulePlaying());
  }
}

TEST_F(XmPlayback, LoopingSongKeepsPlayingPastItsEnd) {
  std::vector<std::uint8_t> song = ShortSong(true);
  ASSERT_NE(PlayModule(song.data(), song.size(), kPlayFromMemory), nullptr);
  EXPECT_TRUE(PlayedAtLeast(600));  // several times the song
  EXPECT_TRUE(ModulePlaying());
}

// What the thread streams through the ring is the offline render, from the
// first frame, and a second start begins again at the first order.
TEST_F(XmPlayback, DiskDriverReceivesTheOfflineRenderEachTime) {
  std::vector<std::int16_t> first = PlayToDisk("first.raw", kPlayFromMemory, 700);
  std::vector<std::int16_t> second = PlayToDisk("second.raw", kPlayFromMemory, 500);
  std::size_t frames = first.size() / 2 + 48000;
  std::vector<std::int16_t> offline(2 * frames);
  RenderModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory, offline.data(), frames);
  for (const auto* heard : {&first, &second}) {
    std::optional<std::size_t> start = RenderStart(*heard, offline);
    ASSERT_TRUE(start.has_value());
    EXPECT_GT(heard->size() / 2 - *start, 48000u / 4);
  }
}

TEST_F(XmPlayback, PausedStartPlaysSilence) {
  std::vector<std::int16_t> heard = PlayToDisk("paused.raw", kPlayFromMemory | kPlayPaused, 300);
  ASSERT_FALSE(heard.empty());
  for (std::int16_t value : heard) ASSERT_EQ(value, 0);
}

// The device's stream around a pause: the render up to a block, whole blocks
// of silence, then the render again from that same block.
struct TPauseSplit {
  std::size_t before = 0, silent = 0, after = 0;  // frames
};

std::optional<TPauseSplit> SplitAroundPause(const std::vector<std::int16_t>& heard,
                                            const std::vector<std::int16_t>& offline) {
  constexpr std::size_t kBlock = 1024;
  auto frames = [](const std::vector<std::int16_t>& v) { return v.size() / 2; };
  auto silentAt = [](const std::vector<std::int16_t>& v, std::size_t f) { return v[2 * f] == 0 && v[2 * f + 1] == 0; };
  auto sameAt = [&](std::size_t h, std::size_t o) {
    return heard[2 * h] == offline[2 * o] && heard[2 * h + 1] == offline[2 * o + 1];
  };
  std::size_t leadHeard = 0, leadOffline = 0;
  while (leadHeard < frames(heard) && silentAt(heard, leadHeard)) ++leadHeard;
  while (leadOffline < frames(offline) && silentAt(offline, leadOffline)) ++leadOffline;
  if (leadHeard < leadOffline) return std::nullopt;
  std::size_t start = leadHeard - leadOffline, matching = 0;
  while (start + matching < frames(heard) && sameAt(start + matching, matching)) ++matching;
  TPauseSplit split;
  split.before = matching / kBlock * kBlock;
  std::size_t at = start + split.before, zeros = 0;
  while (at + zeros < frames(heard) && silentAt(heard, at + zeros)) ++zeros;
  split.silent = zeros / kBlock * kBlock;
  at += split.silent;
  for (; at + split.after < frames(heard); ++split.after)
    if (!sameAt(at + split.after, split.before + split.after)) return std::nullopt;
  return split;
}

TEST_F(XmPlayback, PauseSilencesTheSoundAndResumeGoesOnWhereItStopped) {
  std::filesystem::path file = PlayToFile("pause.raw");
  ASSERT_NE(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory), nullptr);
  ASSERT_TRUE(PlayedAtLeast(300));
  int left = 0, right = 0;
  ModulePeakLevels(left, right);
  EXPECT_GT(left + right, 0);
  PauseModule();
  // what was mixed before the pause, up to 341 ms, is heard first
  ASSERT_TRUE(PlayedAtLeast(ModulePlayTime() + 341 + 300));
  ModulePeakLevels(left, right);
  EXPECT_EQ(left + right, 0);
  ResumeModule();
  ASSERT_TRUE(PlayedAtLeast(ModulePlayTime() + 341 + 300));
  StopModule();
  std::vector<std::int16_t> heard = ReadSamples(file);
  std::size_t frames = heard.size() / 2;
  std::vector<std::int16_t> offline(2 * frames);
  RenderModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory, offline.data(), frames);
  std::optional<TPauseSplit> split = SplitAroundPause(heard, offline);
  ASSERT_TRUE(split.has_value());
  EXPECT_GE(split->before, 48000u / 10);
  EXPECT_GE(split->silent, 48000u / 5);
  EXPECT_GE(split->after, 48000u / 5);
}

TEST(XmVolume, TwentySixStepsOfAbout2dB) {
  EXPECT_EQ(ModuleVolumeFactor(0), 1);
  EXPECT_EQ(ModuleVolumeFactor(25), 32768);
  EXPECT_EQ(ModuleVolumeFactor(26), 32768);
  EXPECT_EQ(ModuleVolumeFactor(1000), 32768);
  for (int step = 2; step <= 25; ++step)
    EXPECT_NEAR(double(ModuleVolumeFactor(step)) / ModuleVolumeFactor(step - 1), std::pow(10.0, 2 / 20.0), 0.01);
}

TEST_F(XmPlayback, VolumeStepScalesWhatTheDeviceGets) {
  SetModuleVolume(19);
  std::vector<std::int16_t> heard = PlayToDisk("quiet.raw", kPlayFromMemory, 300);
  SetModuleVolume(25);
  std::size_t frames = heard.size() / 2 + 48000;
  std::vector<std::int16_t> scaled(2 * frames);
  RenderModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory, scaled.data(), frames);
  const int factor = ModuleVolumeFactor(19);
  for (std::int16_t& value : scaled) {
    int magnitude = (std::abs(value) * factor) >> 15;
    value = static_cast<std::int16_t>(value < 0 ? -magnitude : magnitude);
  }
  EXPECT_TRUE(RenderStart(heard, scaled).has_value());
}

TEST(XmVolume, OfflineRenderIgnoresTheOutputVolume) {
  // Tests and benchmarks compare the render byte for byte.
  std::vector<std::int16_t> a(2 * 48000), b(2 * 48000);
  SetModuleVolume(5);
  RenderModule(kNorthernLightsXm, kNorthernLightsXmSize, 0, a.data(), 48000);
  SetModuleVolume(25);
  RenderModule(kNorthernLightsXm, kNorthernLightsXmSize, 0, b.data(), 48000);
  EXPECT_EQ(a, b);
}

}  // namespace
