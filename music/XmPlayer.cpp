#include "music/XmPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFullFadeout = 65536;
constexpr int kRampFrames = 128;
constexpr int kVolumeShift = 8;  // voice volumes carry 8 fraction bits for the ramp
constexpr std::int64_t kOne = std::int64_t{1} << 32;
constexpr int kMaxPeriod = 1 << 20;
constexpr int kLastNote = 118;
constexpr int kKeyOff = 97;
constexpr int kNoTarget = -1;

enum Effect : std::uint8_t {
  kArpeggio = 0, kPortaUp = 1, kPortaDown = 2, kTonePorta = 3, kVibrato = 4, kTonePortaSlide = 5,
  kVibratoSlide = 6, kTremolo = 7, kSetPanning = 8, kSampleOffset = 9, kVolumeSlide = 10,
  kPositionJump = 11, kSetVolume = 12, kPatternBreak = 13, kExtended = 14, kSpeed = 15,
  kGlobalVolume = 16, kGlobalSlide = 17, kKeyOffEffect = 20, kEnvelopePosition = 21,
  kPanningSlide = 25, kMultiRetrigger = 27, kTremor = 29, kExtraFine = 33,
};

enum Extended : std::uint8_t {
  kFineUp = 1, kFineDown = 2, kVibratoWave = 4, kFinetune = 5, kPatternLoop = 6, kTremoloWave = 7,
  kCoarsePanning = 8, kRetrigger = 9, kFineVolumeUp = 10, kFineVolumeDown = 11, kNoteCut = 12,
  kNoteDelay = 13, kPatternDelay = 14,
};

// A quarter of a sine wave of amplitude 64, from 0 to 90 degrees.
constexpr std::uint8_t kQuarterSine[65] = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24, 26, 27, 29, 30, 32,
    33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    56, 57, 58, 59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64, 64};

int Sine(int position) {  // position 0..255, result -64..64
  int quarter = (position >> 6) & 3;
  int index = position & 63;
  int value = (quarter & 1) ? kQuarterSine[64 - index] : kQuarterSine[index];
  return quarter >= 2 ? -value : value;
}

// Vibrato and tremolo waves (E4x, E7x), amplitude 256.
int EffectWave(int type, int position) {
  switch (type & 3) {
    case 1: return 256 - 2 * position;               // ramp down
    case 2: return position < 128 ? 256 : -256;      // square
    default: return Sine(position) * 4;
  }
}

// Auto-vibrato waves of the instrument, amplitude 64.
int AutoVibratoWave(int type, int position) {
  switch (type) {
    case 1: return position < 128 ? 64 : -64;        // square
    case 2: return (position >> 1) - 64;             // ramp up
    case 3: return 64 - (position >> 1);             // ramp down
    default: return Sine(position);
  }
}

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// The envelope's value at tick, interpolated in 16.16 between its points.
int EnvelopeValue(const TXmEnvelope& envelope, int tick) {
  int last = envelope.points - 1;
  if (tick >= envelope.tick[last]) return envelope.value[last];
  int i = 0;
  while (i < last - 1 && tick >= envelope.tick[i + 1]) ++i;
  int x0 = envelope.tick[i], x1 = envelope.tick[i + 1];
  int y0 = envelope.value[i], y1 = envelope.value[i + 1];
  if (x1 <= x0) return y1;
  std::int64_t slope = (static_cast<std::int64_t>(y1 - y0) << 16) / (x1 - x0);
  return static_cast<int>(((static_cast<std::int64_t>(y0) << 16) + slope * (tick - x0)) >> 16);
}

// Moves the envelope tick on: it holds at the sustain point until key-off and
// jumps from the loop end back to the loop start.
int EnvelopeNextTick(const TXmEnvelope& envelope, int tick, bool keyOff) {
  if (envelope.sustained && !keyOff && tick == envelope.tick[envelope.sustain]) return tick;
  int next = tick + 1;
  if (envelope.looped && next >= envelope.tick[envelope.loopEnd] && tick <= envelope.tick[envelope.loopEnd])
    next = envelope.tick[envelope.loopStart];
  return std::min(next, 0xFFFF);
}

}  // namespace

struct TXmPlayer::TVoice {
  const TXmSample* sample = nullptr;
  std::int64_t position = 0;  // 32.32 sample position
  std::int64_t step = 0;
  bool backward = false;
  bool active = false;
  bool fading = false;  // handed over by a new note: stops when its ramp ends
  int left = 0, right = 0;  // current volumes, 8 fraction bits
  int targetLeft = 0, targetRight = 0;
  int rampLeft = 0, rampRight = 0;
  int rampFrames = 0;
};

struct TXmPlayer::TChannel {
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
  bool trigger = false;
  std::int64_t startOffset = 0;
  int voice = 0;
};

TXmPlayer::TXmPlayer(std::unique_ptr<TXmModule> module, bool playOnce)
    : module_(std::move(module)),
      channels_(std::make_unique<TChannel[]>(module_->channels)),
      voices_(std::make_unique<TVoice[]>(2u * module_->channels)),
      playOnce_(playOnce),
      speed_(module_->defaultSpeed),
      bpm_(module_->defaultBpm) {}

TXmPlayer::~TXmPlayer() = default;

// ---------------------------------------------------------------- sequencer

void TXmPlayer::StepTick() {
  if (songOver_) ended_ = true;
  if (ended_) return;
  for (int c = 0; c < module_->channels; ++c) {
    // what vibrato, arpeggio and tremolo do lasts only while they run
    channels_[c].periodDelta = 0;
    channels_[c].tremoloDelta = 0;
  }
  if (tick_ == 0) ReadRow();
  else
    for (int c = 0; c < module_->channels; ++c) EffectTick(channels_[c]);
  for (int c = 0; c < module_->channels; ++c) {
    EnvelopesTick(channels_[c]);
    UpdateVoice(c);
  }
  samplesPerTick_ = bpm_ ? 120000 / bpm_ : 120000;
  samplesLeft_ = samplesPerTick_;
  AdvanceTick();
}

void TXmPlayer::ReadRow() {
  played_.set(order_ * kMaxRows + row_);
  const TXmPattern& pattern = module_->patterns[module_->order[order_]];
  for (int c = 0; c < module_->channels; ++c) {
    TXmCell cell{};
    std::size_t index = std::size_t(row_) * module_->channels + c;
    if (row_ < pattern.rows && index < pattern.cellCount) cell = pattern.cells[index];
    ProcessCell(channels_[c], cell);
  }
}

void TXmPlayer::ProcessCell(TChannel& channel, const TXmCell& cell) {
  channel.cell = cell;
  // a tremor's off phase runs on through the first tick of its next row, and
  // ends with the effect
  if (cell.effect != kTremor) channel.tremorMuted = false;
  bool delayed = cell.effect == kExtended && (cell.parameter >> 4) == kNoteDelay && (cell.parameter & 15);
  if (!delayed) {
    bool portamento = cell.effect == kTonePorta || cell.effect == kTonePortaSlide || cell.volume >= 0xF0;
    TriggerNote(channel, cell, portamento);
    VolumeColumnTickZero(channel, cell.volume);
  }
  EffectTickZero(channel, cell);
}

void TXmPlayer::TriggerNote(TChannel& channel, const TXmCell& cell, bool portamento) {
  if (cell.instrument) channel.instrument = &module_->instruments[cell.instrument - 1];
  if (cell.note >= kKeyOff) {
    channel.keyOff = true;
    return;
  }
  if (cell.note) StartPitch(channel, cell, portamento);
  if (cell.instrument) ResetFromInstrument(channel);
}

void TXmPlayer::StartPitch(TChannel& channel, const TXmCell& cell, bool portamento) {
  const TXmInstrument* instrument = channel.instrument;
  if (!instrument || instrument->sampleMap[cell.note - 1] >= instrument->sampleCount) return;
  const TXmSample* sample = &instrument->samples[instrument->sampleMap[cell.note - 1]];
  // pitches past either end of the table are held at that end
  int note = Clamp(cell.note - 1 + sample->relativeNote, 0, kLastNote);
  if (portamento && channel.sample) {
    channel.targetPeriod = Period(note, channel.finetune);
    return;
  }
  bool finetuneSet = cell.effect == kExtended && (cell.parameter >> 4) == kFinetune;
  channel.sample = sample;
  channel.note = note;
  channel.finetune = finetuneSet ? ((cell.parameter & 15) - 8) * 16 : sample->finetune;
  channel.period = channel.targetPeriod = Period(note, channel.finetune);
  channel.trigger = true;
  channel.startOffset = 0;
  if (channel.vibratoWave < 4) channel.vibratoPosition = 0;
  if (channel.tremoloWave < 4) channel.tremoloPosition = 0;
  channel.tremorTicks = 0;
  channel.tremorMuted = false;
  channel.retriggerTicks = 0;
  channel.keyOff = false;
  channel.fadeout = kFullFadeout;
}

void TXmPlayer::ResetFromInstrument(TChannel& channel) {
  if (!channel.sample) return;
  channel.volume = channel.sample->volume;
  channel.panning = channel.sample->panning;
  channel.autoVibratoPosition = channel.autoVibratoTicks = 0;
  RestartEnvelopes(channel);
}

// The envelopes start over from their first point, which holds for the tick
// they start on and the next, as trackers play them.
void TXmPlayer::RestartEnvelopes(TChannel& channel) {
  channel.keyOff = false;
  channel.fadeout = kFullFadeout;
  channel.volumeEnvelopeTick = channel.panningEnvelopeTick = 0;
  channel.envelopesRestarted = true;
}

void TXmPlayer::VolumeColumnTickZero(TChannel& channel, std::uint8_t volume) {
  int x = volume & 15;
  switch (volume >> 4) {
    case 1: case 2: case 3: case 4: channel.volume = volume - 16; break;
    case 5: if (volume == 0x50) channel.volume = 64; break;
    case 8: channel.volume = std::max(0, channel.volume - x); break;
    case 9: channel.volume = std::min(64, channel.volume + x); break;
    case 0xA: channel.vibratoSpeed = static_cast<std::uint8_t>(x * 4); break;
    case 0xB:
      if (x) channel.vibratoDepth = static_cast<std::uint8_t>(x);
      Vibrato(channel, false);
      break;
    case 0xC: channel.panning = x * 16; break;
    case 0xF: if (x) channel.tonePortaSpeed = x * 16; break;
    default: break;
  }
  VolumeColumnTick(channel, volume);
}

// The slides of the volume column act on every tick of the row, the first too.
void TXmPlayer::VolumeColumnTick(TChannel& channel, std::uint8_t volume) {
  int x = volume & 15;
  switch (volume >> 4) {
    case 6: channel.volume = std::max(0, channel.volume - x); break;
    case 7: channel.volume = std::min(64, channel.volume + x); break;
    case 0xD: channel.panning = std::max(0, channel.panning - x); break;
    case 0xE: channel.panning = std::min(255, channel.panning + x); break;
    default: break;
  }
}

void TXmPlayer::EffectTickZero(TChannel& channel, const TXmCell& cell) {
  std::uint8_t p = cell.parameter;
  int x = p >> 4, y = p & 15;
  switch (cell.effect) {
    case kPortaUp: if (p) channel.portaUp = p; break;
    case kPortaDown: if (p) channel.portaDown = p; break;
    case kTonePorta: if (p) channel.tonePortaSpeed = p; break;
    case kVibrato:
      if (x) channel.vibratoSpeed = static_cast<std::uint8_t>(x * 4);
      if (y) channel.vibratoDepth = static_cast<std::uint8_t>(y);
      Vibrato(channel, false);
      break;
    case kTonePortaSlide: case kVolumeSlide: if (p) channel.volumeSlide = p; break;
    case kVibratoSlide:
      if (p) channel.volumeSlide = p;
      Vibrato(channel, false);
      break;
    case kTremolo:
      if (x) channel.tremoloSpeed = static_cast<std::uint8_t>(x * 4);
      if (y) channel.tremoloDepth = static_cast<std::uint8_t>(y);
      Tremolo(channel, false);
      break;
    case kSetPanning: channel.panning = p; break;
    case kSampleOffset:
      if (p) channel.sampleOffset = p;
      if (channel.trigger) channel.startOffset = std::int64_t{channel.sampleOffset} * 256;
      break;
    case kPositionJump:
      jumpPending_ = true;
      jumpOrder_ = p;
      break;
    case kSetVolume: channel.volume = std::min<int>(p, 64); break;
    case kPatternBreak:
      breakPending_ = true;
      breakRow_ = x * 10 + y;
      break;
    case kExtended: ExtendedTickZero(channel, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)); break;
    case kSpeed:
      if (p >= 32) bpm_ = p;
      else if (p) speed_ = p;
      break;
    case kGlobalVolume: globalVolume_ = std::min<int>(p, 64); break;
    case kGlobalSlide: if (p) channel.globalSlide = p; break;
    case kKeyOffEffect: channel.keyOff = true; break;
    case kEnvelopePosition: channel.volumeEnvelopeTick = channel.panningEnvelopeTick = p; break;
    case kPanningSlide: if (p) channel.panningSlide = p; break;
    case kMultiRetrigger:
      if (p) channel.multiRetrigger = p;
      MultiRetrigger(channel);
      break;
    case kTremor: if (p) channel.tremor = p; break;
    case kExtraFine:
      if (x == 1) {
        if (y) channel.extraFineUp = static_cast<std::uint8_t>(y);
        channel.period = std::max(1, channel.period - channel.extraFineUp);
      } else if (x == 2) {
        if (y) channel.extraFineDown = static_cast<std::uint8_t>(y);
        channel.period = std::min(kMaxPeriod, channel.period + channel.extraFineDown);
      }
      break;
    default: break;
  }
}

void TXmPlayer::ExtendedTickZero(TChannel& channel, std::uint8_t command, std::uint8_t x) {
  switch (command) {
    case kFineUp:
      if (x) channel.fineUp = x;
      channel.period = std::max(1, channel.period - channel.fineUp * 4);
      break;
    case kFineDown:
      if (x) channel.fineDown = x;
      channel.period = std::min(kMaxPeriod, channel.period + channel.fineDown * 4);
      break;
    case kVibratoWave: channel.vibratoWave = x; break;
    case kTremoloWave: channel.tremoloWave = x; break;
    case kPatternLoop:
      if (x == 0) {
        channel.patternLoopRow = row_;
      } else if (channel.patternLoopCount == 0) {
        channel.patternLoopCount = x;
        loopPending_ = true;
        loopRow_ = channel.patternLoopRow;
      } else if (--channel.patternLoopCount > 0) {
        loopPending_ = true;
        loopRow_ = channel.patternLoopRow;
      }
      break;
    case kCoarsePanning: channel.panning = x * 16; break;
    case kFineVolumeUp:
      if (x) channel.fineVolumeUp = x;
      channel.volume = std::min(64, channel.volume + channel.fineVolumeUp);
      break;
    case kFineVolumeDown:
      if (x) channel.fineVolumeDown = x;
      channel.volume = std::max(0, channel.volume - channel.fineVolumeDown);
      break;
    case kNoteCut: if (x == 0) channel.volume = 0; break;
    case kPatternDelay: if (patternDelayTicks_ == 0) patternDelayTicks_ = x * speed_; break;
    default: break;
  }
}

void TXmPlayer::EffectTick(TChannel& channel) {
  const TXmCell& cell = channel.cell;
  std::uint8_t p = cell.parameter;
  int x = p >> 4, y = p & 15;
  VolumeColumnTick(channel, cell.volume);
  if ((cell.volume >> 4) == 0xB) Vibrato(channel, true);
  if ((cell.volume >> 4) == 0xF) TonePortamento(channel);
  switch (cell.effect) {
    case kArpeggio:
      if (p) {
        int step = tick_ % 3;
        if (step) channel.periodDelta = PeriodDeltaForSemitones(channel, step == 1 ? x : y);
      }
      break;
    case kPortaUp: channel.period = std::max(1, channel.period - channel.portaUp * 4); break;
    case kPortaDown: channel.period = std::min(kMaxPeriod, channel.period + channel.portaDown * 4); break;
    case kTonePorta: TonePortamento(channel); break;
    case kTonePortaSlide:
      TonePortamento(channel);
      VolumeSlide(channel, channel.volumeSlide);
      break;
    case kVibrato: Vibrato(channel, true); break;
    case kVibratoSlide:
      Vibrato(channel, true);
      VolumeSlide(channel, channel.volumeSlide);
      break;
    case kTremolo: Tremolo(channel, true); break;
    case kVolumeSlide: VolumeSlide(channel, channel.volumeSlide); break;
    case kGlobalSlide: {
      int up = channel.globalSlide >> 4, down = channel.globalSlide & 15;
      globalVolume_ = Clamp(up ? globalVolume_ + up : globalVolume_ - down, 0, 64);
      break;
    }
    case kPanningSlide: {
      int right = channel.panningSlide >> 4, left = channel.panningSlide & 15;
      channel.panning = Clamp(right ? channel.panning + right : channel.panning - left, 0, 255);
      break;
    }
    case kMultiRetrigger: MultiRetrigger(channel); break;
    case kTremor: {
      int on = (channel.tremor >> 4) + 1, off = (channel.tremor & 15) + 1;
      channel.tremorMuted = channel.tremorTicks % (on + off) >= on;
      ++channel.tremorTicks;
      break;
    }
    case kExtended:
      if (x == kRetrigger && y && tick_ % y == 0) Retrigger(channel);
      else if (x == kNoteCut && tick_ == y) channel.volume = 0;
      else if (x == kNoteDelay && tick_ == y) {
        bool portamento = cell.volume >= 0xF0;
        TriggerNote(channel, cell, portamento);
        VolumeColumnTickZero(channel, cell.volume);
      }
      break;
    default: break;
  }
}

void TXmPlayer::EnvelopesTick(TChannel& channel) {
  const TXmInstrument* instrument = channel.instrument;
  if (channel.keyOff) {
    int fade = instrument ? static_cast<int>(instrument->fadeout) : kFullFadeout;
    channel.fadeout = std::max(0, channel.fadeout - fade);
  }
  bool advance = !channel.envelopesRestarted;
  channel.envelopesRestarted = false;
  if (!instrument) return;
  const TXmEnvelope& volume = instrument->volumeEnvelope;
  const TXmEnvelope& panning = instrument->panningEnvelope;
  if (volume.on) {
    channel.volumeEnvelope = EnvelopeValue(volume, channel.volumeEnvelopeTick);
    if (advance) channel.volumeEnvelopeTick = EnvelopeNextTick(volume, channel.volumeEnvelopeTick, channel.keyOff);
  }
  if (panning.on) {
    channel.panningEnvelope = EnvelopeValue(panning, channel.panningEnvelopeTick);
    if (advance) channel.panningEnvelopeTick = EnvelopeNextTick(panning, channel.panningEnvelopeTick, channel.keyOff);
  }
}

void TXmPlayer::AdvanceTick() {
  if (++tick_ < speed_ + patternDelayTicks_) return;
  tick_ = 0;
  patternDelayTicks_ = 0;
  NextRow();
}

void TXmPlayer::NextRow() {
  bool jumped = jumpPending_ || breakPending_;
  if (jumped) {
    int order = jumpPending_ ? jumpOrder_ : order_ + 1;
    row_ = breakPending_ ? breakRow_ : 0;
    order_ = order;
    for (int c = 0; c < module_->channels; ++c) channels_[c].patternLoopRow = 0;
  } else if (loopPending_) {
    row_ = loopRow_;
  } else if (++row_ >= module_->patterns[module_->order[order_]].rows) {
    row_ = 0;
    ++order_;
  }
  jumpPending_ = breakPending_ = loopPending_ = false;
  if (order_ >= module_->songLength) SongEnd();
  if (row_ >= module_->patterns[module_->order[order_]].rows) row_ = 0;
  // Songs that end by jumping back would never reach their end: once a jump
  // lands on a row already played, the song has been heard through.
  if (jumped && playOnce_ && played_.test(order_ * kMaxRows + row_)) songOver_ = true;
}

void TXmPlayer::SongEnd() {
  // The tick that ran the last row still sounds; the song ends before the next.
  if (playOnce_) songOver_ = true;
  order_ = module_->restartPosition < module_->songLength ? module_->restartPosition : 0;
}

// ------------------------------------------------------------------- pitch

int TXmPlayer::Period(int note, int finetune) const {
  if (module_->linearTable) return 7680 - 64 * note - finetune / 2;
  auto amiga = [](int n) { return 13.375 * std::exp2((132 - n) / 12.0); };
  double period = amiga(note);
  double neighbour = amiga(finetune < 0 ? note - 1 : note + 1);
  period += (neighbour - period) * std::abs(finetune) / 128.0;
  return static_cast<int>(std::lround(period));
}

int TXmPlayer::PeriodDeltaForSemitones(const TChannel& channel, int semitones) const {
  if (module_->linearTable) return -64 * semitones;
  int note = std::min(channel.note + semitones, kLastNote + 1);
  return Period(note, channel.finetune) - Period(channel.note, channel.finetune);
}

int TXmPlayer::AutoVibratoDelta(TChannel& channel) {
  const TXmInstrument* instrument = channel.instrument;
  if (!instrument || instrument->vibratoDepth == 0) return 0;
  int value = AutoVibratoWave(instrument->vibratoType, channel.autoVibratoPosition) * instrument->vibratoDepth;
  if (instrument->vibratoSweep && channel.autoVibratoTicks < instrument->vibratoSweep)
    value = value * channel.autoVibratoTicks / instrument->vibratoSweep;
  ++channel.autoVibratoTicks;
  channel.autoVibratoPosition = (channel.autoVibratoPosition + instrument->vibratoRate) & 255;
  return -(value >> 6);  // periods fall as pitch rises: the wave starts upwards
}

void TXmPlayer::Vibrato(TChannel& channel, bool advance) {
  channel.periodDelta = EffectWave(channel.vibratoWave, channel.vibratoPosition) * channel.vibratoDepth / 32;
  if (advance) channel.vibratoPosition = static_cast<std::uint8_t>(channel.vibratoPosition + channel.vibratoSpeed);
}

void TXmPlayer::Tremolo(TChannel& channel, bool advance) {
  channel.tremoloDelta = EffectWave(channel.tremoloWave, channel.tremoloPosition) * channel.tremoloDepth / 64;
  if (advance) channel.tremoloPosition = static_cast<std::uint8_t>(channel.tremoloPosition + channel.tremoloSpeed);
}

void TXmPlayer::VolumeSlide(TChannel& channel, std::uint8_t parameter) {
  int up = parameter >> 4, down = parameter & 15;
  channel.volume = Clamp(up ? channel.volume + up : channel.volume - down, 0, 64);
}

void TXmPlayer::TonePortamento(TChannel& channel) {
  int speed = channel.tonePortaSpeed * 4;
  if (channel.period < channel.targetPeriod) channel.period = std::min(channel.period + speed, channel.targetPeriod);
  else channel.period = std::max(channel.period - speed, channel.targetPeriod);
}

void TXmPlayer::Retrigger(TChannel& channel) {
  if (!channel.sample) return;
  channel.trigger = true;
  channel.startOffset = 0;
  RestartEnvelopes(channel);
}

// Counts every tick of the rows that carry it, the first too, so the
// interval runs on across rows; a new note starts the count again.
void TXmPlayer::MultiRetrigger(TChannel& channel) {
  int interval = channel.multiRetrigger & 15;
  if (!interval || ++channel.retriggerTicks < interval) return;
  channel.retriggerTicks = 0;
  int& v = channel.volume;
  switch (channel.multiRetrigger >> 4) {
    case 1: v -= 1; break;
    case 2: v -= 2; break;
    case 3: v -= 4; break;
    case 4: v -= 8; break;
    case 5: v -= 16; break;
    case 6: v = v * 2 / 3; break;
    case 7: v /= 2; break;
    case 9: v += 1; break;
    case 10: v += 2; break;
    case 11: v += 4; break;
    case 12: v += 8; break;
    case 13: v += 16; break;
    case 14: v = v * 3 / 2; break;
    case 15: v *= 2; break;
    default: break;
  }
  v = Clamp(v, 0, 64);
  Retrigger(channel);
}

// -------------------------------------------------------------- voice setup

void TXmPlayer::UpdateVoice(int index) {
  TChannel& channel = channels_[index];
  int autoVibrato = AutoVibratoDelta(channel);
  if (channel.trigger) StartVoice(index);
  TVoice& voice = voices_[2 * index + channel.voice];
  if (!voice.active) return;

  int period = channel.period + channel.periodDelta + autoVibrato;
  double frequency;
  if (period <= 0) frequency = 40.0;
  else if (module_->linearTable) frequency = 8363.0 * std::exp2((4608 - period) / 768.0);
  else frequency = 14317456.0 / period;
  voice.step = static_cast<std::int64_t>(frequency / kRate * static_cast<double>(kOne));

  bool silenced = channel.tremorMuted ||
                  (channel.keyOff && !(channel.instrument && channel.instrument->volumeEnvelope.on));
  int envelope = (channel.instrument && channel.instrument->volumeEnvelope.on) ? channel.volumeEnvelope : 64;
  std::int64_t level = std::min<std::int64_t>(
      std::max(0, (channel.volume + channel.tremoloDelta) * 255 * globalVolume_), 1044480);
  int volume = silenced ? 0 : static_cast<int>((level * envelope * channel.fadeout) >> 35);
  channel.voiceVolume = volume;

  int pan = channel.panning;
  if (channel.instrument && channel.instrument->panningEnvelope.on)
    pan += (channel.panningEnvelope - 32) * ((128 - std::abs(pan - 128)) / 32);
  pan = Clamp(pan, 0, 255);

  bool envelopeOn = channel.instrument && channel.instrument->volumeEnvelope.on;
  if (volume == 0 && channel.keyOff && (channel.fadeout == 0 || !envelopeOn)) voice.fading = true;  // for good

  int left = (volume * (255 - pan) / 255) << kVolumeShift;
  int right = (volume * pan / 255) << kVolumeShift;
  if (left != voice.targetLeft || right != voice.targetRight) {
    voice.targetLeft = left;
    voice.targetRight = right;
    voice.rampLeft = (left - voice.left) / kRampFrames;
    voice.rampRight = (right - voice.right) / kRampFrames;
    voice.rampFrames = kRampFrames;
  }
  if (voice.fading && voice.rampFrames == 0) voice.active = false;
}

// The sounding voice is handed to the channel's other voice slot to fade out
// over the ramp while the new note ramps in from silence, so neither the cut
// nor the start clicks.
void TXmPlayer::StartVoice(int index) {
  TChannel& channel = channels_[index];
  channel.trigger = false;
  TVoice& old = voices_[2 * index + channel.voice];
  channel.voice ^= 1;
  TVoice& fresh = voices_[2 * index + channel.voice];
  fresh = old;
  fresh.left = fresh.right = 0;
  old.fading = true;
  old.targetLeft = old.targetRight = 0;
  old.rampLeft = -old.left / kRampFrames;
  old.rampRight = -old.right / kRampFrames;
  old.rampFrames = kRampFrames;

  const TXmSample* sample = channel.sample;
  std::int64_t end = sample->loop != TXmLoop::None ? sample->loopStart + sample->loopLength : sample->length;
  fresh.fading = false;
  fresh.targetLeft = fresh.targetRight = kNoTarget;  // the first volumes always ramp in
  fresh.sample = sample;
  fresh.backward = false;
  fresh.position = channel.startOffset * kOne;
  fresh.active = channel.startOffset < end;
}

// ------------------------------------------------------------------- mixer

std::size_t TXmPlayer::Render(std::int16_t* out, std::size_t frames) {
  std::int32_t accumulator[2 * kBlockFrames];
  std::size_t produced = 0;
  peakLeft_ = peakRight_ = 0;
  while (produced < frames) {
    int chunk = static_cast<int>(std::min<std::size_t>(frames - produced, kBlockFrames));
    std::memset(accumulator, 0, sizeof(std::int32_t) * 2 * chunk);
    int done = 0;
    while (!paused_ && !ended_ && done < chunk) {
      if (samplesLeft_ == 0) {
        StepTick();
        if (ended_) break;
      }
      int count = std::min(samplesLeft_, chunk - done);
      MixFrames(accumulator + 2 * done, count);
      samplesLeft_ -= count;
      done += count;
    }
    Convert(accumulator, out + 2 * produced, chunk);
    if (ended_ && !paused_) {
      std::size_t song = produced + done;
      std::fill(out + 2 * (produced + chunk), out + 2 * frames, std::int16_t{0});
      return song;
    }
    produced += chunk;
  }
  return produced;
}

void TXmPlayer::MixFrames(std::int32_t* accumulator, int frames) {
  for (int v = 0; v < 2 * module_->channels; ++v)
    if (voices_[v].active) MixVoice(voices_[v], accumulator, frames);
}

namespace {

// The per-frame work: linear interpolation between neighbouring samples, both
// sides scaled by their volumes, which move by their ramp steps when Ramp.
template <bool Ramp>
void MixRun(const std::int16_t* data, std::int64_t& position, std::int64_t delta, int& left, int& right,
            int rampLeft, int rampRight, std::int32_t* accumulator, int count) {
  std::int64_t at = position;
  int l = left, r = right;
  for (int i = 0; i < count; ++i) {
    auto index = static_cast<std::int32_t>(at >> 32);
    int fraction = static_cast<int>((at >> 17) & 0x7FFF);
    int a = data[index];
    int s = a + (((data[index + 1] - a) * fraction) >> 15);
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

}  // namespace

void TXmPlayer::MixVoice(TVoice& voice, std::int32_t* accumulator, int frames) {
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
    if (step > 0 && room > 0) count = static_cast<int>(std::min<std::int64_t>(frames, (room + step - 1) / step));
    if (room <= 0) count = 0;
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
    accumulator += 2 * count;
    frames -= count;
    voice.position = position;
    voice.left = left;
    voice.right = right;
    if (voice.rampFrames > 0) {
      voice.rampFrames -= count;
      if (voice.rampFrames == 0) EndRamp(voice);
      if (!voice.active) return;
    }
    if (!voice.backward && voice.position >= end) {
      if (!looped) {
        voice.active = false;
        return;
      }
      std::int64_t over = voice.position - end;
      if (sample.loop == TXmLoop::Forward) {
        voice.position = loopStart + over % loopLength;
      } else {
        std::int64_t t = over % (2 * loopLength);
        voice.backward = t < loopLength;
        voice.position = voice.backward ? end - 1 - t : loopStart + (t - loopLength);
      }
    } else if (voice.backward && voice.position < loopStart) {
      std::int64_t t = (loopStart - voice.position) % (2 * loopLength);
      voice.backward = t >= loopLength;
      voice.position = voice.backward ? end - 1 - (t - loopLength) : loopStart + t;
    }
  }
}

void TXmPlayer::EndRamp(TVoice& voice) {
  voice.left = voice.targetLeft;
  voice.right = voice.targetRight;
  voice.rampLeft = voice.rampRight = 0;
  if (voice.fading) voice.active = false;
}

namespace {

// Magnitude of one accumulated value as a 16-bit sample. Each voice adds
// sample x volume without the volume's 8 fraction bits, at most 127 x 32767,
// so even all 128 voices at full scale stay inside 32 bits; dividing by 255
// rounding half up and limiting to 32767 is the same as dividing the full
// products, kept four times over, by 16320.
int OutputMagnitude(std::int32_t value) {
  constexpr std::uint32_t kDivisor = 255;
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  return static_cast<int>(std::min<std::uint32_t>((magnitude + kDivisor / 2) / kDivisor, 32767));
}

}  // namespace

void TXmPlayer::Convert(const std::int32_t* accumulator, std::int16_t* out, int frames) {
  int peakLeft = peakLeft_, peakRight = peakRight_;
  const int factor = volumeFactor_;
  for (int i = 0; i < frames; ++i) {
    std::int32_t left = accumulator[2 * i], right = accumulator[2 * i + 1];
    int magnitudeLeft = (OutputMagnitude(left) * factor) >> 15;
    int magnitudeRight = (OutputMagnitude(right) * factor) >> 15;
    out[2 * i] = static_cast<std::int16_t>(left < 0 ? -magnitudeLeft : magnitudeLeft);
    out[2 * i + 1] = static_cast<std::int16_t>(right < 0 ? -magnitudeRight : magnitudeRight);
    peakLeft = std::max(peakLeft, magnitudeLeft);
    peakRight = std::max(peakRight, magnitudeRight);
  }
  peakLeft_ = peakLeft;
  peakRight_ = peakRight;
}

// ------------------------------------------------------------- inspection

double TXmPlayer::ChannelFrequency(int channel) const {
  const TVoice& voice = voices_[2 * channel + channels_[channel].voice];
  return static_cast<double>(voice.step) * kRate / static_cast<double>(kOne);
}

int TXmPlayer::ChannelVolume(int channel) const { return channels_[channel].voiceVolume; }

int TXmPlayer::ChannelPanning(int channel) const { return channels_[channel].panning; }

bool TXmPlayer::ChannelSounding(int channel) const {
  return voices_[2 * channel + channels_[channel].voice].active;
}
