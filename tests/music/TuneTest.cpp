/*
 * Renders the built-in tune once to its end and once looping past it. It then checks the tune's
 * length, an exact checksum of the single play, its peaks, its loudness in every 50 ms and the
 * jump at the loop point. Both renders happen once per suite and are shared by every test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "music/Music.h"
#include "resources/music/Tune.h"
#include "tests/music/Checksum.h"

namespace {

constexpr int kRate = 48000;

// The tune as the About window plays it: looping, rendered past its loop.
class TuneTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two samples per frame; 70 s leaves room for a song expected to end near 61.44 s.
    once_.resize(2 * 70 * kRate);
    songFrames_ = RenderModule(kNorthernLightsXm, kNorthernLightsXmSize, kPlayOnce, once_.data(), 70 * kRate);
    // Five seconds past the song's end puts the loop point well inside the buffer.
    looped_.resize(2 * (songFrames_ + 5 * kRate));
    RenderModule(kNorthernLightsXm, kNorthernLightsXmSize, 0, looped_.data(), looped_.size() / 2);
  }
  static inline std::int64_t songFrames_ = 0;
  static inline std::vector<std::int16_t> once_;
  static inline std::vector<std::int16_t> looped_;
};

TEST_F(TuneTest, LastsAboutAMinute) { EXPECT_NEAR(songFrames_ / double(kRate), 61.44, 0.05); }

// Taken from the player as it stood when recorded: any change to a single
// sample of the tune shows here.
TEST_F(TuneTest, SoundsSampleForSampleAsRecorded) {
  EXPECT_EQ(SampleChecksum(once_.data(), 2 * songFrames_), 0x65db99a186718fc3u);
}

TEST_F(TuneTest, NeverClips) {
  auto [low, high] = std::minmax_element(looped_.begin(), looped_.end());
  EXPECT_GT(*low, -32767);
  EXPECT_LT(*high, 32767);
}

TEST_F(TuneTest, HasNoSilentGaps) {
  // 2400 frames, which is 4800 samples; a trailing part shorter than one window goes unchecked.
  constexpr int kWindow = kRate / 20;
  for (std::size_t start = 0; start + 2 * kWindow <= looped_.size(); start += 2 * kWindow) {
    double energy = 0;
    for (int i = 0; i < 2 * kWindow; ++i) energy += double(looped_[start + i]) * looped_[start + i];
    ASSERT_GT(std::sqrt(energy / (2 * kWindow)), 500) << "quiet at " << start / 2.0 / kRate << " s";
  }
}

TEST_F(TuneTest, LoopsWithoutAClick) {
  auto largestStep = [](std::size_t from, std::size_t to) {
    int largest = 0;
    // Steps are taken two samples apart, between neighbouring frames of one channel. The loop
    // window spans 4800 frames (100 ms) on either side of songFrames_.
    for (std::size_t i = 2 * from + 2; i < 2 * to; ++i)
      largest = std::max(largest, std::abs(looped_[i] - looped_[i - 2]));
    return largest;
  };
  int inSong = largestStep(0, songFrames_ - kRate / 10);
  int atLoop = largestStep(songFrames_ - kRate / 10, songFrames_ + kRate / 10);
  EXPECT_LE(atLoop, inSong);
}

}  // namespace
