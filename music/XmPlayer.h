#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "music/XmModule.h"

// The sequencer and mixer of one loaded module: song position, channels and
// two voices per channel, mixed to 48000 Hz 16-bit stereo. Used by the
// playback thread block by block and by tests and benchmarks offline.
class TXmPlayer {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kBlockFrames = 1024;
  static constexpr int kUnityVolume = 32768;

  TXmPlayer(std::unique_ptr<TXmModule> module, bool playOnce);
  ~TXmPlayer();
  TXmPlayer(const TXmPlayer&) = delete;
  TXmPlayer& operator=(const TXmPlayer&) = delete;

  // Mixes frames stereo frames (left first) into out and returns how many
  // belong to the song: fewer once a play-once song has ended, the rest
  // being silence.
  std::size_t Render(std::int16_t* out, std::size_t frames);
  // Runs one sequencer tick and reloads the samples-per-tick count.
  void StepTick();

  void SetPaused(bool paused) { paused_ = paused; }
  bool Paused() const { return paused_; }
  void SetVolumeFactor(int factor) { volumeFactor_ = factor; }
  bool Ended() const { return ended_; }
  // Largest magnitudes of the last Render, left and right.
  int PeakLeft() const { return peakLeft_; }
  int PeakRight() const { return peakRight_; }

  const TXmModule& Module() const { return *module_; }
  int Speed() const { return speed_; }
  int Bpm() const { return bpm_; }
  int SamplesPerTick() const { return samplesPerTick_; }
  int OrderPosition() const { return order_; }
  int Row() const { return row_; }
  int Tick() const { return tick_; }
  int GlobalVolume() const { return globalVolume_; }
  // The current voice of a channel as last set by the sequencer.
  double ChannelFrequency(int channel) const;
  int ChannelVolume(int channel) const;  // 0..127, before panning
  int ChannelPanning(int channel) const;
  bool ChannelSounding(int channel) const;

 private:
  struct TVoice;
  struct TChannel;

  void ReadRow();
  void ProcessCell(TChannel& channel, const TXmCell& cell);
  void TriggerNote(TChannel& channel, const TXmCell& cell, bool portamento);
  void StartPitch(TChannel& channel, const TXmCell& cell, bool portamento);
  void ResetFromInstrument(TChannel& channel);
  static void RestartEnvelopes(TChannel& channel);
  void VolumeColumnTickZero(TChannel& channel, std::uint8_t volume);
  void VolumeColumnTick(TChannel& channel, std::uint8_t volume);
  void EffectTickZero(TChannel& channel, const TXmCell& cell);
  void ExtendedTickZero(TChannel& channel, std::uint8_t command, std::uint8_t x);
  void EffectTick(TChannel& channel);
  void EnvelopesTick(TChannel& channel);
  void UpdateVoice(int index);
  void StartVoice(int index);
  void AdvanceTick();
  void NextRow();
  void SongEnd();

  int Period(int note, int finetune) const;
  int PeriodDeltaForSemitones(const TChannel& channel, int semitones) const;
  int AutoVibratoDelta(TChannel& channel);
  void Vibrato(TChannel& channel, bool advance);
  void Tremolo(TChannel& channel, bool advance);
  void VolumeSlide(TChannel& channel, std::uint8_t parameter);
  void TonePortamento(TChannel& channel);
  void Retrigger(TChannel& channel);
  void MultiRetrigger(TChannel& channel);

  void MixFrames(std::int32_t* accumulator, int frames);
  void MixVoice(TVoice& voice, std::int32_t* accumulator, int frames);
  static void EndRamp(TVoice& voice);
  void Convert(const std::int32_t* accumulator, std::int16_t* out, int frames);

  std::unique_ptr<TXmModule> module_;
  std::unique_ptr<TChannel[]> channels_;
  std::unique_ptr<TVoice[]> voices_;  // two per channel
  bool playOnce_;
  bool paused_ = false;
  bool songOver_ = false;
  bool ended_ = false;
  int volumeFactor_ = kUnityVolume;
  int speed_;
  int bpm_;
  int samplesPerTick_ = 0;
  int samplesLeft_ = 0;
  int order_ = 0;
  int row_ = 0;
  int tick_ = 0;
  int patternDelayTicks_ = 0;
  int globalVolume_ = 64;
  bool jumpPending_ = false;
  int jumpOrder_ = 0;
  bool breakPending_ = false;
  int breakRow_ = 0;
  bool loopPending_ = false;
  int loopRow_ = 0;
  int peakLeft_ = 0;
  int peakRight_ = 0;
  static constexpr int kMaxRows = 256;
  std::bitset<256 * kMaxRows> played_;  // by order position and row
};
