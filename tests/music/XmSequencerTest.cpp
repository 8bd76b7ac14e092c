/*
 * Drives an XM module player through its sequencer, pitch tables, mixer and effects, one behaviour
 * per test. Each test edits a TXmBuilder, turns it into a module image, and wraps the loaded
 * module in a TXmPlayer. It then either steps the player one tick at a time and reads the channel
 * state, or renders interleaved stereo frames and inspects the samples. Parameterised suites list
 * their cases in a struct, and kCaseName names each instance from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "music/XmPlayer.h"
#include "tests/music/CaseNames.h"
#include "tests/music/XmBuilder.h"

namespace {

// Note number the tests use as the reference pitch: with no finetune or relative note it sounds at
// 8363 Hz in the linear pitch cases below.
constexpr std::uint8_t kC4 = 49;

// A module that fails to load is recorded as a non-fatal test failure and yields nullptr. playOnce
// is handed to the player, so it decides whether the song stops at its end or loops.
std::unique_ptr<TXmPlayer> Player(const TXmBuilder& builder, bool playOnce = false) {
  std::vector<std::uint8_t> image = builder.Build();
  auto module = TXmModule::Load(image.data(), image.size());
  EXPECT_NE(module, nullptr);
  return module ? std::make_unique<TXmPlayer>(std::move(module), playOnce) : nullptr;
}

// Channel 0's voice volume after each of the next ticks.
std::vector<int> VolumesOverTicks(TXmPlayer& player, int ticks) {
  // The volume is read after each StepTick, so index 0 holds the state after the row's first tick.
  std::vector<int> volumes;
  for (int tick = 0; tick < ticks; ++tick) {
    player.StepTick();
    volumes.push_back(player.ChannelVolume(0));
  }
  return volumes;
}

// The voice volume the mixer uses for a channel volume, full envelope and fadeout.
int VoiceVolume(int channelVolume, int envelope = 64, int fadeout = 65536) {
  // The product needs 64 bits. At full volume, 64 × 255 × 64 × 64 × 65536 is about 4.4e12, and
  // shifting right by 35 gives 127, the value the key-off and tremor tests expect.
  std::int64_t level = std::int64_t{channelVolume} * 255 * 64;
  return static_cast<int>((level * envelope * fadeout) >> 35);
}

// Cases for effect Fxx: the parameter and the speed, BPM and frame count per tick expected after
// the first tick. The frame counts fit 120000 / bpm rounded down: 960 at 125, 3750 at 32 and 470
// at 255.
struct TSpeedCase {
  const char* name;
  std::uint8_t parameter;
  int speed, bpm, samplesPerTick;
};

class XmSpeedEffect : public testing::TestWithParam<TSpeedCase> {};

TEST_P(XmSpeedEffect, SetsSpeedBelow32AndBpmFrom32) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // The cell fields are ordered note, instrument, volume column, effect and effect parameter, as
  // the other cells in this file show.
  builder.Cell(0, 0) = {0, 0, 0, 0xF, GetParam().parameter};
  auto player = Player(builder);
  player->StepTick();
  EXPECT_EQ(player->Speed(), GetParam().speed);
  EXPECT_EQ(player->Bpm(), GetParam().bpm);
  EXPECT_EQ(player->SamplesPerTick(), GetParam().samplesPerTick);
}

// 0x1F still sets the speed and 0x20 already sets the BPM. F00 changes nothing and leaves speed 6
// at BPM 125, so 6 and 125 are the builder's defaults.
INSTANTIATE_TEST_SUITE_P(Values, XmSpeedEffect,
                         testing::Values(TSpeedCase{"F1F", 0x1F, 31, 125, 960}, TSpeedCase{"F20", 0x20, 6, 32, 3750},
                                         TSpeedCase{"F01", 0x01, 1, 125, 960}, TSpeedCase{"FFF", 0xFF, 6, 255, 470},
                                         TSpeedCase{"F00", 0x00, 6, 125, 960}),
                         kCaseName);

// Four rows at speed 1 make four ticks of 960 frames. Play once therefore renders 3840 of the
// 10000 frames asked for, while the looping player fills them all.
TEST(XmSequencer, PlayOnceEndsAtTheSongsEndAndLoopingRestarts) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.patterns[0].rows = 4;
  builder.speed = 1;
  builder.Cell(0, 0).note = kC4;
  builder.Cell(0, 0).instrument = 1;
  // Prefilled with 1 so that the silence check below shows that Render zeroes frames past the
  // song's end rather than leaving them untouched.
  std::vector<std::int16_t> out(2 * 10000, 1);
  auto once = Player(builder, true);
  EXPECT_EQ(once->Render(out.data(), 10000), 4u * 960);
  EXPECT_TRUE(once->Ended());
  // Index 2 × 9999 is the left sample of the last frame.
  EXPECT_EQ(out[2 * 9999], 0);  // the rest is silence
  auto looping = Player(builder, false);
  EXPECT_EQ(looping->Render(out.data(), 10000), 10000u);
  EXPECT_FALSE(looping->Ended());
}

// Each case places effect cells by pattern and row and gives the number of rows play once gets
// through before it ends.
struct TSongEndCase {
  const char* name;
  std::vector<std::tuple<int, int, TTestCell>> cells;  // pattern, row, cell
  int rowsPlayed;
};

class XmPlayOnceEnd : public testing::TestWithParam<TSongEndCase> {};

// Two orders of four one-tick rows. Play once ends at the song's end or when
// a jump or break lands on a row that has already been played; a looping song
// plays on either way.
TEST_P(XmPlayOnceEnd, EndsWhenTheSongComesBackToAPlayedRow) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.speed = 1;
  builder.songLength = 2;
  builder.order = {0, 1};
  builder.patterns.assign(2, TTestPattern{4, {}, {}});
  // The structured binding unpacks each (pattern, row, cell) tuple into its place in the builder.
  for (const auto& [pattern, row, cell] : GetParam().cells) builder.Cell(pattern, row) = cell;
  std::vector<std::int16_t> out(2 * 100 * 960);
  // Every row is one tick of 960 frames, so the rendered frame count divided by 960 is the number
  // of rows played. The looping player must fill all 100 rows' worth.
  EXPECT_EQ(Player(builder, true)->Render(out.data(), 100 * 960), GetParam().rowsPlayed * 960u);
  EXPECT_EQ(Player(builder, false)->Render(out.data(), 100 * 960), 100 * 960u);
}

// Traces: B00 on row 1 plays rows 0 and 1, then lands on played row 0, giving 2. B01 on row 0
// plays that row and then order 1's four, giving 5. E60 and E62 play rows 0 and 1 three times,
// then rows 2 and 3 and order 1, giving 12. D02 plays row 0, then order 1's rows 2 and 3; B01
// plays rows 0 to 3 once more, giving 7.
INSTANTIATE_TEST_SUITE_P(
    Songs, XmPlayOnceEnd,
    testing::Values(TSongEndCase{"Straight", {}, 8},
                    TSongEndCase{"LastRowJumpsBackToTheStart", {{1, 3, {0, 0, 0, 0xB, 0x00}}}, 8},
                    TSongEndCase{"FirstPatternJumpsBackToItself", {{0, 1, {0, 0, 0, 0xB, 0x00}}}, 2},
                    TSongEndCase{"ForwardJumpPlaysOn", {{0, 0, {0, 0, 0, 0xB, 0x01}}}, 5},
                    TSongEndCase{"PatternLoopPlaysOn", {{0, 0, {0, 0, 0, 0xE, 0x60}}, {0, 1, {0, 0, 0, 0xE, 0x62}}}, 12},
                    // the break skips rows 0 and 1 of order 1, so the first
                    // jump back there plays them; the second ends the song
                    TSongEndCase{"JumpToRowsSkippedByABreakPlaysThem",
                                 {{0, 0, {0, 0, 0, 0xD, 0x02}}, {1, 3, {0, 0, 0, 0xB, 0x01}}}, 7}),
    kCaseName);

// Restart position written to the module and the order position expected once the song has run
// past its last order.
struct TRestartCase {
  const char* name;
  std::uint16_t restart;
  int orderAfterEnd;
};

class XmRestart : public testing::TestWithParam<TRestartCase> {};

TEST_P(XmRestart, ContinuesAtTheRestartPositionOrAtTheStart) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.patterns[0].rows = 1;
  builder.speed = 1;
  builder.songLength = 3;
  builder.order = {0, 0, 0};
  builder.restart = GetParam().restart;
  auto player = Player(builder);
  // Three one-row orders at speed 1: the third tick plays order 2 and moves past the end. A
  // restart position at or beyond the song length, such as 3 or 200, sends the player back to
  // order 0.
  for (int tick = 0; tick < 3; ++tick) player->StepTick();
  EXPECT_EQ(player->OrderPosition(), GetParam().orderAfterEnd);
}

INSTANTIATE_TEST_SUITE_P(Positions, XmRestart,
                         testing::Values(TRestartCase{"AtOrder1", 1, 1}, TRestartCase{"AtOrder2", 2, 2},
                                         TRestartCase{"AtTheSongLength", 3, 0}, TRestartCase{"FarBeyond", 200, 0}),
                         kCaseName);

TEST(XmSequencer, MissingPatternsPlayAsSilent64RowPatterns) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // The header claims ten patterns, and the order list points at pattern 20, past all of them.
  builder.patternCountOverride = 10;
  builder.patterns.assign(10, TTestPattern{});
  builder.order = {20};
  auto player = Player(builder, true);
  std::vector<std::int16_t> out(2 * 400000, 7);
  // 64 rows × the default speed of 6 × 960 frames gives 368640 frames. The buffer is prefilled
  // with 7, so the loop checks that both the played part and the tail are zero.
  EXPECT_EQ(player->Render(out.data(), 400000), 64u * 6 * 960);
  for (std::int16_t value : out) ASSERT_EQ(value, 0);
}

TEST(XmSequencer, PatternBreakTakesItsRowInDecimalDigits) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.speed = 1;
  builder.songLength = 2;
  builder.order = {0, 0};
  // Parameter 0x12 is read as the decimal digits 1 and 2, so the break lands on row 12, not row
  // 18.
  builder.Cell(0, 0) = {0, 0, 0, 0xD, 0x12};
  auto player = Player(builder);
  player->StepTick();
  EXPECT_EQ(player->OrderPosition(), 1);
  EXPECT_EQ(player->Row(), 12);
}

TEST(XmSequencer, PausedRendersSilenceWithoutAdvancing) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0) = {kC4, 1, 0, 0, 0};
  auto player = Player(builder);
  // Pausing before the first Render means the note in row 0 is never triggered, which the last
  // check relies on.
  player->SetPaused(true);
  std::vector<std::int16_t> out(2 * 5000, 3);
  EXPECT_EQ(player->Render(out.data(), 5000), 5000u);
  for (std::int16_t value : out) ASSERT_EQ(value, 0);
  EXPECT_EQ(player->Row(), 0);
  EXPECT_EQ(player->Tick(), 0);
  EXPECT_FALSE(player->ChannelSounding(0));
}

// Cases: frequency table, note, sample finetune and relative note, and the frequency expected
// after the first tick. The check allows 0.1 % either way.
struct TPitchCase {
  const char* name;
  bool linear;
  std::uint8_t note;
  std::int8_t finetune, relativeNote;
  double frequency;
};

class XmPitch : public testing::TestWithParam<TPitchCase> {};

TEST_P(XmPitch, NoteFrequencyFollowsTheTable) {
  const TPitchCase& c = GetParam();
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.linear = c.linear;
  builder.instruments[0].samples[0].finetune = c.finetune;
  builder.instruments[0].samples[0].relativeNote = c.relativeNote;
  builder.Cell(0, 0) = {c.note, 1, 0, 0, 0};
  auto player = Player(builder);
  player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), c.frequency, c.frequency * 0.001);
}

// Linear tables double per 12 semitones, and finetune 64 is half a semitone. Amiga cases divide
// 14317456 by the period: 1712 at C4, 856 an octave up, and 1814 at finetune -128. Note 81 plus 40
// asks for 72 semitones above C4 but gets 4480 / 768 octaves, which is 70 semitones. The low cases
// get note 1's pitch, C4 / 16 (period 1712 × 16).
INSTANTIATE_TEST_SUITE_P(
    Tables, XmPitch,
    testing::Values(TPitchCase{"LinearC4", true, kC4, 0, 0, 8363.0},
                    TPitchCase{"LinearA4", true, kC4 + 9, 0, 0, 8363.0 * std::exp2(9 / 12.0)},
                    TPitchCase{"LinearRelativeOctave", true, kC4, 0, 12, 16726.0},
                    TPitchCase{"LinearFinetuneHalfSemitone", true, kC4, 64, 0, 8363.0 * std::exp2(0.5 / 12)},
                    TPitchCase{"AmigaC4", false, kC4, 0, 0, 14317456.0 / 1712},
                    TPitchCase{"AmigaC5", false, kC4 + 12, 0, 0, 14317456.0 / 856},
                    TPitchCase{"AmigaFinetuneNegative", false, kC4, -128, 0, 14317456.0 / 1814},
                    // pitches beyond the table are held at its edges, not dropped
                    TPitchCase{"LinearAboveTheTableHeldAtTheTop", true, 81, 0, 40, 8363.0 * std::exp2(4480 / 768.0)},
                    TPitchCase{"LinearBelowTheTableHeldAtTheBottom", true, 1, 0, -40, 8363.0 / 16},
                    TPitchCase{"AmigaBelowTheTableHeldAtTheBottom", false, 1, 0, -40, 14317456.0 / 27392}),
    kCaseName);

TEST(XmMixer, RenderedPitchMatchesTheNote) {
  // The 32-value saw at C-5 is read at 16726 samples a second: 522.7 cycles.
  TXmBuilder builder = TXmBuilder::OneVoice();
  // 48000 frames equal one second here, since 960 frames make one 125 BPM tick.
  builder.Cell(0, 0) = {kC4 + 12, 1, 0, 0, 0};
  auto player = Player(builder);
  std::vector<std::int16_t> out(2 * 48000);
  player->Render(out.data(), 48000);
  int cycles = 0;  // the saw rises through zero once a cycle
  // Steps through left-channel samples only, since even indices of the interleaved buffer are
  // left, and counts each rise from negative to non-negative.
  for (std::size_t i = 2; i < out.size(); i += 2)
    if (out[i - 2] < 0 && out[i] >= 0) ++cycles;
  EXPECT_NEAR(cycles, 522.7, 2);
}

TEST(XmMixer, NoteStartRampsInsteadOfJumping) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // 64 equal values looped over their whole length give a constant level, so any change in the
  // output comes from the volume ramps.
  TTestSample& dc = builder.instruments[0].samples[0];
  dc.data.assign(64, 100);
  dc.loopLength = 64;
  builder.Cell(0, 0) = {kC4, 1, 0, 0, 0};
  builder.Cell(0, 1) = {kC4, 1, 0x10, 0, 0};  // restarts at volume 0
  auto player = Player(builder);
  std::vector<std::int16_t> out(2 * 7000);
  player->Render(out.data(), 7000);
  EXPECT_LT(out[0], out[2 * 64]);       // rising during the first 128 frames
  EXPECT_EQ(out[2 * 200], out[2 * 300]);  // then steady
  int steady = out[2 * 5000];
  // Row 1 starts at frame 5760, six ticks of 960 frames. Sixty frames in, the old voice is still
  // ramping down. By frame 200 it has gone, and the new voice plays at volume 0.
  EXPECT_GT(out[2 * (5760 + 60)], 0);       // the old voice fades over the ramp
  EXPECT_LT(out[2 * (5760 + 60)], steady);
  EXPECT_EQ(out[2 * (5760 + 200)], 0);
}

TEST(XmEffects, VolumeSlideChangesTheVolumeOnEveryTickButTheFirst) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // A04 slides down by 4. The expected values run 64, 60, 56 and so on, with the first tick of the
  // row left alone.
  builder.Cell(0, 0) = {kC4, 1, 0, 0xA, 0x04};
  auto player = Player(builder);
  for (int tick = 0, volume = 64; tick < 6; ++tick) {
    player->StepTick();
    EXPECT_EQ(player->ChannelVolume(0), VoiceVolume(volume)) << "tick " << tick;
    volume -= 4;
  }
}

TEST(XmEffects, VolumeColumnSlideActsOnTheFirstTickToo) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0) = {kC4, 1, 0x73, 0, 0};  // slide up by 3 from 64 stays at 64
  // The bare cell with no note or instrument keeps the playing voice. The slide lands on tick 0 of
  // row 1 as well, giving 61, 58 … 46 over the six ticks.
  builder.Cell(0, 1) = {0, 0, 0x63, 0, 0};    // slide down by 3
  auto player = Player(builder);
  for (int tick = 0; tick < 6; ++tick) player->StepTick();
  EXPECT_EQ(player->ChannelVolume(0), VoiceVolume(64));
  for (int tick = 0, volume = 61; tick < 6; ++tick, volume -= 3) {
    player->StepTick();
    EXPECT_EQ(player->ChannelVolume(0), VoiceVolume(volume)) << "tick " << tick;
  }
}

TEST(XmEffects, KeyOffSilencesAtOnceWithoutVolumeEnvelope) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0) = {kC4, 1, 0, 0, 0};
  // Note 97 is the key-off note. With no volume envelope, the voice falls from full volume (127)
  // to 0 on the first tick of row 1.
  builder.Cell(0, 1) = {97, 0, 0, 0, 0};
  auto player = Player(builder);
  for (int tick = 0; tick < 6; ++tick) player->StepTick();
  EXPECT_EQ(player->ChannelVolume(0), 127);
  player->StepTick();
  EXPECT_EQ(player->ChannelVolume(0), 0);
}

TEST(XmEffects, KeyOffWithVolumeEnvelopeLeavesTheSustainAndFadesOut) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // The sustain index 1 points at (4, 32). Envelope position lags the tick count by one, so ticks
  // 0 and 1 both sit at position 0, and tick 3 sits at position 2, halfway to the sustain point.
  builder.instruments[0].volumeEnvelope = {{0, 64}, {4, 32}, {8, 16}};
  builder.instruments[0].sustain = 1;
  builder.instruments[0].fadeout = 1024;  // 2048 a tick once doubled
  builder.Cell(0, 0) = {kC4, 1, 0, 0, 0};
  builder.Cell(0, 2) = {0, 0, 0, 0x14, 0};  // K00
  auto player = Player(builder);
  std::vector<int> volumes;
  for (int tick = 0; tick < 16; ++tick) {
    player->StepTick();
    volumes.push_back(player->ChannelVolume(0));
  }
  EXPECT_EQ(volumes[0], VoiceVolume(64, 64));
  EXPECT_EQ(volumes[1], VoiceVolume(64, 64));  // the first point holds for two ticks
  EXPECT_EQ(volumes[3], VoiceVolume(64, 48));  // halfway to the sustain point
  EXPECT_EQ(volumes[11], VoiceVolume(64, 32));  // held at the sustain point
  // key-off at tick 12: the envelope moves on and the fadeout runs
  EXPECT_EQ(volumes[12], VoiceVolume(64, 32, 65536 - 2048));
  // Past key-off the envelope slides from 32 to 16 over positions 4 to 8, 4 per position: 28 at
  // position 5 and 20 at position 7. The fadeout loses 2048 on each tick from the key-off tick
  // onwards.
  EXPECT_EQ(volumes[13], VoiceVolume(64, 28, 65536 - 2 * 2048));
  EXPECT_EQ(volumes[15], VoiceVolume(64, 20, 65536 - 4 * 2048));
}

TEST(XmEffects, EnvelopesMoveOnEveryTickEvenAtSpeedOne) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.speed = 1;
  builder.instruments[0].volumeEnvelope = {{0, 64}, {4, 0}};
  builder.Cell(0, 0) = {kC4, 1, 0, 0, 0};
  auto player = Player(builder);
  // The envelope drops 16 per position. At speed 1 each tick is also a new row, so the test shows
  // it advancing per tick, not per row.
  for (int envelope : {64, 64, 48, 32, 16, 0}) {  // the first point lasts two ticks
    player->StepTick();
    EXPECT_EQ(player->ChannelVolume(0), VoiceVolume(64, envelope));
  }
}

// As in FastTracker 2: the instrument number restarts the envelopes, a bare
// note only restarts the sample.
TEST(XmEffects, EnvelopesRestartWithTheInstrumentNumberNotTheNote) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // Speed 2 puts rows 0, 1 and 2 on ticks 0–1, 2–3 and 4–5. The envelope falls 8 per position, so
  // the bare note in row 1 continues it at 56 and 48, and the instrument in row 2 starts it again
  // at 64.
  builder.speed = 2;
  builder.instruments[0].volumeEnvelope = {{0, 64}, {8, 0}};
  builder.Cell(0, 0) = {kC4, 1, 0, 0, 0};
  builder.Cell(0, 1) = {kC4 + 2, 0, 0, 0, 0};
  builder.Cell(0, 2) = {kC4, 1, 0, 0, 0};
  auto player = Player(builder);
  EXPECT_EQ(VolumesOverTicks(*player, 6), (std::vector<int>{VoiceVolume(64, 64), VoiceVolume(64, 64), VoiceVolume(64, 56),
                                        VoiceVolume(64, 48), VoiceVolume(64, 64), VoiceVolume(64, 64)}));
}

struct TAutoVibratoCase {
  const char* name;
  std::uint8_t type, sweep;
  // Expected pitch offsets in semitones after the second and third ticks, converted to frequency
  // around 8363 Hz with a 0.05 Hz margin.
  double semitoneAtTick1, semitoneAtTick2;
};

class XmAutoVibrato : public testing::TestWithParam<TAutoVibratoCase> {};

// Depth 8, rate 16: the sine is 24 at position 16 and 45 at 32, which raise
// the pitch by 24 x 8 / 64 = 3 and 45 x 8 / 64 = 5 sixty-fourths of a semitone.
TEST_P(XmAutoVibrato, StartsUpwardsScaledByDepthAndSweep) {
  const TAutoVibratoCase& c = GetParam();
  TXmBuilder builder = TXmBuilder::OneVoice();
  TTestInstrument& instrument = builder.instruments[0];
  instrument.vibratoType = c.type;
  instrument.vibratoSweep = c.sweep;
  instrument.vibratoDepth = 8;
  instrument.vibratoRate = 16;
  builder.Cell(0, 0) = {kC4, 1, 0, 0, 0};
  auto player = Player(builder);
  player->StepTick();
  player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), 8363 * std::exp2(c.semitoneAtTick1 / 12), 0.05);
  player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), 8363 * std::exp2(c.semitoneAtTick2 / 12), 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Waves, XmAutoVibrato,
    testing::Values(TAutoVibratoCase{"Sine", 0, 0, 3 / 64.0, 5 / 64.0},
                    TAutoVibratoCase{"Square", 1, 0, 8 / 64.0, 8 / 64.0},
                    TAutoVibratoCase{"SineSweptOverFourTicks", 0, 4, 0 / 64.0, 2 / 64.0}),
    kCaseName);

TEST(XmEffects, RetriggerRestartsTheSampleAndTheEnvelopes) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.instruments[0].volumeEnvelope = {{0, 64}, {8, 0}};
  // E93 retriggers every third tick. Ticks 3 to 5 repeat the envelope values of ticks 0 to 2, so
  // the envelope restarts along with the sample.
  builder.Cell(0, 0) = {kC4, 1, 0, 0xE, 0x93};  // again on tick 3
  auto player = Player(builder);
  EXPECT_EQ(VolumesOverTicks(*player, 6), (std::vector<int>{VoiceVolume(64, 64), VoiceVolume(64, 64), VoiceVolume(64, 56),
                                        VoiceVolume(64, 64), VoiceVolume(64, 64), VoiceVolume(64, 56)}));
}

// Tremor's phases and multi retrigger's interval count on across the rows
// that carry them; the silence of tremor ends with the effect.
TEST(XmEffects, TremorAndMultiRetriggerCountAcrossRows) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // Expected list: ticks 1–3 and 7–9 are on and ticks 4–5 and 10–11 off. Ticks 0 and 6, the first
  // ticks of rows, keep the level before them. Tick 12 falls on a row without the effect and is
  // full again.
  builder.Cell(0, 0) = {kC4, 1, 0, 0x1D, 0x21};  // T21: three ticks on, two off
  builder.Cell(0, 1) = {0, 0, 0, 0x1D, 0x00};
  auto tremor = Player(builder);
  std::vector<int> volumes;
  for (int tick = 0; tick < 13; ++tick) {
    tremor->StepTick();
    volumes.push_back(tremor->ChannelVolume(0));
  }
  EXPECT_EQ(volumes, (std::vector<int>{127, 127, 127, 127, 0, 0, 0, 127, 127, 127, 0, 0, 127}));

  // The builder is reused: these cells overwrite the tremor ones. Softening lands on ticks 1, 3, 5
  // and 7, so the two-tick count runs on through row 1's first tick and ends at volume 0.
  builder.Cell(0, 0) = {kC4, 1, 0, 0x1B, 0x52};  // R52: every two ticks, 16 softer
  builder.Cell(0, 1) = {0, 0, 0, 0x1B, 0x00};
  auto retrigger = Player(builder);
  volumes.clear();
  for (int tick = 0; tick < 8; ++tick) {
    retrigger->StepTick();
    volumes.push_back(retrigger->ChannelVolume(0));
  }
  EXPECT_EQ(volumes, (std::vector<int>{VoiceVolume(64), VoiceVolume(48), VoiceVolume(48), VoiceVolume(32),
                                       VoiceVolume(32), VoiceVolume(16), VoiceVolume(16), 0}));
}

// E5x changes the pitch of the note it comes with; the module's own sample
// keeps its finetune, so a later note or a second play sounds the same.
TEST(XmEffects, FinetuneCommandLeavesTheSampleUnchanged) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // +112 is 112/128 of a semitone, which is 56/768 of an octave, the exponent in the first check.
  builder.Cell(0, 0) = {kC4, 1, 0, 0xE, 0x5F};  // finetune +112
  builder.Cell(0, 1) = {kC4, 1, 0, 0, 0};
  auto player = Player(builder);
  player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), 8363.0 * std::exp2(56 / 768.0), 1.0);
  for (int tick = 0; tick < 6; ++tick) player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), 8363.0, 1.0);
  EXPECT_EQ(player->Module().instruments[0].samples[0].finetune, 0);
}

TEST(XmEffects, ArpeggioCyclesBaseAndTheTwoIntervals) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // Parameter 0x47 adds 4 and then 7 semitones on successive ticks and returns to the base note on
  // every third tick.
  builder.Cell(0, 0) = {kC4, 1, 0, 0x0, 0x47};
  auto player = Player(builder);
  const double semitone = std::exp2(1 / 12.0);
  const double expected[] = {8363, 8363 * std::pow(semitone, 4), 8363 * std::pow(semitone, 7), 8363,
                             8363 * std::pow(semitone, 4)};
  for (double frequency : expected) {
    player->StepTick();
    EXPECT_NEAR(player->ChannelFrequency(0), frequency, 1.0);
  }
}

TEST(XmEffects, TonePortamentoSlidesToTheTargetWithoutRestarting) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0) = {kC4, 1, 0, 0, 0};
  // Row 1 starts on the seventh tick, which leaves the pitch alone. The next two ticks add half a
  // semitone each, and the pitch then stays on the target, so the note is never retriggered.
  builder.Cell(0, 1) = {kC4 + 1, 0, 0, 0x3, 0x08};  // 32 period units a tick, a semitone is 64
  auto player = Player(builder);
  for (int tick = 0; tick < 6; ++tick) player->StepTick();
  player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), 8363.0, 1.0);
  player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), 8363.0 * std::exp2(0.5 / 12), 1.0);
  player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), 8363.0 * std::exp2(1 / 12.0), 1.0);
  player->StepTick();
  EXPECT_NEAR(player->ChannelFrequency(0), 8363.0 * std::exp2(1 / 12.0), 1.0);
}

TEST(XmEffects, SampleOffsetBeyondTheSampleDoesNotStartTheNote) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  // 901 asks for an offset of 256 samples into a 32-sample sample, so the note is dropped rather
  // than started.
  builder.Cell(0, 0) = {kC4, 1, 0, 0x9, 0x01};  // 256 > the 32 samples
  auto player = Player(builder);
  player->StepTick();
  EXPECT_FALSE(player->ChannelSounding(0));
}

}  // namespace
