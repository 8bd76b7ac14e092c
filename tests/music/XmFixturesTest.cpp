#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "music/Music.h"
#include "tests/music/Checksum.h"

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(NORVIK_SOURCE_DIR) / "tests/music/fixtures";
constexpr std::size_t kLimitSeconds = 300;

struct TFixture {
  const char* file;
  double seconds;  // song length, up to the end or the jump back to a row already played
  std::uint64_t checksum;  // of the whole rendered song
};

void PrintTo(const TFixture& fixture, std::ostream* os) { *os << fixture.file; }

class XmFixture : public testing::TestWithParam<TFixture> {};

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t Fingerprint(const std::vector<std::int16_t>& samples, std::size_t frames) {
  std::string_view bytes(reinterpret_cast<const char*>(samples.data()), frames * 4);
  return std::hash<std::string_view>{}(bytes);
}

// Real modules: short headers, extension chunks after the samples, speed 1,
// the Amiga table, 16-bit samples. Each plays to its end, identically twice,
// and sample for sample as recorded.
TEST_P(XmFixture, PlaysTheWholeSongDeterministically) {
  std::filesystem::path path = kFixtures / GetParam().file;
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  std::vector<std::uint8_t> image = ReadAll(path);
  std::size_t frames = kLimitSeconds * 48000;
  std::vector<std::int16_t> first(2 * frames), second(2 * frames);
  std::int64_t played = RenderModule(image.data(), image.size(), kPlayOnce, first.data(), frames);
  ASSERT_GT(played, 0);
  EXPECT_NEAR(played / 48000.0, GetParam().seconds, 0.05);
  int peak = 0;
  for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(played); ++i) peak = std::max(peak, std::abs(int(first[i])));
  EXPECT_GT(peak, 3000);
  ASSERT_EQ(RenderModule(image.data(), image.size(), kPlayOnce, second.data(), frames), played);
  EXPECT_EQ(Fingerprint(first, played), Fingerprint(second, played));
  EXPECT_EQ(SampleChecksum(first.data(), 2 * played), GetParam().checksum)
      << std::hex << "0x" << SampleChecksum(first.data(), 2 * played);
}

// Song lengths as established players measure them. The checksums were taken
// from the player as it stood when they were recorded; any change to a single
// sample shows here. A change meant to alter a module's sound retakes its
// checksum and says why beside it.
INSTANTIATE_TEST_SUITE_P(
    Modules, XmFixture,
    testing::Values(TFixture{"mzxtests__villgust.xm", 17.856, 0x30bacbe92d5a02b3},
                    TFixture{"pettan__music.xm", 81.920, 0x286d494734e8242d},
                    TFixture{"sleizsaduo__music.xm", 71.799, 0x0b1f5ab6df928985},
                    TFixture{"mzxtests__bit_loader.xm", 84.537, 0x734c886c90d9d901},
                    TFixture{"bomberclone__slice_me_nice.xm", 263.110, 0x150a9a9a96351bf1},
                    TFixture{"bomberclone__mario_is_a_weenie.xm", 68.544, 0x13c9c62c30eae85e},
                    TFixture{"shmup__drozerix-leisurely_voice.xm", 249.258, 0xab1fa840fe6c6f61}),
    [](const testing::TestParamInfo<TFixture>& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(XmFixtures, EveryModuleInTheFolderIsCovered) {
  int modules = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures))
    if (entry.path().extension() == ".xm") ++modules;
  EXPECT_EQ(modules, 7);
}

}  // namespace
