/*
 * Checks the XM loader by building small modules with TXmBuilder, sometimes patching or truncating
 * their bytes, and then looking at what TXmModule::Load returns. Refusal cases each start from the
 * same one-voice module that the baseline test shows to load, so a null result can only come from
 * the one change. Other tests truncate images at every length and render the surviving modules
 * with TXmPlayer to show partial data still plays. The rest pin down exact results: clamped sample
 * loops with their guard sample, mapping of out-of-range instruments and patterns, and the 4-bit
 * delta decoding.
 */
#include <gtest/gtest.h>

#include <functional>

#include "music/XmModule.h"
#include "music/XmPlayer.h"
#include "tests/music/CaseNames.h"
#include "tests/music/XmBuilder.h"

namespace {

std::unique_ptr<TXmModule> Load(const std::vector<std::uint8_t>& image) {
  return TXmModule::Load(image.data(), image.size());
}

// SetRows and the truncation tests count byte offsets from here, so this only holds while the
// builder writes a header of that usual size.
constexpr std::size_t kFirstPattern = 336;  // 60 + the usual header size of 276

// The change hook edits the builder before Build and the patch hook edits the built bytes; either
// may be left empty, and the test calls only the ones that are set.
struct TRefusal {
  const char* name;
  std::function<void(TXmBuilder&)> change;
  std::function<void(std::vector<std::uint8_t>&)> patch;
};

class XmLoaderRefusal : public testing::TestWithParam<TRefusal> {};

TEST_P(XmLoaderRefusal, RefusesTheModule) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0).note = 49;
  if (GetParam().change) GetParam().change(builder);
  std::vector<std::uint8_t> image = builder.Build();
  if (GetParam().patch) GetParam().patch(image);
  EXPECT_EQ(Load(image), nullptr);
}

// Writes the pattern's row count little-endian at bytes 5 and 6 of the first pattern header; for
// example, 257 becomes 0x01 at byte 5 and 0x01 at byte 6.
void SetRows(std::vector<std::uint8_t>& image, std::uint16_t rows) {
  image[kFirstPattern + 5] = rows & 0xFF;
  image[kFirstPattern + 6] = rows >> 8;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, XmLoaderRefusal,
    testing::Values(
        TRefusal{"PatternCountZero", [](TXmBuilder& b) { b.patternCountOverride = 0; }, {}},
        TRefusal{"SongLengthZero", [](TXmBuilder& b) { b.songLength = 0; }, {}},
        TRefusal{"SongLength257", [](TXmBuilder& b) { b.songLength = 257; }, {}},
        TRefusal{"ChannelsZero", [](TXmBuilder& b) { b.channels = 0; }, {}},
        TRefusal{"Channels65", [](TXmBuilder& b) { b.channels = 65; }, {}},
        TRefusal{"RowsZero", {}, [](std::vector<std::uint8_t>& i) { SetRows(i, 0); }},
        TRefusal{"Rows257", {}, [](std::vector<std::uint8_t>& i) { SetRows(i, 257); }},
        TRefusal{"Instruments129", [](TXmBuilder& b) { b.instruments.resize(129); }, {}},
        TRefusal{"SampleHeaderSize41", [](TXmBuilder& b) { b.instruments[0].sampleHeaderSize = 41; }, {}},
        TRefusal{"SeventeenSamples", [](TXmBuilder& b) { b.instruments[0].sampleCountOverride = 17; }, {}},
        TRefusal{"SampleLength4194304",
                 [](TXmBuilder& b) { b.instruments[0].samples[0].lengthOverride = 4194304; }, {}},
        TRefusal{"Patterns257", [](TXmBuilder& b) { b.patterns.assign(257, TTestPattern{}); }, {}},
        // all 65535 patterns present and well formed, so that nothing but the
        // pattern limit refuses the file
        TRefusal{"Patterns65535OfOneByteEach",
                 [](TXmBuilder& b) {
                   // Sixty-four channels is an accepted count, and each pattern declares 256 rows
                   // but stores only the single byte 0x80.
                   b.channels = 64;
                   b.patterns.assign(65535, TTestPattern{256, {}, {0x80}});
                 },
                 {}}),
    kCaseName);

// The baseline the refusals rely on: the unchanged one-voice module loads with one channel, 64
// rows, note 49 in the first cell and a 32-sample saw.
TEST(XmLoader, LoadsTheWellFormedModuleTheRefusalsStartFrom) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0).note = 49;
  auto module = Load(builder.Build());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->channels, 1);
  EXPECT_EQ(module->patterns[0].rows, 64);
  EXPECT_EQ(module->patterns[0].cells[0].note, 49);
  EXPECT_EQ(module->instruments[0].samples[0].length, 32);
}

// Takes the image by value, so each call truncates a fresh copy and the caller's image stays
// whole.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> image, std::size_t size) {
  image.resize(size);
  return image;
}

// The header fields end at byte 80; whatever follows may be missing.
TEST(XmLoader, ACutModuleLoadsWhatItHasAndPlaysSafely) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0) = {49, 1, 0, 0, 0};
  std::vector<std::uint8_t> image = builder.Build();
  std::vector<std::int16_t> out(2 * 4096);
  // Every prefix from empty to one byte short is tried: below 80 bytes the loader must refuse, and
  // from 80 on it must load something that renders 4096 frames without fault.
  for (std::size_t size = 0; size < image.size(); ++size) {
    auto module = Load(Cut(image, size));
    if (size < 80) {
      EXPECT_EQ(module, nullptr) << "cut at " << size;
      continue;
    }
    ASSERT_NE(module, nullptr) << "cut at " << size;
    TXmPlayer(std::move(module), false).Render(out.data(), 4096);
  }
  // A null pointer with a nonzero size must be refused rather than read.
  EXPECT_EQ(TXmModule::Load(nullptr, 100), nullptr);
}

TEST(XmLoader, MissingPatternBytesAreEmptyCells) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0) = {49, 1, 0, 0, 0};
  builder.Cell(0, 1) = {50, 1, 0, 0, 0};
  builder.Cell(0, 2) = {51, 1, 0, 0, 0};
  // every cell is packed as six bytes: cut after the second cell's note
  auto module = Load(Cut(builder.Build(), kFirstPattern + 9 + 6 + 2));
  ASSERT_NE(module, nullptr);
  const TXmPattern& pattern = module->patterns[0];
  EXPECT_EQ(pattern.rows, 64);
  ASSERT_GE(pattern.cellCount, 2u);
  EXPECT_EQ(pattern.cells[0].note, 49);
  EXPECT_EQ(pattern.cells[1].note, 50);
  // The second cell's instrument byte lies past the cut, so it reads as no instrument.
  EXPECT_EQ(pattern.cells[1].instrument, 0);
  EXPECT_TRUE(pattern.cellCount < 3 || pattern.cells[2].note == 0);
  // The instrument data follows the patterns and is cut away entirely, leaving no samples.
  EXPECT_EQ(module->instruments[0].sampleCount, 0);
}

// Missing sample bytes are silence; the sample keeps its length and loop, so
// a sustained note still sounds.
TEST(XmLoader, AModuleMissingItsLastByteKeepsItsLastSampleAsSilence) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0) = {49, 1, 0, 0, 0};
  std::vector<std::uint8_t> image = builder.Build();
  // Dropping the final byte removes only the last data byte of the last sample.
  auto module = Load(Cut(image, image.size() - 1));
  ASSERT_NE(module, nullptr);
  const TXmSample& saw = module->instruments[0].samples[0];
  ASSERT_EQ(saw.length, 32);
  EXPECT_EQ(saw.loop, TXmLoop::Forward);
  EXPECT_EQ(saw.loopLength, 32);
  // The saw's stored values are i*8-128, so index 30 holds (240-128)*256 = 28672 once widened.
  EXPECT_EQ(saw.data[30], (30 * 8 - 128) * 256);
  // The missing byte reads as zero instead of shortening the sample.
  EXPECT_EQ(saw.data[31], 0);
}

// A file declaring many long patterns of one byte each must not cost the
// memory of full patterns: cells are kept only up to the last event.
TEST(XmLoader, PatternsCostMemoryOnlyForTheEventsTheyHold) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.channels = 64;
  // At full size this would be 256 patterns of 256 rows by 64 channels, 4194304 cells, which is
  // far beyond what the footprint check allows.
  builder.patterns.assign(256, TTestPattern{256, {}, {0x80}});
  // Two empty cells, then a note 49 in the third, so pattern 1 keeps exactly three cells.
  builder.patterns[1].packed = {0x80, 0x80, 0x81, 49};
  std::vector<std::uint8_t> image = builder.Build();
  auto module = Load(image);
  ASSERT_NE(module, nullptr);
  EXPECT_LT(module->Footprint(), 16 * image.size());
  EXPECT_EQ(module->patterns[0].cells, nullptr);
  EXPECT_EQ(module->patterns[0].rows, 256);
  ASSERT_EQ(module->patterns[1].cellCount, 3u);
  EXPECT_EQ(module->patterns[1].cells[2].note, 49);
}

// The order names pattern 20 beyond the ten declared, so the count grows to the highest named
// pattern plus one, 21, and the missing pattern is empty with 64 rows, while pattern 3 keeps its
// own 16 rows.
TEST(XmLoader, OrderNamingMissingPatternsGetsEmpty64RowPatterns) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.patternCountOverride = 10;
  builder.patterns.assign(10, TTestPattern{16, {}, {}});
  builder.songLength = 2;
  builder.order = {20, 3};
  auto module = Load(builder.Build());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->patternCount, 21);
  EXPECT_EQ(module->patterns[20].rows, 64);
  EXPECT_EQ(module->patterns[20].cells, nullptr);
  EXPECT_EQ(module->patterns[3].rows, 16);
}

// Only one instrument exists, so 5 is mapped to 0, while 1 is kept.
TEST(XmLoader, InstrumentNumbersBeyondTheCountBecomeNone) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  builder.Cell(0, 0) = {49, 5, 0, 0, 0};
  builder.Cell(0, 1) = {49, 1, 0, 0, 0};
  auto module = Load(builder.Build());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->patterns[0].cells[0].instrument, 0);
  EXPECT_EQ(module->patterns[0].cells[1].instrument, 1);
}

// The loop fields are the raw header values; the expected fields give the clamped loop and the
// value of the guard sample stored one past the last sample, at index 10.
struct TLoopCase {
  const char* name;
  std::uint32_t loopStart, loopLength;
  std::uint8_t type;
  std::int32_t expectedStart, expectedLength;
  TXmLoop expectedLoop;
  std::int16_t expectedGuard;
};

class XmSampleLoop : public testing::TestWithParam<TLoopCase> {};

// The sample is 0, 1, ..., 9 (times 256 once widened to 16 bits).
TEST_P(XmSampleLoop, ClampsTheLoopAndSetsTheGuardSample) {
  const TLoopCase& c = GetParam();
  TXmBuilder builder = TXmBuilder::OneVoice();
  TTestSample& sample = builder.instruments[0].samples[0];
  sample.data.clear();
  for (int i = 0; i < 10; ++i) sample.data.push_back(static_cast<std::int8_t>(i));
  sample.loopStart = c.loopStart;
  sample.loopLength = c.loopLength;
  sample.loopType = c.type;
  auto module = Load(builder.Build());
  ASSERT_NE(module, nullptr);
  const TXmSample& loaded = module->instruments[0].samples[0];
  EXPECT_EQ(loaded.loopStart, c.expectedStart);
  EXPECT_EQ(loaded.loopLength, c.expectedLength);
  EXPECT_EQ(loaded.loop, c.expectedLoop);
  EXPECT_EQ(loaded.data[9], 9 * 256);
  // The guard holds the value that playback reaches after the last sample: the loop start for a
  // forward loop, the last sample for ping-pong, and zero without a loop.
  EXPECT_EQ(loaded.data[10], c.expectedGuard);
}

// Type 1 is forward, 2 ping-pong and 0 none; for example, start 2 with length 50 clamps to 10-2 =
// 8, and start 30 clamps to 10 with no loop left.
INSTANTIATE_TEST_SUITE_P(
    Loops, XmSampleLoop,
    testing::Values(TLoopCase{"Forward", 2, 4, 1, 2, 4, TXmLoop::Forward, 2 * 256},
                    TLoopCase{"RunningPastTheEnd", 2, 50, 1, 2, 8, TXmLoop::Forward, 2 * 256},
                    TLoopCase{"StartingBeyondTheEnd", 30, 4, 1, 10, 0, TXmLoop::None, 0},
                    TLoopCase{"PingPong", 0, 10, 2, 0, 10, TXmLoop::PingPong, 9 * 256},
                    TLoopCase{"ZeroLength", 2, 0, 1, 2, 0, TXmLoop::None, 0},
                    TLoopCase{"NoLoopType", 2, 4, 0, 2, 0, TXmLoop::None, 0}),
    kCaseName);

// Nibbles map through the table to 1, 4, -1, -128, 8, 8, -128, -128; the running sum reaches -108,
// then -236 wraps to 20, and 20-128 gives -108.
TEST(XmLoader, FourBitDeltaDecoderSumsNibblesLowFirst) {
  std::uint8_t table[16] = {0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
  // nibbles in order: 1, 3, 8, 15, 4, 4, then 15 twice wraps the 8-bit sum
  std::uint8_t packed[] = {0x31, 0xF8, 0x44, 0xFF};
  std::int16_t out[8] = {};
  DecodeXmDelta4(table, packed, 8, out);
  const std::int16_t expected[8] = {1, 5, 4, -124, -116, -108, 20, -108};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i] * 256) << i;
}

// Five nibbles need three packed bytes after the 16-byte table, and the second instrument only
// reads correctly if the loader skips exactly those 19 bytes.
TEST(XmLoader, ReadsFourBitPackedSamplesAndWhatFollowsThem) {
  TXmBuilder builder = TXmBuilder::OneVoice();
  TTestSample& packed = builder.instruments[0].samples[0];
  packed.data.clear();
  packed.lengthOverride = 5;  // five samples in 16 + 3 bytes
  packed.loopType = 0;
  packed.reserved = 0xAD;
  packed.stored = {0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x21, 0x83, 0x0F};
  TTestInstrument second;
  second.samples.emplace_back().data = {5, -5};
  builder.instruments.push_back(second);
  std::vector<std::uint8_t> image = builder.Build();
  auto module = TXmModule::Load(image.data(), image.size());
  ASSERT_NE(module, nullptr);
  const std::int16_t* first = module->instruments[0].samples[0].data;
  // Bytes 0x21, 0x83 and 0x0F give the nibbles 1, 2, 3, 8 and 15, which map to 1, 2, 4, -1 and
  // -128 and sum to 1, 3, 7, 6 and -122.
  const std::int16_t expected[] = {1, 3, 7, 6, -122};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(first[i], expected[i] * 256) << i;
  const TXmSample& next = module->instruments[1].samples[0];
  ASSERT_EQ(next.length, 2);
  EXPECT_EQ(next.data[0], 5 * 256);
  EXPECT_EQ(next.data[1], -5 * 256);
}

}  // namespace
