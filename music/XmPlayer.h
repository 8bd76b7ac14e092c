#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "music/XmEffects.h"
#include "music/XmMixer.h"
#include "music/XmModule.h"

// The sequencer of one loaded module: song position, rows and ticks, notes,
// envelopes and pitch, with the effect handlers acting on its channels and
// the mixer sounding them at 48000 Hz 16-bit stereo. Used by the playback
// thread block by block and by tests and benchmarks offline.
class TXmPlayer {
 public:
  static constexpr int kRate = TXmMixer::kRate;
  static constexpr int kBlockFrames = 1024;
  static constexpr int kUnityVolume = TXmMixer::kUnityVolume;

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
  void SetVolumeFactor(int factor) { mixer_.SetVolumeFactor(factor); }
  bool Ended() const { return ended_; }
  // Largest magnitudes of the last Render, left and right.
  int PeakLeft() const { return mixer_.PeakLeft(); }
  int PeakRight() const { return mixer_.PeakRight(); }

  const TXmModule& Module() const { return *module_; }
  int Speed() const { return song_.speed; }
  int Bpm() const { return song_.bpm; }
  int SamplesPerTick() const { return samplesPerTick_; }
  int OrderPosition() const { return order_; }
  int Row() const { return song_.row; }
  int Tick() const { return song_.tick; }
  int GlobalVolume() const { return song_.globalVolume; }
  // The current voice of a channel as last set by the sequencer.
  double ChannelFrequency(int channel) const;
  int ChannelVolume(int channel) const;  // 0..127, before panning
  int ChannelPanning(int channel) const;
  bool ChannelSounding(int channel) const;

 private:
  void ReadRow();
  void ProcessCell(TXmChannel& channel, const TXmCell& cell);
  void TriggerNote(TXmChannel& channel, const TXmCell& cell, bool portamento);
  void StartPitch(TXmChannel& channel, const TXmCell& cell, bool portamento);
  static void ResetFromInstrument(TXmChannel& channel);
  void StartDelayedNote(TXmChannel& channel);
  static void EnvelopesTick(TXmChannel& channel);
  static int AutoVibratoDelta(TXmChannel& channel);
  void UpdateVoice(int index);
  void AdvanceTick();
  void NextRow();
  void SongEnd();

  std::unique_ptr<TXmModule> module_;
  std::unique_ptr<TXmChannel[]> channels_;
  TXmMixer mixer_;
  TXmSongState song_;
  bool playOnce_;
  bool paused_ = false;
  bool songOver_ = false;
  bool ended_ = false;
  int samplesPerTick_ = 0;
  int samplesLeft_ = 0;
  int order_ = 0;
  static constexpr int kMaxRows = 256;
  std::bitset<256 * kMaxRows> played_;  // by order position and row
};
