// Arbitrary bytes as an XM image: the loader must refuse or accept them
// safely, and whatever it accepts must mix without faults.
#include <cstddef>
#include <cstdint>

#include "music/XmPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<TXmModule> module = TXmModule::Load(data, size);
  if (!module) return 0;
  TXmPlayer player(std::move(module), true);
  static std::int16_t out[2 * 8192];
  player.Render(out, 8192);
  return 0;
}
