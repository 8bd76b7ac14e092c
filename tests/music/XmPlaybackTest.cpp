#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "music/Music.h"
#include "resources/music/Tune.h"
#include "tests/music/XmBuilder.h"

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

  // Plays the tune through SDL's disk driver for a while and returns what the
  // device was given.
  std::vector<std::int16_t> PlayToDisk(const std::string& name, unsigned flags, std::chrono::milliseconds time) {
    std::filesystem::path file = TempFile(name);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    EXPECT_NE(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, flags), nullptr);
    std::this_thread::sleep_for(time);
    StopModule();
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  static bool WaitUntilStopped(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (ModulePlaying() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return !ModulePlaying();
  }

 private:
  std::vector<std::filesystem::path> files_;
};

std::vector<std::uint8_t> ShortSong() {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.patterns[0].rows = 4;
  builder.speed = 1;
  builder.Cell(0, 0) = {49, 1, 0, 0, 0};
  return builder.Build();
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

TEST_F(XmPlayback, StartingAnotherModuleStopsTheFirst) {
  std::filesystem::path file = TempFile("tune.xm");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kNorthernLightsXm), kNorthernLightsXmSize);
  TModuleHandle first = PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(PlayModule(file.c_str(), 0, kPlayFromFile), nullptr);
  EXPECT_TRUE(ModulePlaying());
}

TEST_F(XmPlayback, PlayOnceReleasesItselfAtTheSongsEnd) {
  std::vector<std::uint8_t> song = ShortSong();  // 80 ms
  ASSERT_NE(PlayModule(song.data(), song.size(), kPlayFromMemory | kPlayOnce), nullptr);
  EXPECT_TRUE(WaitUntilStopped(3000ms));
  StopModule();
  EXPECT_FALSE(ModulePlaying());
}

TEST_F(XmPlayback, LoopingSongKeepsPlayingPastItsEnd) {
  std::vector<std::uint8_t> song = ShortSong();
  ASSERT_NE(PlayModule(song.data(), song.size(), kPlayFromMemory), nullptr);
  EXPECT_FALSE(WaitUntilStopped(600ms));
  EXPECT_GT(ModulePlayTime(), 300);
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

// What the thread streams through the ring is the offline render, from the
// first frame, and a second start begins again at the first order.
TEST_F(XmPlayback, DiskDriverReceivesTheOfflineRenderEachTime) {
  std::vector<std::int16_t> first = PlayToDisk("first.raw", kPlayFromMemory, 700ms);
  std::vector<std::int16_t> second = PlayToDisk("second.raw", kPlayFromMemory, 500ms);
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
  std::vector<std::int16_t> heard = PlayToDisk("paused.raw", kPlayFromMemory | kPlayPaused, 300ms);
  ASSERT_FALSE(heard.empty());
  for (std::int16_t value : heard) ASSERT_EQ(value, 0);
}

TEST_F(XmPlayback, PauseResumePeaksAndPlayTime) {
  ASSERT_NE(PlayModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayFromMemory), nullptr);
  std::this_thread::sleep_for(400ms);
  std::int64_t time = ModulePlayTime();
  EXPECT_GT(time, 200);
  int left = 0, right = 0;
  ModulePeakLevels(left, right);
  EXPECT_GT(left + right, 0);
  PauseModule();
  std::this_thread::sleep_for(700ms);  // past the 341 ms already mixed
  ModulePeakLevels(left, right);
  EXPECT_EQ(left + right, 0);
  ResumeModule();
  EXPECT_GT(ModulePlayTime(), time);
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
  std::vector<std::int16_t> heard = PlayToDisk("quiet.raw", kPlayFromMemory, 300ms);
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
