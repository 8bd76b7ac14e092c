#pragma once
#include <cstdint>

#include "music/XmChannel.h"

// Effect numbers of the effect column.
enum TXmEffect : std::uint8_t {
  kArpeggio = 0, kPortaUp = 1, kPortaDown = 2, kTonePorta = 3, kVibrato = 4, kTonePortaSlide = 5,
  kVibratoSlide = 6, kTremolo = 7, kSetPanning = 8, kSampleOffset = 9, kVolumeSlide = 10,
  kPositionJump = 11, kSetVolume = 12, kPatternBreak = 13, kExtended = 14, kSpeed = 15,
  kGlobalVolume = 16, kGlobalSlide = 17, kKeyOffEffect = 20, kEnvelopePosition = 21,
  kPanningSlide = 25, kMultiRetrigger = 27, kTremor = 29, kExtraFine = 33, kEffectCount = 36,
};

// The E commands, by the parameter's high digit; the low digit is theirs.
enum TXmExtended : std::uint8_t {
  kFineUp = 1, kFineDown = 2, kVibratoWave = 4, kFinetune = 5, kPatternLoop = 6, kTremoloWave = 7,
  kCoarsePanning = 8, kRetrigger = 9, kFineVolumeUp = 10, kFineVolumeDown = 11, kNoteCut = 12,
  kNoteDelay = 13, kPatternDelay = 14, kExtendedCount = 16,
};

// What an effect may read or change beyond its own channel: the song's
// timing, its place, and the jumps that take effect when the row ends.
struct TXmSongState {
  bool linearTable = true;
  int speed = 6;
  int bpm = 125;
  int row = 0;
  int tick = 0;
  int patternDelayTicks = 0;
  int globalVolume = 64;
  bool jumpPending = false;
  int jumpOrder = 0;
  bool breakPending = false;
  int breakRow = 0;
  bool loopPending = false;
  int loopRow = 0;
};

// The volume column's tick-0 part: set, fine slides, vibrato and tone
// portamento memories, and its slides' first step.
void VolumeColumnTickZero(TXmChannel& channel, std::uint8_t volume);
// The effect column's tick-0 part: memories and the effects that act once.
void EffectTickZero(TXmSongState& song, TXmChannel& channel, const TXmCell& cell);
// Every later tick of the row: the continuous parts of the volume column and
// of the effect. A delayed note (EDx) is the sequencer's to start.
void EffectTick(TXmSongState& song, TXmChannel& channel);
