// Panning and effects judged on the rendered sound: left against right, the
// pitch of a saw from its zero crossings, and the level of a constant sample.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "music/XmPlayer.h"
#include "tests/music/CaseNames.h"
#include "tests/music/XmBuilder.h"

namespace {

constexpr int kTickFrames = 960;  // at the default 125 BPM
constexpr int kRampFrames = 128;  // volume changes settle within these
constexpr std::uint8_t kC5 = 61;  // the 32-value saw then plays at 16726 Hz
constexpr double kC5Rate = 16726.0;

std::vector<std::int16_t> RenderTicks(const TXmBuilder& builder, int ticks) {
  std::vector<std::uint8_t> image = builder.Build();
  auto module = TXmModule::Load(image.data(), image.size());
  EXPECT_NE(module, nullptr);
  std::vector<std::int16_t> out(2 * std::size_t(ticks) * kTickFrames);
  if (module) TXmPlayer(std::move(module), false).Render(out.data(), out.size() / 2);
  return out;
}

// Frames of one tick once its volume ramp is over.
struct TWindow {
  int from, to;
};

TWindow TickWindow(int tick) { return {tick * kTickFrames + kRampFrames, (tick + 1) * kTickFrames}; }

// Summed magnitudes of the left and right channels over a window.
std::pair<double, double> Levels(const std::vector<std::int16_t>& out, TWindow window) {
  double left = 0, right = 0;
  for (int frame = window.from; frame < window.to; ++frame) {
    left += std::abs(out[2 * frame]);
    right += std::abs(out[2 * frame + 1]);
  }
  return {left, right};
}

// The rate the saw is played at: it rises through zero once a cycle of 32
// samples, so the spacing of those crossings gives the rate.
double SawRate(const std::vector<std::int16_t>& out, TWindow window) {
  std::vector<double> crossings;
  for (int frame = window.from + 1; frame < window.to; ++frame) {
    int before = out[2 * (frame - 1)], now = out[2 * frame];
    if (before < 0 && now >= 0) crossings.push_back(frame - 1 + double(-before) / (now - before));
  }
  if (crossings.size() < 2) return 0;
  return (crossings.size() - 1) / (crossings.back() - crossings.front()) * TXmPlayer::kRate * 32;
}

// The saw replaced by a constant, so the output level is the voice volume.
void ConstantSample(TXmBuilder& builder) {
  TTestSample& sample = builder.instruments[0].samples[0];
  sample.data.assign(32, 100);
  sample.loopStart = 0;
  sample.loopLength = 32;
}

struct TStereoCase {
  const char* name;
  std::function<void(TXmBuilder&)> setup;  // row 0 holds C-5 with instrument 1
  int tick;
  int pan;  // 0 left .. 255 right
};

class XmStereo : public testing::TestWithParam<TStereoCase> {};

TEST_P(XmStereo, LeftAndRightFollowThePanning) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  ConstantSample(builder);
  builder.Cell(0, 0) = {kC5, 1, 0, 0, 0};
  GetParam().setup(builder);
  std::vector<std::int16_t> out = RenderTicks(builder, GetParam().tick + 1);
  auto [left, right] = Levels(out, TickWindow(GetParam().tick));
  ASSERT_GT(left + right, 0);
  EXPECT_NEAR(255 * right / (left + right), GetParam().pan, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Panning, XmStereo,
    testing::Values(
        TStereoCase{"Centre", [](TXmBuilder&) {}, 1, 128},
        TStereoCase{"SamplePanning", [](TXmBuilder& b) { b.instruments[0].samples[0].panning = 40; }, 1, 40},
        TStereoCase{"SetPanning8xx", [](TXmBuilder& b) { b.Cell(0, 0).effect = 0x8, b.Cell(0, 0).parameter = 0xC0; },
                    1, 192},
        TStereoCase{"CoarsePanningE8x",
                    [](TXmBuilder& b) { b.Cell(0, 0).effect = 0xE, b.Cell(0, 0).parameter = 0x83; }, 1, 48},
        // four to the right on each tick after the first
        TStereoCase{"PanningSlidePxy",
                    [](TXmBuilder& b) { b.Cell(0, 0).effect = 0x19, b.Cell(0, 0).parameter = 0x40; }, 3, 140},
        TStereoCase{"VolumeColumnPanningCx", [](TXmBuilder& b) { b.Cell(0, 0).volume = 0xC2; }, 1, 32},
        // four to the left on every tick of the row, the first too
        TStereoCase{"VolumeColumnSlideLeftDx", [](TXmBuilder& b) { b.Cell(0, 0).volume = 0xD4; }, 3, 112},
        TStereoCase{"VolumeColumnSlideRightEx", [](TXmBuilder& b) { b.Cell(0, 0).volume = 0xE4; }, 3, 144},
        // envelope 48 moves the centre by (48 - 32) x 4
        TStereoCase{"PanningEnvelope",
                    [](TXmBuilder& b) { b.instruments[0].panningEnvelope = {{0, 48}, {10, 48}}; }, 3, 192}),
    kCaseName);

enum class TMeasure { Pitch, Level };

struct TEffectCase {
  const char* name;
  TMeasure measure;
  std::function<void(TXmBuilder&)> setup;  // six ticks a row; row 0 holds C-5 with instrument 1
  int tick;
  double expected;  // semitones from C-5, or the level as a share of full volume
};

class XmEffectFamily : public testing::TestWithParam<TEffectCase> {};

TEST_P(XmEffectFamily, ShowsInTheRenderedPitchOrLevel) {
  const TEffectCase& c = GetParam();
  TXmBuilder builder = TXmBuilder::OneVoice();
  if (c.measure == TMeasure::Level) ConstantSample(builder);
  builder.Cell(0, 0) = {kC5, 1, 0, 0, 0};
  TXmBuilder reference = builder;
  c.setup(builder);
  std::vector<std::int16_t> out = RenderTicks(builder, c.tick + 1);
  TWindow window = TickWindow(c.tick);
  if (c.measure == TMeasure::Pitch) {
    EXPECT_NEAR(std::log2(SawRate(out, window) / kC5Rate) * 12, c.expected, 0.02);
    return;
  }
  auto [left, right] = Levels(out, window);
  auto [fullLeft, fullRight] = Levels(RenderTicks(reference, c.tick + 1), window);
  EXPECT_NEAR((left + right) / (fullLeft + fullRight), c.expected, 0.02);
}

// Two more orders: pattern 1 plays G-5 on row 0 and E-5 on row 1, pattern 2
// plays E-5 on row 0; the effect on row 0 of order 0 decides which is heard.
void ThreeOrders(TXmBuilder& b, std::uint8_t effect, std::uint8_t parameter) {
  b.songLength = 3;
  b.order = {0, 1, 2};
  b.patterns.resize(3);
  b.Cell(0, 0).effect = effect;
  b.Cell(0, 0).parameter = parameter;
  b.Cell(1, 0) = {kC5 + 7, 1, 0, 0, 0};
  b.Cell(1, 1) = {kC5 + 4, 1, 0, 0, 0};
  b.Cell(2, 0) = {kC5 + 4, 1, 0, 0, 0};
}

std::function<void(TXmBuilder&)> Effect(std::uint8_t effect, std::uint8_t parameter, std::uint8_t volume = 0) {
  return [=](TXmBuilder& b) {
    b.Cell(0, 0).effect = effect;
    b.Cell(0, 0).parameter = parameter;
    b.Cell(0, 0).volume = volume;
  };
}

constexpr std::uint8_t kHalfVolume = 0x30;  // volume column: 32

// A linear semitone is 64 period units; porta speeds count four units each.
INSTANTIATE_TEST_SUITE_P(
    Families, XmEffectFamily,
    testing::Values(
        TEffectCase{"PortaUp", TMeasure::Pitch, Effect(0x1, 0x08), 3, 1.5},
        TEffectCase{"PortaDown", TMeasure::Pitch, Effect(0x2, 0x08), 3, -1.5},
        TEffectCase{"TonePortaHalfwayToD5", TMeasure::Pitch,
                    [](TXmBuilder& b) { b.Cell(0, 1) = {kC5 + 2, 0, 0, 0x3, 0x08}; }, 8, 1},
        TEffectCase{"TonePortaStopsAtD5", TMeasure::Pitch,
                    [](TXmBuilder& b) { b.Cell(0, 1) = {kC5 + 2, 0, 0, 0x3, 0x08}; }, 11, 2},
        // sine 96 of 256 at position 16, depth 8: 24 period units
        TEffectCase{"Vibrato", TMeasure::Pitch, Effect(0x4, 0x48), 2, -24 / 64.0},
        TEffectCase{"ArpeggioSecondInterval", TMeasure::Pitch, Effect(0x0, 0x47), 2, 7},
        TEffectCase{"FinePortaUp", TMeasure::Pitch, Effect(0xE, 0x18), 3, 0.5},
        TEffectCase{"FinePortaDown", TMeasure::Pitch, Effect(0xE, 0x28), 3, -0.5},
        TEffectCase{"ExtraFinePortaUp", TMeasure::Pitch, Effect(0x21, 0x18), 3, 8 / 64.0},
        TEffectCase{"ExtraFinePortaDown", TMeasure::Pitch, Effect(0x21, 0x2F), 3, -15 / 64.0},
        TEffectCase{"PositionJump", TMeasure::Pitch, [](TXmBuilder& b) { ThreeOrders(b, 0xB, 0x02); }, 7, 4},
        TEffectCase{"PatternBreak", TMeasure::Pitch, [](TXmBuilder& b) { ThreeOrders(b, 0xD, 0x01); }, 7, 4},
        // sine 96 of 256 at position 16, depth 8: 12 volume steps up
        TEffectCase{"Tremolo", TMeasure::Level, Effect(0x7, 0x48, kHalfVolume), 2, 44 / 64.0},
        TEffectCase{"FineVolumeSlideUp", TMeasure::Level, Effect(0xE, 0xA4, kHalfVolume), 3, 36 / 64.0},
        TEffectCase{"FineVolumeSlideDown", TMeasure::Level, Effect(0xE, 0xB4, kHalfVolume), 3, 28 / 64.0},
        TEffectCase{"GlobalVolume", TMeasure::Level, Effect(0x10, 0x20), 1, 0.5},
        TEffectCase{"GlobalVolumeSlide", TMeasure::Level, Effect(0x11, 0x04), 3, 52 / 64.0},
        // silence before the saw: only an offset past it sounds at once
        TEffectCase{"SampleOffset", TMeasure::Level,
                    [](TXmBuilder& b) {
                      TTestSample& sample = b.instruments[0].samples[0];
                      sample.data.insert(sample.data.begin(), 256, 0);
                      sample.loopStart = 256;
                      b.Cell(0, 0).effect = 0x9;
                      b.Cell(0, 0).parameter = 0x01;
                    },
                    0, 1}),
    kCaseName);

}  // namespace

namespace {

constexpr int kTicksPerRow = 6;

struct TSlideOutCase {
  const char* name;
  bool linear;
  std::uint8_t parameter;  // of the porta down on every row but the one with the next note
  int lastSoundingTick;
};

class XmSlideOut : public testing::TestWithParam<TSlideOutCase> {};

// A porta down from C-0 takes the period far past the table's bottom, down
// to the last period, and stops the voice on the tick that goes beyond it;
// the next note sounds again.
TEST_P(XmSlideOut, StopsTheVoicePastTheLastPeriodUntilTheNextNote) {
  const TSlideOutCase& c = GetParam();
  TXmBuilder builder = TXmBuilder::OneVoice();
  ConstantSample(builder);
  builder.linear = c.linear;
  for (int row = 0; row < 64; ++row) builder.Cell(0, row) = {0, 0, 0, 0x2, c.parameter};
  builder.Cell(0, 0).note = 1;
  builder.Cell(0, 0).instrument = 1;
  int stopTick = c.lastSoundingTick + 1;
  int nextRow = stopTick / kTicksPerRow + 1;
  builder.Cell(0, nextRow) = {kC5, 1, 0, 0, 0};
  std::vector<std::int16_t> out = RenderTicks(builder, nextRow * kTicksPerRow + 1);
  auto sound = [&](int tick) {
    auto [left, right] = Levels(out, TickWindow(tick));
    return left + right;
  };
  EXPECT_GT(sound(c.lastSoundingTick), 0);
  EXPECT_EQ(sound(stopTick), 0);
  EXPECT_EQ(sound(nextRow * kTicksPerRow - 1), 0);
  EXPECT_GT(sound(nextRow * kTicksPerRow), 0);
}

// Linear: C-0 is period 7680; 199 x 4 units a tick reach 14844 exactly on
// tick 10, the ninth sliding tick. Amiga: C-0 is 27392; 255 x 4 units a tick
// reach 65132 on tick 44 and pass 16 bits on the next.
INSTANTIATE_TEST_SUITE_P(Tables, XmSlideOut,
                         testing::Values(TSlideOutCase{"LinearPast14844", true, 0xC7, 10},
                                         TSlideOutCase{"AmigaPast16Bits", false, 0xFF, 44}),
                         kCaseName);

}  // namespace
