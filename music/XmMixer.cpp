/*
 * Plays every channel through a pair of voices, so a new note starts in one slot while the
 * previous note fades out in the other. StartNote swaps the slots, Steer sets the current voice's
 * step and target volumes once per tick, and Mix adds interpolated frames of every active voice in
 * both slots into an interleaved stereo int32 accumulator. Output then scales that accumulator to
 * 16-bit and tracks peaks. Positions are 32.32 fixed point, and volumes move linearly to their
 * targets over kRampFrames frames; a fading voice stops when its ramp ends.
 */
#include "music/XmMixer.h"

#include <algorithm>

namespace {

// At kRate (48000 Hz) a ramp lasts about 2.7 ms.
constexpr int kRampFrames = 128;
constexpr int kVolumeShift = 8;  // voice volumes carry 8 fraction bits for the ramp
// 1.0 in the 32.32 position and step format.
constexpr std::int64_t kOne = std::int64_t{1} << 32;
// No real volume equals -1, so the first Steer after StartNote always starts a ramp.
constexpr int kNoTarget = -1;

// The per-frame work: linear interpolation between neighbouring samples, both
// sides scaled by their volumes, which move by their ramp steps when Ramp.
template <bool Ramp>
void MixRun(const std::int16_t* data, std::int64_t& position, std::int64_t delta, int& left, int& right,
            int rampLeft, int rampRight, std::int32_t* accumulator, int count) {
  std::int64_t at = position;
  int l = left, r = right;
  for (int i = 0; i < count; ++i) {
    // The integer part of the position is the sample index; the fraction keeps the top 15 bits of
    // the fractional part, so 0.5 gives 16384.
    auto index = static_cast<std::int32_t>(at >> 32);
    int fraction = static_cast<int>((at >> 17) & 0x7FFF);
    int a = data[index];
    // Reads data[index + 1], which at the last sample is the guard slot past the end. With a =
    // 100, next = 200 and fraction 16384, s = 150.
    int s = a + (((data[index + 1] - a) * fraction) >> 15);
    // Volumes carry 8 fraction bits, so the shift drops them; even and odd slots are left and
    // right.
    accumulator[2 * i] += (s * l) >> kVolumeShift;
    accumulator[2 * i + 1] += (s * r) >> kVolumeShift;
    at += delta;
    if constexpr (Ramp) {
      l += rampLeft;
      r += rampRight;
    }
  }
  position = at;
  left = l;
  right = r;
}

// Magnitude of one accumulated value as a 16-bit sample. Each voice adds
// sample x volume without the volume's 8 fraction bits, at most 127 x 32767,
// so even all 128 voices at full scale stay inside 32 bits; dividing by 255
// rounding half up and limiting to 32767 is the same as dividing the full
// products, kept four times over, by 16320.
int OutputMagnitude(std::int32_t value) {
  constexpr std::uint32_t kDivisor = 255;
  // Negation is done in unsigned arithmetic, so the most negative int32 does not overflow.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // Adding 127 before dividing by 255 rounds half up: 637 gives 2.
  return static_cast<int>(std::min<std::uint32_t>((magnitude + kDivisor / 2) / kDivisor, 32767));
}

}  // namespace

struct TXmMixer::TVoice {
  // Steer sets step as sample positions per output frame in 32.32; backward is set only while a
  // ping-pong loop plays in reverse.
  const TXmSample* sample = nullptr;
  std::int64_t position = 0;  // 32.32 sample position
  std::int64_t step = 0;
  bool backward = false;
  bool active = false;
  bool fading = false;  // handed over by a new note, or released: stops when its ramp ends
  int left = 0, right = 0;  // current volumes, 8 fraction bits
  int targetLeft = 0, targetRight = 0;
  int rampLeft = 0, rampRight = 0;
  int rampFrames = 0;
};

struct TXmMixer::TVoicePair {
  // Slot current is the one Steer acts on; the other may still be fading out.
  TVoice voices[2];
  int current = 0;
};

// make_unique value-initialises the pairs, so every voice starts inactive with no sample.
TXmMixer::TXmMixer(int channels) : channels_(channels), pairs_(std::make_unique<TVoicePair[]>(channels)) {}

TXmMixer::~TXmMixer() = default;

TXmMixer::TVoice& TXmMixer::Current(int channel) {
  TVoicePair& pair = pairs_[channel];
  return pair.voices[pair.current];
}

const TXmMixer::TVoice& TXmMixer::Current(int channel) const {
  const TVoicePair& pair = pairs_[channel];
  return pair.voices[pair.current];
}

bool TXmMixer::Sounding(int channel) const { return Current(channel).active; }

double TXmMixer::Frequency(int channel) const {
  // Inverts Steer's conversion: a step of 2^31 (half a sample per frame) is 24000 Hz.
  return static_cast<double>(Current(channel).step) * kRate / static_cast<double>(kOne);
}

void TXmMixer::StartNote(int channel, const TXmSample& sample, std::int64_t offset) {
  TVoicePair& pair = pairs_[channel];
  TVoice& old = pair.voices[pair.current];
  // Swapping slots leaves the old voice where it was; Mix keeps mixing it until its ramp ends.
  pair.current ^= 1;
  TVoice& fresh = pair.voices[pair.current];
  // The new voice copies the old one's step, so it plays at the last pitch until the next Steer;
  // its volume starts at zero to ramp in.
  fresh = old;
  fresh.left = fresh.right = 0;
  old.fading = true;
  old.targetLeft = old.targetRight = 0;
  // Integer division truncates, so the ramp may stop short of zero; EndRamp snaps to the target. A
  // volume of 32512 steps by -254 per frame.
  old.rampLeft = -old.left / kRampFrames;
  old.rampRight = -old.right / kRampFrames;
  old.rampFrames = kRampFrames;

  // Playback ends at the loop end for a looped sample, so data past it is never played.
  std::int64_t end = sample.loop != TXmLoop::None ? sample.loopStart + sample.loopLength : sample.length;
  fresh.fading = false;
  fresh.targetLeft = fresh.targetRight = kNoTarget;  // the first volumes always ramp in
  fresh.sample = &sample;
  fresh.backward = false;
  fresh.position = offset * kOne;
  // An offset at or past the end leaves the voice inactive, so the note plays nothing.
  fresh.active = offset < end;
}

void TXmMixer::Steer(int channel, double frequency, int volume, int pan, bool released) {
  TVoice& voice = Current(channel);
  // The frequency over the rate, in 32.32: 24000 Hz gives 2^31.
  voice.step = static_cast<std::int64_t>(frequency / kRate * static_cast<double>(kOne));
  if (released) voice.fading = true;
  // Pan 128 at volume 127 gives 63 on each side (127 * 127 / 255 and 127 * 128 / 255), stored as
  // 63 << 8.
  int left = (volume * (255 - pan) / 255) << kVolumeShift;
  int right = (volume * pan / 255) << kVolumeShift;
  // A new ramp starts only when the target changes, so a steady volume lets a ramp in progress run
  // on across ticks.
  if (left != voice.targetLeft || right != voice.targetRight) {
    voice.targetLeft = left;
    voice.targetRight = right;
    voice.rampLeft = (left - voice.left) / kRampFrames;
    voice.rampRight = (right - voice.right) / kRampFrames;
    voice.rampFrames = kRampFrames;
  }
  // A released voice with no ramp running stops here; one that is ramping is stopped by EndRamp.
  if (voice.fading && voice.rampFrames == 0) voice.active = false;
}

void TXmMixer::Mix(std::int32_t* accumulator, int frames) {
  // Both slots are mixed, so a voice handed over by StartNote keeps fading while the new one
  // starts.
  for (int c = 0; c < channels_; ++c)
    for (TVoice& voice : pairs_[c].voices)
      if (voice.active) MixVoice(voice, accumulator, frames);
}

void TXmMixer::MixVoice(TVoice& voice, std::int32_t* accumulator, int frames) {
  const TXmSample& sample = *voice.sample;
  const std::int16_t* data = sample.data;
  bool looped = sample.loop != TXmLoop::None;
  std::int64_t loopStart = std::int64_t{sample.loopStart} * kOne;
  std::int64_t loopLength = std::int64_t{sample.loopLength} * kOne;
  std::int64_t end = looped ? loopStart + loopLength : std::int64_t{sample.length} * kOne;
  std::int64_t step = voice.step;
  while (frames > 0) {
    // Frames until the position crosses the boundary in its direction.
    std::int64_t room = voice.backward ? voice.position - loopStart + 1 : end - voice.position;
    int count = frames;
    // Ceiling division gives the frames until the position reaches or passes the boundary: room 10
    // and step 3 give 4 frames (0, 3, 6, 9; the next is 12). With a zero step the whole request
    // runs.
    if (step > 0 && room > 0) count = static_cast<int>(std::min<std::int64_t>(frames, (room + step - 1) / step));
    // Already at or past the boundary: nothing is mixed and the wrap below runs first.
    if (room <= 0) count = 0;
    // The run stops where the ramp ends, so EndRamp snaps the volumes at the right frame.
    if (voice.rampFrames > 0) count = std::min(count, voice.rampFrames);
    std::int64_t position = voice.position;
    std::int64_t delta = voice.backward ? -step : step;
    int left = voice.left, right = voice.right;
    if (voice.rampFrames > 0)
      MixRun<true>(data, position, delta, left, right, voice.rampLeft, voice.rampRight, accumulator, count);
    else if (left != 0 || right != 0)
      MixRun<false>(data, position, delta, left, right, 0, 0, accumulator, count);
    else
      position += delta * count;  // silent: only the position moves
    // Two int32 values per stereo frame.
    accumulator += 2 * count;
    frames -= count;
    voice.position = position;
    voice.left = left;
    voice.right = right;
    if (voice.rampFrames > 0) {
      voice.rampFrames -= count;
      if (voice.rampFrames == 0) EndRamp(voice);
      // EndRamp may have stopped a fading voice; it must not wrap or mix again.
      if (!voice.active) return;
    }
    if (!voice.backward && voice.position >= end) {
      if (!looped) {
        voice.active = false;
        return;
      }
      // The overshoot is carried into the loop, so the pitch stays exact across the wrap.
      std::int64_t over = voice.position - end;
      if (sample.loop == TXmLoop::Forward) {
        // For a loop of 100 to 200, a position that lands at 203 continues at 103.
        voice.position = loopStart + over % loopLength;
      } else {
        // Within the first loop length past the end the voice turns back from end - 1 - t; beyond
        // that it has bounced off loopStart and runs forward again.
        std::int64_t t = over % (2 * loopLength);
        voice.backward = t < loopLength;
        voice.position = voice.backward ? end - 1 - t : loopStart + (t - loopLength);
      }
    } else if (voice.backward && voice.position < loopStart) {
      // Mirror of the forward case: an overshoot below loopStart shorter than the loop turns
      // forward at loopStart + t.
      std::int64_t t = (loopStart - voice.position) % (2 * loopLength);
      voice.backward = t >= loopLength;
      voice.position = voice.backward ? end - 1 - (t - loopLength) : loopStart + t;
    }
  }
}

void TXmMixer::EndRamp(TVoice& voice) {
  // Snapping to the targets takes up what the truncated ramp steps left over.
  voice.left = voice.targetLeft;
  voice.right = voice.targetRight;
  voice.rampLeft = voice.rampRight = 0;
  if (voice.fading) voice.active = false;
}

void TXmMixer::Output(const std::int32_t* accumulator, std::int16_t* out, int frames) {
  // Peaks carry over between calls and only rise, until ResetPeaks.
  int peakLeft = peakLeft_, peakRight = peakRight_;
  const int factor = volumeFactor_;
  for (int i = 0; i < frames; ++i) {
    std::int32_t left = accumulator[2 * i], right = accumulator[2 * i + 1];
    // kUnityVolume (32768) shifted right by 15 leaves the magnitude unchanged; 16384 halves it.
    int magnitudeLeft = (OutputMagnitude(left) * factor) >> 15;
    int magnitudeRight = (OutputMagnitude(right) * factor) >> 15;
    // The sign is restored after scaling, so clipping to 32767 is the same on both sides.
    out[2 * i] = static_cast<std::int16_t>(left < 0 ? -magnitudeLeft : magnitudeLeft);
    out[2 * i + 1] = static_cast<std::int16_t>(right < 0 ? -magnitudeRight : magnitudeRight);
    peakLeft = std::max(peakLeft, magnitudeLeft);
    peakRight = std::max(peakRight, magnitudeRight);
  }
  peakLeft_ = peakLeft;
  peakRight_ = peakRight;
}
