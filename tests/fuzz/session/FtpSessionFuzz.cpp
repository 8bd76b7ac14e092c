// A TFtpSession running the session script against FtpPlayer, the server
// that plays the fuzzer's input.
#include "tests/fuzz/session/FtpPlayer.h"
#include "tests/fuzz/session/FtpSessionScript.h"

namespace {

// The client's waits are short, so a stalled server costs milliseconds.
constexpr int kReadTimeoutMs = 10;
constexpr qsizetype kFileUnit = 1031;

}  // namespace

// Input: knobs, FEAT choice (its top bit one more knob), file size in units, then the server's
// operations as FtpPlayer reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  uint16_t knobs = input.Byte();
  FtpPlayer::Settings settings;
  settings.Features = input.Byte();
  knobs |= (settings.Features & 0x80) << 8;
  settings.File = FtpPlayer::FileOfSize(input.Byte() * kFileUnit);
  const QByteArray file = settings.File;
  FtpPlayer player(input, std::move(settings));
  FtpSessionScript(player, file, knobs, kReadTimeoutMs).Run();
  return 0;
}
