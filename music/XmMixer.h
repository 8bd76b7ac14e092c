#pragma once
#include <cstdint>
#include <memory>

#include "music/XmModule.h"

// The voices of a module's channels, two per channel, mixed into a 32-bit
// accumulator with linear interpolation and volume ramps, and the
// accumulator's conversion to 16-bit output. Knows nothing of rows or
// effects: the sequencer tells it once a tick what each channel sounds.
class TXmMixer {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kUnityVolume = 32768;

  explicit TXmMixer(int channels);
  ~TXmMixer();
  TXmMixer(const TXmMixer&) = delete;
  TXmMixer& operator=(const TXmMixer&) = delete;

  // Starts the sample on the channel offset samples in. The voice that was
  // sounding fades out in the channel's other slot while the new one ramps
  // in from silence, so neither the cut nor the start clicks.
  void StartNote(int channel, const TXmSample& sample, std::int64_t offset);
  bool Sounding(int channel) const;
  // Pitch in Hz, volume 0..127 and pan 0..255 (0 = left) of the channel's
  // voice from now on; a released voice stops for good once it is silent.
  void Steer(int channel, double frequency, int volume, int pan, bool released);
  double Frequency(int channel) const;

  // Adds frames stereo frames of every sounding voice into the accumulator.
  void Mix(std::int32_t* accumulator, int frames);
  // Converts accumulated frames to 16-bit stereo scaled by the volume
  // factor, and raises the peaks to the largest magnitudes among them.
  void Output(const std::int32_t* accumulator, std::int16_t* out, int frames);
  void SetVolumeFactor(int factor) { volumeFactor_ = factor; }
  void ResetPeaks() { peakLeft_ = peakRight_ = 0; }
  int PeakLeft() const { return peakLeft_; }
  int PeakRight() const { return peakRight_; }

 private:
  struct TVoice;
  struct TVoicePair;

  TVoice& Current(int channel);
  const TVoice& Current(int channel) const;
  static void MixVoice(TVoice& voice, std::int32_t* accumulator, int frames);
  static void EndRamp(TVoice& voice);

  int channels_;
  std::unique_ptr<TVoicePair[]> pairs_;
  int volumeFactor_ = kUnityVolume;
  int peakLeft_ = 0;
  int peakRight_ = 0;
};
