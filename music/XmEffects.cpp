/*
 * Turns each channel's pattern cell into changes of its period, volume, panning, envelopes and
 * sample start, and of the shared song timing and jump requests. A compile-time table maps every
 * effect number, and every E command by its high parameter digit, to two handlers: one for the
 * row's first tick, which mostly stores memories or acts once, and one for each later tick.
 * EffectTickZero and VolumeColumnTickZero take the cell directly, while EffectTick reads
 * channel.cell, so the cell must be stored there before the later ticks run. Jumps, breaks and
 * loops only set pending fields in TXmSongState; none of them moves the song here.
 */
#include "music/XmEffects.h"

#include <algorithm>
#include <array>

#include "music/XmWaves.h"

namespace {

// ------------------------------------------------------------ shared parts

int PeriodDeltaForSemitones(const TXmSongState& song, const TXmChannel& channel, int semitones) {
  // With the linear table each semitone lowers the period by 64 units, matching NotePeriod's 64 *
  // note term; an arpeggio digit of 4 gives -256.
  if (song.linearTable) return -64 * semitones;
  // Amiga periods are not linear in the note, so the offset is the difference of two NotePeriod
  // values. The raised note is capped at kLastNote + 1, so large digits near the top of the range
  // all give the same offset.
  int note = std::min(channel.note + semitones, kLastNote + 1);
  // A higher note has a smaller period, so the result is negative, which periodDelta reads as a
  // higher pitch.
  return NotePeriod(false, note, channel.finetune) - NotePeriod(false, channel.note, channel.finetune);
}

void Vibrato(TXmChannel& channel, bool advance) {
  // The wave value is scaled by depth / 32; with depth 8, a wave value of 64 gives a delta of 16
  // period units. The position is a uint8, so adding the speed wraps it at 256.
  channel.periodDelta = EffectWave(channel.vibratoWave, channel.vibratoPosition) * channel.vibratoDepth / 32;
  // Tick zero passes false, so the row's first tick uses the stored position and the movement
  // starts on the next tick.
  if (advance) channel.vibratoPosition = static_cast<std::uint8_t>(channel.vibratoPosition + channel.vibratoSpeed);
}

void Tremolo(TXmChannel& channel, bool advance) {
  // Same scheme as Vibrato, but the depth scale is / 64 and the result is kept in tremoloDelta,
  // not in the period.
  channel.tremoloDelta = EffectWave(channel.tremoloWave, channel.tremoloPosition) * channel.tremoloDepth / 64;
  if (advance) channel.tremoloPosition = static_cast<std::uint8_t>(channel.tremoloPosition + channel.tremoloSpeed);
}

void VolumeSlide(TXmChannel& channel, std::uint8_t parameter) {
  // A non-zero high digit wins over the low one: 0x32 adds 3 and ignores the 2.
  int up = parameter >> 4, down = parameter & 15;
  channel.volume = std::clamp(up ? channel.volume + up : channel.volume - down, 0, 64);
}

void TonePortamento(TXmChannel& channel) {
  // Memories are stored in effect units, and each unit moves the period by 4. A volume column Fx
  // stores x * 16, so F2 moves the period 128 units per tick.
  int speed = channel.tonePortaSpeed * 4;
  // Approaches the target from either side and stops exactly on it, so a large speed cannot
  // overshoot.
  if (channel.period < channel.targetPeriod) channel.period = std::min(channel.period + speed, channel.targetPeriod);
  else channel.period = std::max(channel.period - speed, channel.targetPeriod);
}

// Portamento moves the period by units: up the pitch (a lower period) or
// down, where a period past the last one stops the voice.
void SlideUp(TXmChannel& channel, int units) { channel.period = std::max(1, channel.period - units); }

void SlideDown(const TXmSongState& song, TXmChannel& channel, int units) {
  // Capping at kMaxPeriod keeps repeated slides from overflowing int. Nothing in this file clears
  // slidOut once it is set.
  channel.period = std::min(kMaxPeriod, channel.period + units);
  if (channel.period > (song.linearTable ? kLastLinearPeriod : kLastAmigaPeriod)) channel.slidOut = true;
}

void Retrigger(TXmChannel& channel) {
  // With no sample there is nothing to restart, so trigger and the envelopes stay as they are.
  if (!channel.sample) return;
  channel.trigger = true;
  channel.startOffset = 0;
  channel.RestartEnvelopes();
}

// Counts every tick of the rows that carry it, the first too, so the
// interval runs on across rows; a new note starts the count again.
void MultiRetrigger(TXmChannel& channel) {
  // The low digit is the interval in ticks; 0 turns retriggering off and leaves the counter alone.
  int interval = channel.multiRetrigger & 15;
  // The counter is incremented before the compare: with interval 3 it counts 1, 2, 3, and the
  // third tick retriggers and resets it.
  if (!interval || ++channel.retriggerTicks < interval) return;
  channel.retriggerTicks = 0;
  int& v = channel.volume;
  // The high digit picks the volume change made at each retrigger; 0, 8 and any unlisted value
  // leave the volume alone.
  switch (channel.multiRetrigger >> 4) {
    case 1: v -= 1; break;
    case 2: v -= 2; break;
    case 3: v -= 4; break;
    case 4: v -= 8; break;
    case 5: v -= 16; break;
    // Integer arithmetic truncates: volume 40 becomes 26, and with case 14 it becomes 60.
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
  // Clamped after the change, so that 0x5 at volume 10 gives 0 and 0xF at 40 gives 64.
  v = std::clamp(v, 0, 64);
  Retrigger(channel);
}

// -------------------------------------------------------------- handlers
// Each gets the song, its channel and its parameter (an E command the low
// digit only). Memories keep the last non-zero parameter.

using THandler = void (*)(TXmSongState& song, TXmChannel& channel, std::uint8_t parameter);

// The tick cycles through base, high digit, low digit. With 0x47, ticks 1 and 4 raise the pitch by
// 4 semitones and ticks 2 and 5 by 7. Ticks 0 and 3, or a zero parameter, write nothing.
void Arpeggio(TXmSongState& song, TXmChannel& channel, std::uint8_t p) {
  int step = song.tick % 3;
  if (p && step) channel.periodDelta = PeriodDeltaForSemitones(song, channel, step == 1 ? p >> 4 : p & 15);
}

// The memory handlers run only on tick zero and the slides only on later ticks, so no slide moves
// the period on a row's first tick.
void PortaUpMemory(TXmSongState&, TXmChannel& channel, std::uint8_t p) { if (p) channel.portaUp = p; }
// The slide speed comes only from memory: 1xx with 0x02 lowers the period 8 units on each later
// tick.
void PortaUp(TXmSongState&, TXmChannel& channel, std::uint8_t) { SlideUp(channel, channel.portaUp * 4); }
void PortaDownMemory(TXmSongState&, TXmChannel& channel, std::uint8_t p) { if (p) channel.portaDown = p; }
void PortaDown(TXmSongState& song, TXmChannel& channel, std::uint8_t) {
  SlideDown(song, channel, channel.portaDown * 4);
}
void TonePortaMemory(TXmSongState&, TXmChannel& channel, std::uint8_t p) { if (p) channel.tonePortaSpeed = p; }
void TonePorta(TXmSongState&, TXmChannel& channel, std::uint8_t) { TonePortamento(channel); }
void VolumeSlideMemory(TXmSongState&, TXmChannel& channel, std::uint8_t p) { if (p) channel.volumeSlide = p; }
void VolumeSlideTick(TXmSongState&, TXmChannel& channel, std::uint8_t) { VolumeSlide(channel, channel.volumeSlide); }

// 5xy stores its parameter as the volume slide (see the table) and continues the tone portamento
// at the last speed set by 3xx or the volume column.
void TonePortaSlide(TXmSongState&, TXmChannel& channel, std::uint8_t) {
  TonePortamento(channel);
  VolumeSlide(channel, channel.volumeSlide);
}

// The speed is stored times four: 0x4A sets speed 16 and depth 10. A zero digit keeps the earlier
// value.
void VibratoSet(TXmSongState&, TXmChannel& channel, std::uint8_t p) {
  if (p >> 4) channel.vibratoSpeed = static_cast<std::uint8_t>((p >> 4) * 4);
  if (p & 15) channel.vibratoDepth = static_cast<std::uint8_t>(p & 15);
  // On tick zero the delta is computed at the current position without moving it.
  Vibrato(channel, false);
}

void VibratoTick(TXmSongState&, TXmChannel& channel, std::uint8_t) { Vibrato(channel, true); }

// 6xy shares the volumeSlide memory with Axy and 5xy, so a zero parameter repeats whichever of
// them set it last.
void VibratoSlideSet(TXmSongState&, TXmChannel& channel, std::uint8_t p) {
  if (p) channel.volumeSlide = p;
  Vibrato(channel, false);
}

void VibratoSlide(TXmSongState&, TXmChannel& channel, std::uint8_t) {
  Vibrato(channel, true);
  VolumeSlide(channel, channel.volumeSlide);
}

void TremoloSet(TXmSongState&, TXmChannel& channel, std::uint8_t p) {
  if (p >> 4) channel.tremoloSpeed = static_cast<std::uint8_t>((p >> 4) * 4);
  if (p & 15) channel.tremoloDepth = static_cast<std::uint8_t>(p & 15);
  Tremolo(channel, false);
}

void TremoloTick(TXmSongState&, TXmChannel& channel, std::uint8_t) { Tremolo(channel, true); }
void SetPanning(TXmSongState&, TXmChannel& channel, std::uint8_t p) { channel.panning = p; }

// The offset is counted in units of 256 samples (0x10 starts 4096 samples in), and it is applied
// only when a note triggers on this tick, so trigger must already be set when the tick-zero
// handlers run. The memory is updated either way.
void SampleOffset(TXmSongState&, TXmChannel& channel, std::uint8_t p) {
  if (p) channel.sampleOffset = p;
  if (channel.trigger) channel.startOffset = std::int64_t{channel.sampleOffset} * 256;
}

void PositionJump(TXmSongState& song, TXmChannel&, std::uint8_t p) {
  // This only records the request; song.row and the order position are left untouched here.
  song.jumpPending = true;
  song.jumpOrder = p;
}

// Volumes above 64 are capped at 64.
void SetVolume(TXmSongState&, TXmChannel& channel, std::uint8_t p) { channel.volume = std::min<int>(p, 64); }

void PatternBreak(TXmSongState& song, TXmChannel&, std::uint8_t p) {
  song.breakPending = true;
  // 0x32 therefore means row 32, not 50.
  song.breakRow = (p >> 4) * 10 + (p & 15);  // decimal digits
}

void Speed(TXmSongState& song, TXmChannel&, std::uint8_t p) {
  // 32 and above set the tempo, 1 to 31 the ticks per row, and 0 changes nothing.
  if (p >= 32) song.bpm = p;
  else if (p) song.speed = p;
}

void GlobalVolume(TXmSongState& song, TXmChannel&, std::uint8_t p) { song.globalVolume = std::min<int>(p, 64); }
void GlobalSlideMemory(TXmSongState&, TXmChannel& channel, std::uint8_t p) { if (p) channel.globalSlide = p; }

void GlobalSlide(TXmSongState& song, TXmChannel& channel, std::uint8_t) {
  // Same digit rule as VolumeSlide, applied to the song's global volume.
  int up = channel.globalSlide >> 4, down = channel.globalSlide & 15;
  song.globalVolume = std::clamp(up ? song.globalVolume + up : song.globalVolume - down, 0, 64);
}

void KeyOff(TXmSongState&, TXmChannel& channel, std::uint8_t) { channel.keyOff = true; }

void EnvelopePosition(TXmSongState&, TXmChannel& channel, std::uint8_t p) {
  // Both envelopes jump to the same tick, the parameter.
  channel.volumeEnvelopeTick = channel.panningEnvelopeTick = p;
}

void PanningSlideMemory(TXmSongState&, TXmChannel& channel, std::uint8_t p) { if (p) channel.panningSlide = p; }

void PanningSlide(TXmSongState&, TXmChannel& channel, std::uint8_t) {
  // A non-zero high digit pans right and wins over the low digit; the result stays in 0..255.
  int right = channel.panningSlide >> 4, left = channel.panningSlide & 15;
  channel.panning = std::clamp(right ? channel.panning + right : channel.panning - left, 0, 255);
}

void MultiRetriggerSet(TXmSongState&, TXmChannel& channel, std::uint8_t p) {
  if (p) channel.multiRetrigger = p;
  // The tick-zero call counts this tick too, as the comment on MultiRetrigger says.
  MultiRetrigger(channel);
}

void MultiRetriggerTick(TXmSongState&, TXmChannel& channel, std::uint8_t) { MultiRetrigger(channel); }
void TremorMemory(TXmSongState&, TXmChannel& channel, std::uint8_t p) { if (p) channel.tremor = p; }

void Tremor(TXmSongState&, TXmChannel& channel, std::uint8_t) {
  // The channel sounds x + 1 ticks and is silent y + 1 ticks: 0x21 gives a cycle of 5, sounding on
  // counts 0 to 2 and muted on 3 and 4. tremorTicks is not reset here, so the cycle carries across
  // rows.
  int on = (channel.tremor >> 4) + 1, off = (channel.tremor & 15) + 1;
  channel.tremorMuted = channel.tremorTicks % (on + off) >= on;
  ++channel.tremorTicks;
}

void ExtraFine(TXmSongState& song, TXmChannel& channel, std::uint8_t p) {
  // X1y slides up and X2y slides down by y units, not by 4y; other high digits do nothing. Both
  // act once, on tick zero.
  int y = p & 15;
  if ((p >> 4) == 1) {
    if (y) channel.extraFineUp = static_cast<std::uint8_t>(y);
    SlideUp(channel, channel.extraFineUp);
  } else if ((p >> 4) == 2) {
    if (y) channel.extraFineDown = static_cast<std::uint8_t>(y);
    SlideDown(song, channel, channel.extraFineDown);
  }
}

void FineUp(TXmSongState&, TXmChannel& channel, std::uint8_t x) {
  // E1x and E2x act once, on tick zero, by four units per step: E13 raises the pitch by 12 units.
  if (x) channel.fineUp = x;
  SlideUp(channel, channel.fineUp * 4);
}

void FineDown(TXmSongState& song, TXmChannel& channel, std::uint8_t x) {
  if (x) channel.fineDown = x;
  SlideDown(song, channel, channel.fineDown * 4);
}

void VibratoWave(TXmSongState&, TXmChannel& channel, std::uint8_t x) { channel.vibratoWave = x; }
void TremoloWave(TXmSongState&, TXmChannel& channel, std::uint8_t x) { channel.tremoloWave = x; }

void PatternLoop(TXmSongState& song, TXmChannel& channel, std::uint8_t x) {
  // E60 marks the current row as the loop start for this channel.
  if (x == 0) {
    channel.patternLoopRow = song.row;
    return;
  }
  // The first E6x loads the count and loops. Each later pass decrements it and loops until it
  // reaches zero: E62 loops at count 2 and at count 1, then falls through at 0, so the section
  // plays three times and the count is zero again for the next loop.
  if (channel.patternLoopCount == 0) channel.patternLoopCount = x;
  else if (--channel.patternLoopCount == 0) return;
  song.loopPending = true;
  song.loopRow = channel.patternLoopRow;
}

// E8x spreads 16 positions over 0..240.
void CoarsePanning(TXmSongState&, TXmChannel& channel, std::uint8_t x) { channel.panning = x * 16; }

void FineVolumeUp(TXmSongState&, TXmChannel& channel, std::uint8_t x) {
  if (x) channel.fineVolumeUp = x;
  channel.volume = std::min(64, channel.volume + channel.fineVolumeUp);
}

void FineVolumeDown(TXmSongState&, TXmChannel& channel, std::uint8_t x) {
  if (x) channel.fineVolumeDown = x;
  channel.volume = std::max(0, channel.volume - channel.fineVolumeDown);
}

void RetriggerTick(TXmSongState& song, TXmChannel& channel, std::uint8_t x) {
  // Runs only on later ticks, so tick 0 never retriggers here: at speed 6, E92 retriggers on ticks
  // 2 and 4. E90 does nothing.
  if (x && song.tick % x == 0) Retrigger(channel);
}

// On tick zero only EC0 cuts; ECx with x > 0 cuts on the later tick equal to x, and never if x is
// not below the speed.
void NoteCutNow(TXmSongState&, TXmChannel& channel, std::uint8_t x) { if (x == 0) channel.volume = 0; }
void NoteCut(TXmSongState& song, TXmChannel& channel, std::uint8_t x) { if (song.tick == x) channel.volume = 0; }

void PatternDelay(TXmSongState& song, TXmChannel&, std::uint8_t x) {
  // Set only while no delay is counting, so repeating the row during its own delay does not
  // restart it. EE2 at speed 6 gives 12 ticks.
  if (song.patternDelayTicks == 0) song.patternDelayTicks = x * song.speed;
}

// ------------------------------------------------------------------ table

struct TEffectHandlers {
  // A null handler means the effect does nothing on those ticks.
  THandler tickZero = nullptr;
  THandler laterTicks = nullptr;
};

// The effects by number, then the E commands by their high digit. E5's
// finetune and ED's delayed note act on the note itself, so the sequencer
// applies them when it starts the note.
constexpr int kExtendedBase = kEffectCount;
using TEffectTable = std::array<TEffectHandlers, kExtendedBase + kExtendedCount>;

// Slots left unset keep null handlers, so effects not listed here, E5 and ED among them, do
// nothing in this file.
constexpr TEffectTable MakeEffectTable() {
  TEffectTable table{};
  table[kArpeggio] = {nullptr, Arpeggio};
  table[kPortaUp] = {PortaUpMemory, PortaUp};
  table[kPortaDown] = {PortaDownMemory, PortaDown};
  table[kTonePorta] = {TonePortaMemory, TonePorta};
  table[kVibrato] = {VibratoSet, VibratoTick};
  // 5xy's own parameter is the volume slide memory; the tone portamento speed comes from 3xx.
  table[kTonePortaSlide] = {VolumeSlideMemory, TonePortaSlide};
  table[kVibratoSlide] = {VibratoSlideSet, VibratoSlide};
  table[kTremolo] = {TremoloSet, TremoloTick};
  table[kSetPanning] = {SetPanning, nullptr};
  table[kSampleOffset] = {SampleOffset, nullptr};
  table[kVolumeSlide] = {VolumeSlideMemory, VolumeSlideTick};
  table[kPositionJump] = {PositionJump, nullptr};
  table[kSetVolume] = {SetVolume, nullptr};
  table[kPatternBreak] = {PatternBreak, nullptr};
  table[kSpeed] = {Speed, nullptr};
  table[kGlobalVolume] = {GlobalVolume, nullptr};
  table[kGlobalSlide] = {GlobalSlideMemory, GlobalSlide};
  table[kKeyOffEffect] = {KeyOff, nullptr};
  table[kEnvelopePosition] = {EnvelopePosition, nullptr};
  table[kPanningSlide] = {PanningSlideMemory, PanningSlide};
  table[kMultiRetrigger] = {MultiRetriggerSet, MultiRetriggerTick};
  table[kTremor] = {TremorMemory, Tremor};
  table[kExtraFine] = {ExtraFine, nullptr};
  table[kExtendedBase + kFineUp] = {FineUp, nullptr};
  table[kExtendedBase + kFineDown] = {FineDown, nullptr};
  table[kExtendedBase + kVibratoWave] = {VibratoWave, nullptr};
  table[kExtendedBase + kPatternLoop] = {PatternLoop, nullptr};
  table[kExtendedBase + kTremoloWave] = {TremoloWave, nullptr};
  table[kExtendedBase + kCoarsePanning] = {CoarsePanning, nullptr};
  table[kExtendedBase + kRetrigger] = {nullptr, RetriggerTick};
  table[kExtendedBase + kFineVolumeUp] = {FineVolumeUp, nullptr};
  table[kExtendedBase + kFineVolumeDown] = {FineVolumeDown, nullptr};
  table[kExtendedBase + kNoteCut] = {NoteCutNow, NoteCut};
  table[kExtendedBase + kPatternDelay] = {PatternDelay, nullptr};
  return table;
}

// Built at compile time, so no table setup runs when the program starts.
constexpr auto kEffectTable = MakeEffectTable();

// The loader keeps effects below kEffectCount.
const TEffectHandlers& HandlersOf(const TXmCell& cell) {
  // An E command indexes past the main effects by its high digit: parameter 0x93 with effect 14
  // selects kExtendedBase + 9.
  return kEffectTable[cell.effect == kExtended ? kExtendedBase + (cell.parameter >> 4) : cell.effect];
}

std::uint8_t ParameterOf(const TXmCell& cell) {
  // E commands receive only their low digit: 0x93 passes 3.
  return cell.effect == kExtended ? cell.parameter & 15 : cell.parameter;
}

// ----------------------------------------------------------- volume column

// The slides of the volume column act on every tick of the row, the first
// too, on purpose. Trackers and other players slide only on the ticks after
// the first, so here a row of Dx or Ex ends its pan x further over, and one
// of 6x or 7x its volume x further, than there.
void VolumeColumnTick(TXmChannel& channel, std::uint8_t volume) {
  // The high digit picks the command and the low digit is its amount.
  int x = volume & 15;
  switch (volume >> 4) {
    case 6: channel.volume = std::max(0, channel.volume - x); break;
    case 7: channel.volume = std::min(64, channel.volume + x); break;
    case 0xD: channel.panning = std::max(0, channel.panning - x); break;
    case 0xE: channel.panning = std::min(255, channel.panning + x); break;
    default: break;
  }
}

}  // namespace

// Tick-zero commands set or store values; then VolumeColumnTick adds the first step of the
// continuous slides, so 6x, 7x, Dx and Ex act on this tick too.
void VolumeColumnTickZero(TXmChannel& channel, std::uint8_t volume) {
  int x = volume & 15;
  switch (volume >> 4) {
    // 0x10 to 0x4F set volume 0 to 63: 0x30 sets 32.
    case 1: case 2: case 3: case 4: channel.volume = volume - 16; break;
    // Of the 5x values only 0x50 is a volume (64); the rest do nothing.
    case 5: if (volume == 0x50) channel.volume = 64; break;
    case 8: channel.volume = std::max(0, channel.volume - x); break;
    case 9: channel.volume = std::min(64, channel.volume + x); break;
    // Stored times four, as 4xy stores its speed.
    case 0xA: channel.vibratoSpeed = static_cast<std::uint8_t>(x * 4); break;
    case 0xB:
      if (x) channel.vibratoDepth = static_cast<std::uint8_t>(x);
      // Computes the vibrato delta at the current position without advancing it, as VibratoSet
      // does.
      Vibrato(channel, false);
      break;
    case 0xC: channel.panning = x * 16; break;
    // F0 keeps the earlier speed; otherwise x is stored times 16, on the same scale as 3xx's
    // parameter.
    case 0xF: if (x) channel.tonePortaSpeed = x * 16; break;
    default: break;
  }
  VolumeColumnTick(channel, volume);
}

void EffectTickZero(TXmSongState& song, TXmChannel& channel, const TXmCell& cell) {
  // Effects with no tick-zero handler, such as arpeggio and E9x, do nothing on the first tick.
  if (THandler handler = HandlersOf(cell).tickZero) handler(song, channel, ParameterOf(cell));
}

void EffectTick(TXmSongState& song, TXmChannel& channel) {
  // Later ticks have no cell argument, so they work from the copy stored in the channel.
  const TXmCell& cell = channel.cell;
  VolumeColumnTick(channel, cell.volume);
  // The volume column's Bx and Fx keep vibrato and tone portamento running on later ticks, with
  // the speeds stored on tick zero.
  if ((cell.volume >> 4) == 0xB) Vibrato(channel, true);
  if ((cell.volume >> 4) == 0xF) TonePortamento(channel);
  if (THandler handler = HandlersOf(cell).laterTicks) handler(song, channel, ParameterOf(cell));
}
