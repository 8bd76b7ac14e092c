#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "music/XmModule.h"

// What the sequencer and the effect handlers keep of one module channel.

inline constexpr int kFullFadeout = 65536;
inline constexpr int kMaxPeriod = 1 << 20;
inline constexpr int kLastNote = 118;  // the table's highest pitch note, 0-based

// A downward slide may take the period far past the table's bottom, but not
// for ever: beyond these periods the voice stops, as trackers play it. A
// linear period of 14844 is a pitch of 0.83 Hz; Amiga periods end at 16 bits.
inline constexpr int kLastLinearPeriod = 14844;
inline constexpr int kLastAmigaPeriod = 65535;

struct TXmChannel {
  TXmCell cell{};
  const TXmInstrument* instrument = nullptr;
  const TXmSample* sample = nullptr;
  int note = 0;  // pitch note, 0-based, with the sample's relative note
  int finetune = 0;
  int period = 0;
  int targetPeriod = 0;
  int volume = 0;
  int panning = 128;
  int periodDelta = 0;  // vibrato and arpeggio, in period units (positive = lower)
  int tremoloDelta = 0;
  bool keyOff = false;
  bool slidOut = false;  // a slide took the period past the last one: silent until the next note
  int voiceVolume = 0;  // last computed, 0..127
  int fadeout = kFullFadeout;
  int volumeEnvelopeTick = 0;
  int panningEnvelopeTick = 0;
  int volumeEnvelope = 64;
  int panningEnvelope = 32;
  int autoVibratoPosition = 0;
  int autoVibratoTicks = 0;
  std::uint8_t portaUp = 0, portaDown = 0, fineUp = 0, fineDown = 0, extraFineUp = 0, extraFineDown = 0;
  int tonePortaSpeed = 0;
  std::uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoPosition = 0, vibratoWave = 0;
  std::uint8_t tremoloSpeed = 0, tremoloDepth = 0, tremoloPosition = 0, tremoloWave = 0;
  std::uint8_t volumeSlide = 0, fineVolumeUp = 0, fineVolumeDown = 0, globalSlide = 0, panningSlide = 0;
  std::uint8_t multiRetrigger = 0, sampleOffset = 0, tremor = 0;
  int tremorTicks = 0;
  bool tremorMuted = false;
  int retriggerTicks = 0;
  bool envelopesRestarted = false;
  int patternLoopRow = 0;
  int patternLoopCount = 0;
  bool trigger = false;  // the mixer starts the sample at startOffset on this tick
  std::int64_t startOffset = 0;

  // The envelopes start over from their first point, which holds for the
  // tick they start on and the next, as trackers play them.
  void RestartEnvelopes() {
    keyOff = false;
    fadeout = kFullFadeout;
    volumeEnvelopeTick = panningEnvelopeTick = 0;
    envelopesRestarted = true;
  }
};

// The period of a pitch note: linear, or Amiga periods moved toward the
// neighbouring note's by the finetune.
inline int NotePeriod(bool linearTable, int note, int finetune) {
  if (linearTable) return 7680 - 64 * note - finetune / 2;
  auto amiga = [](int n) { return 13.375 * std::exp2((132 - n) / 12.0); };
  double period = amiga(note);
  double neighbour = amiga(finetune < 0 ? note - 1 : note + 1);
  period += (neighbour - period) * std::abs(finetune) / 128.0;
  return static_cast<int>(std::lround(period));
}
