/*
 * Plays a loaded XM module. Render fills the output block by block and calls StepTick whenever the
 * current tick's samples run out. StepTick reads a row on tick 0, or runs the per-tick effects and
 * delayed notes on later ticks. It then updates each channel's envelopes and passes pitch, volume
 * and panning to the mixer. AdvanceTick and NextRow then move the song position, taking any
 * pending jump, break or pattern loop from the song state into account. In play-once mode, a
 * bitset of played order and row pairs and the song-end flag stop playback at the start of the
 * following tick.
 */
#include "music/XmPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "music/XmWaves.h"

namespace {

constexpr int kKeyOff = 97;

// The envelope's value at tick, interpolated in 16.16 between its points.
int EnvelopeValue(const TXmEnvelope& envelope, int tick) {
  int last = envelope.points - 1;
  // Past the last point the envelope holds its final value.
  if (tick >= envelope.tick[last]) return envelope.value[last];
  int i = 0;
  while (i < last - 1 && tick >= envelope.tick[i + 1]) ++i;
  int x0 = envelope.tick[i], x1 = envelope.tick[i + 1];
  int y0 = envelope.value[i], y1 = envelope.value[i + 1];
  // Two points on the same tick would divide by zero, so the right-hand value is used.
  if (x1 <= x0) return y1;
  // Example: points (0,64) and (10,0) give slope (-64<<16)/10 = -419430, and at tick 5 the value
  // is (4194304 - 2097150) >> 16 = 32.
  std::int64_t slope = (static_cast<std::int64_t>(y1 - y0) << 16) / (x1 - x0);
  return static_cast<int>(((static_cast<std::int64_t>(y0) << 16) + slope * (tick - x0)) >> 16);
}

// Moves the envelope tick on: it holds at the sustain point until key-off and
// jumps from the loop end back to the loop start.
int EnvelopeNextTick(const TXmEnvelope& envelope, int tick, bool keyOff) {
  if (envelope.sustained && !keyOff && tick == envelope.tick[envelope.sustain]) return tick;
  int next = tick + 1;
  // The jump fires only when stepping onto or past the loop end from at or before it. With loop
  // end 20 and loop start 8, tick 19 moves straight to 8, so tick 20 itself is never read.
  if (envelope.looped && next >= envelope.tick[envelope.loopEnd] && tick <= envelope.tick[envelope.loopEnd])
    next = envelope.tick[envelope.loopStart];
  return std::min(next, 0xFFFF);
}

bool DelaysNote(const TXmCell& cell) {
  // Only EDx with a nonzero x counts as a delay; ED0 triggers the note on tick 0 as usual.
  return cell.effect == kExtended && (cell.parameter >> 4) == kNoteDelay && (cell.parameter & 15);
}

bool PortamentoToNote(const TXmCell& cell) {
  // A volume column byte of 0xF0 or above is a tone portamento in the volume column.
  return cell.effect == kTonePorta || cell.effect == kTonePortaSlide || cell.volume >= 0xF0;
}

}  // namespace

TXmPlayer::TXmPlayer(std::unique_ptr<TXmModule> module, bool playOnce)
    : module_(std::move(module)),
      channels_(std::make_unique<TXmChannel[]>(module_->channels)),
      mixer_(module_->channels),
      playOnce_(playOnce) {
  song_.linearTable = module_->linearTable;
  song_.speed = module_->defaultSpeed;
  song_.bpm = module_->defaultBpm;
}

TXmPlayer::~TXmPlayer() = default;

// ------------------------------------------------------------------ ticks

void TXmPlayer::StepTick() {
  // songOver_ is set while advancing past the last row, so checking it here lets that last tick
  // finish sounding before the player stops.
  if (songOver_) ended_ = true;
  if (ended_) return;
  for (int c = 0; c < module_->channels; ++c) {
    // what vibrato, arpeggio and tremolo do lasts only while they run
    channels_[c].periodDelta = 0;
    channels_[c].tremoloDelta = 0;
  }
  if (song_.tick == 0) {
    ReadRow();
  } else {
    // On ticks after 0 the effects run first, then any EDx note due on this tick.
    for (int c = 0; c < module_->channels; ++c) {
      EffectTick(song_, channels_[c]);
      StartDelayedNote(channels_[c]);
    }
  }
  for (int c = 0; c < module_->channels; ++c) {
    EnvelopesTick(channels_[c]);
    UpdateVoice(c);
  }
  // At 125 bpm a tick lasts 120000 / 125 = 960 frames, which is 20 ms at 48000 Hz. A bpm of 0
  // would divide by zero.
  samplesPerTick_ = song_.bpm ? 120000 / song_.bpm : 120000;
  samplesLeft_ = samplesPerTick_;
  AdvanceTick();
}

void TXmPlayer::AdvanceTick() {
  // A pattern delay lengthens the row: speed 6 with 12 delay ticks plays 18 ticks.
  if (++song_.tick < song_.speed + song_.patternDelayTicks) return;
  song_.tick = 0;
  song_.patternDelayTicks = 0;
  NextRow();
}

void TXmPlayer::NextRow() {
  int& row = song_.row;
  bool jumped = song_.jumpPending || song_.breakPending;
  if (jumped) {
    // A break alone moves to the next order. A jump together with a break goes to the jump order
    // at the break row.
    int order = song_.jumpPending ? song_.jumpOrder : order_ + 1;
    row = song_.breakPending ? song_.breakRow : 0;
    order_ = order;
    // Pattern loop start rows are reset after a jump or break.
    for (int c = 0; c < module_->channels; ++c) channels_[c].patternLoopRow = 0;
  } else if (song_.loopPending) {
    row = song_.loopRow;
  } else if (++row >= module_->patterns[module_->order[order_]].rows) {
    row = 0;
    ++order_;
  }
  song_.jumpPending = song_.breakPending = song_.loopPending = false;
  // Running past the song length lets SongEnd choose the restart position.
  if (order_ >= module_->songLength) SongEnd();
  // A break row beyond the rows of the new pattern falls back to row 0.
  if (row >= module_->patterns[module_->order[order_]].rows) row = 0;
  // Songs that end by jumping back would never reach their end: once a jump
  // lands on a row already played, the song has been heard through.
  if (jumped && playOnce_ && played_.test(order_ * kMaxRows + row)) songOver_ = true;
}

void TXmPlayer::SongEnd() {
  // The tick that ran the last row still sounds; the song ends before the next.
  if (playOnce_) songOver_ = true;
  // A restart position outside the song falls back to order 0.
  order_ = module_->restartPosition < module_->songLength ? module_->restartPosition : 0;
}

// ------------------------------------------------------------------- rows

void TXmPlayer::ReadRow() {
  played_.set(order_ * kMaxRows + song_.row);
  const TXmPattern& pattern = module_->patterns[module_->order[order_]];
  for (int c = 0; c < module_->channels; ++c) {
    TXmCell cell{};
    std::size_t index = std::size_t(song_.row) * module_->channels + c;
    // Cells end at the last event, so any index past cellCount reads as an empty cell.
    if (song_.row < pattern.rows && index < pattern.cellCount) cell = pattern.cells[index];
    ProcessCell(channels_[c], cell);
  }
}

void TXmPlayer::ProcessCell(TXmChannel& channel, const TXmCell& cell) {
  // The cell is kept so that later ticks can run its effect and any delayed note.
  channel.cell = cell;
  // a tremor's off phase runs on through the first tick of its next row, and
  // ends with the effect
  if (cell.effect != kTremor) channel.tremorMuted = false;
  // A delayed note skips its trigger and volume column here, but tick-zero effect processing still
  // runs.
  if (!DelaysNote(cell)) {
    TriggerNote(channel, cell, PortamentoToNote(cell));
    VolumeColumnTickZero(channel, cell.volume);
  }
  EffectTickZero(song_, channel, cell);
}

// A note delayed by EDx arrives on tick x as if its row started there, only
// a volume column portamento still gliding to it.
void TXmPlayer::StartDelayedNote(TXmChannel& channel) {
  const TXmCell& cell = channel.cell;
  if (!DelaysNote(cell) || (cell.parameter & 15) != song_.tick) return;
  TriggerNote(channel, cell, cell.volume >= 0xF0);
  VolumeColumnTickZero(channel, cell.volume);
}

// ------------------------------------------------------------------ notes

void TXmPlayer::TriggerNote(TXmChannel& channel, const TXmCell& cell, bool portamento) {
  // The instrument is taken even on key-off, and before the note, so that StartPitch looks the
  // note up in it.
  if (cell.instrument) channel.instrument = &module_->instruments[cell.instrument - 1];
  if (cell.note >= kKeyOff) {
    channel.keyOff = true;
    return;
  }
  // An instrument with no note resets volume, panning and envelopes from the current sample.
  if (cell.note) StartPitch(channel, cell, portamento);
  if (cell.instrument) ResetFromInstrument(channel);
}

void TXmPlayer::StartPitch(TXmChannel& channel, const TXmCell& cell, bool portamento) {
  const TXmInstrument* instrument = channel.instrument;
  // A note whose map entry names no existing sample is ignored.
  if (!instrument || instrument->sampleMap[cell.note - 1] >= instrument->sampleCount) return;
  const TXmSample* sample = &instrument->samples[instrument->sampleMap[cell.note - 1]];
  // pitches past either end of the table are held at that end
  int note = std::clamp(cell.note - 1 + sample->relativeNote, 0, kLastNote);
  // A tone portamento keeps the current sample and finetune and only retargets the glide.
  if (portamento && channel.sample) {
    channel.targetPeriod = NotePeriod(song_.linearTable, note, channel.finetune);
    return;
  }
  bool finetuneSet = cell.effect == kExtended && (cell.parameter >> 4) == kFinetune;
  channel.sample = sample;
  channel.note = note;
  // E5x sets finetune (x - 8) * 16: x = 0 gives -128 and x = 15 gives 112.
  channel.finetune = finetuneSet ? ((cell.parameter & 15) - 8) * 16 : sample->finetune;
  channel.period = channel.targetPeriod = NotePeriod(song_.linearTable, note, channel.finetune);
  channel.trigger = true;
  channel.startOffset = 0;
  // Wave types 4 and above keep their position across notes.
  if (channel.vibratoWave < 4) channel.vibratoPosition = 0;
  if (channel.tremoloWave < 4) channel.tremoloPosition = 0;
  channel.tremorTicks = 0;
  channel.tremorMuted = false;
  channel.retriggerTicks = 0;
  channel.keyOff = false;
  channel.slidOut = false;
  channel.fadeout = kFullFadeout;
}

void TXmPlayer::ResetFromInstrument(TXmChannel& channel) {
  if (!channel.sample) return;
  channel.volume = channel.sample->volume;
  channel.panning = channel.sample->panning;
  channel.autoVibratoPosition = channel.autoVibratoTicks = 0;
  channel.RestartEnvelopes();
}

// -------------------------------------------------- envelopes and voices

void TXmPlayer::EnvelopesTick(TXmChannel& channel) {
  const TXmInstrument* instrument = channel.instrument;
  if (channel.keyOff) {
    // Each tick after key-off takes the instrument's fadeout from the level. With no instrument
    // the full fadeout is removed at once.
    int fade = instrument ? static_cast<int>(instrument->fadeout) : kFullFadeout;
    channel.fadeout = std::max(0, channel.fadeout - fade);
  }
  // When the restart flag is set, the current position is read but not advanced, so the first
  // point sounds for a full tick. The flag is cleared every tick.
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

int TXmPlayer::AutoVibratoDelta(TXmChannel& channel) {
  const TXmInstrument* instrument = channel.instrument;
  if (!instrument || instrument->vibratoDepth == 0) return 0;
  int value = AutoVibratoWave(instrument->vibratoType, channel.autoVibratoPosition) * instrument->vibratoDepth;
  // The sweep ramps depth in linearly: with a sweep of 4, tick 2 gets half the depth.
  if (instrument->vibratoSweep && channel.autoVibratoTicks < instrument->vibratoSweep)
    value = value * channel.autoVibratoTicks / instrument->vibratoSweep;
  ++channel.autoVibratoTicks;
  channel.autoVibratoPosition = (channel.autoVibratoPosition + instrument->vibratoRate) & 255;
  // With wave 64 and depth 15 the value is 960, giving a shift of 15 period units.
  return -(value >> 6);  // periods fall as pitch rises: the wave starts upwards
}

// Tells the mixer what the channel sounds this tick: its pitch, its volume
// through envelope, fadeout and global volume, and its panning.
void TXmPlayer::UpdateVoice(int index) {
  TXmChannel& channel = channels_[index];
  int autoVibrato = AutoVibratoDelta(channel);
  if (channel.trigger) {
    channel.trigger = false;
    mixer_.StartNote(index, *channel.sample, channel.startOffset);
  }
  if (!mixer_.Sounding(index)) return;

  int period = channel.period + channel.periodDelta + autoVibrato;
  double frequency;
  // A linear period of 4608 gives 8363 Hz, and each 768 units is an octave. An Amiga period of
  // 1712 gives 14317456 / 1712 = 8363 Hz. A period of 0 or below falls back to 40 Hz.
  if (period <= 0) frequency = 40.0;
  else if (song_.linearTable) frequency = 8363.0 * std::exp2((4608 - period) / 768.0);
  else frequency = 14317456.0 / period;

  bool envelopeOn = channel.instrument && channel.instrument->volumeEnvelope.on;
  bool stopped = channel.slidOut || (channel.keyOff && !envelopeOn);
  bool silenced = channel.tremorMuted || stopped;
  int envelope = envelopeOn ? channel.volumeEnvelope : 64;
  // Volume 64 at global volume 64 gives 64 * 255 * 64 = 1044480, the cap, so tremolo cannot push
  // the level higher.
  std::int64_t level = std::min<std::int64_t>(
      std::max(0, (channel.volume + channel.tremoloDelta) * 255 * song_.globalVolume), 1044480);
  // At the cap, with envelope 64 and fadeout 65536, the product is 255 * 2^34, and shifting by 35
  // gives 127.
  int volume = silenced ? 0 : static_cast<int>((level * envelope * channel.fadeout) >> 35);
  channel.voiceVolume = volume;

  int pan = channel.panning;
  if (channel.instrument && channel.instrument->panningEnvelope.on)
    pan += (channel.panningEnvelope - 32) * ((128 - std::abs(pan - 128)) / 32);
  pan = std::clamp(pan, 0, 255);

  // The voice counts as released only when it is silent and either stopped or fully faded after
  // key-off.
  bool released = volume == 0 && (stopped || (channel.keyOff && channel.fadeout == 0));
  mixer_.Steer(index, frequency, volume, pan, released);
}

// ------------------------------------------------------------------ output

std::size_t TXmPlayer::Render(std::int16_t* out, std::size_t frames) {
  std::int32_t accumulator[2 * kBlockFrames];
  std::size_t produced = 0;
  mixer_.ResetPeaks();
  while (produced < frames) {
    int chunk = static_cast<int>(std::min<std::size_t>(frames - produced, kBlockFrames));
    std::memset(accumulator, 0, sizeof(std::int32_t) * 2 * chunk);
    int done = 0;
    // While paused or ended, nothing is mixed, so the zeroed accumulator comes out as silence.
    while (!paused_ && !ended_ && done < chunk) {
      if (samplesLeft_ == 0) {
        StepTick();
        if (ended_) break;
      }
      int count = std::min(samplesLeft_, chunk - done);
      mixer_.Mix(accumulator + 2 * done, count);
      samplesLeft_ -= count;
      done += count;
    }
    // The whole chunk is output, and any frames left unmixed after the end are silent.
    mixer_.Output(accumulator, out + 2 * produced, chunk);
    if (ended_ && !paused_) {
      // Example: with 2048 frames asked and the song ending 300 frames into the second chunk, 1324
      // is returned and the rest is zero.
      std::size_t song = produced + done;
      std::fill(out + 2 * (produced + chunk), out + 2 * frames, std::int16_t{0});
      return song;
    }
    produced += chunk;
  }
  return produced;
}

// -------------------------------------------------------------- inspection

double TXmPlayer::ChannelFrequency(int channel) const { return mixer_.Frequency(channel); }

// This is the level from the last UpdateVoice, 0 for muted channels.
int TXmPlayer::ChannelVolume(int channel) const { return channels_[channel].voiceVolume; }

// This is the base panning, before the panning envelope is applied.
int TXmPlayer::ChannelPanning(int channel) const { return channels_[channel].panning; }

bool TXmPlayer::ChannelSounding(int channel) const { return mixer_.Sounding(channel); }
