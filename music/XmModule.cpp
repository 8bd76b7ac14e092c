/*
 * Parses a module image into a TXmModule in file order: header, patterns, then for each instrument
 * its sample headers followed by their sample data, all through a cursor that returns zeros past
 * the end. Each pattern is unpacked twice, first to count cells up to the last non-empty one and
 * then to fill an allocation of exactly that many. Samples are decoded from 8-bit, 16-bit or
 * table-driven 4-bit deltas into 16-bit data with one guard slot after the end for the mixer's
 * interpolation. Load returns null when a limit the loader checks is broken; an image cut short
 * keeps what it has.
 */
#include "music/XmModule.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// A cursor over the image. Reading past the end yields zeros and marks the
// read as short: a module cut off after its header fields plays what it has,
// so each part of the loader decides what a short read means for it.
class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Position() const { return position_; }
  void Seek(std::size_t position) { position_ = position; }
  void Skip(std::size_t count) { position_ += count; }
  bool Short() const { return short_; }
  bool Has(std::size_t count) const { return Remaining() >= count; }
  // Skip and Bytes can move the position past the size, so this returns 0 rather than wrapping
  // around.
  std::size_t Remaining() const { return position_ <= size_ ? size_ - position_ : 0; }

  std::uint8_t U8() {
    // short_ stays set once any read has run past the end.
    if (!Has(1)) {
      short_ = true;
      return 0;
    }
    return data_[position_++];
  }
  std::uint16_t U16() {
    // Little-endian, low byte first: 0x34 then 0x12 reads as 0x1234. The separate statement fixes
    // the order of the two reads.
    std::uint16_t low = U8();
    return static_cast<std::uint16_t>(low | (U8() << 8));
  }
  std::uint32_t U32() {
    std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
  }
  // Up to count bytes from here, fewer when the image ends first.
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    // Position still advances by the full count, so the reads after a cut-off block see the image
    // as ended.
    std::size_t available = std::min(count, Remaining());
    // With nothing available, the span starts at data_, so it never points past the image.
    std::span<const std::uint8_t> bytes(data_ + (available ? position_ : 0), available);
    position_ += count;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  bool short_ = false;
};

// The header size is stored at this offset and counts from it, so the patterns start at
// kHeaderSizeOffset + headerSize.
constexpr std::size_t kHeaderSizeOffset = 60;
constexpr int kMaxChannels = 64;
constexpr int kMaxPatterns = 256;
constexpr std::size_t kPatternHeaderSize = 9;
constexpr std::size_t kInstrumentHeaderSize = 29;  // before the sample header size
constexpr std::size_t kInstrumentExtensionSize = 208;
constexpr std::size_t kSampleHeaderSize = 40;
constexpr int kMaxRows = 256;
constexpr int kMaxInstruments = 128;
constexpr int kMaxSamplesPerInstrument = 16;
constexpr std::uint8_t kDelta4Marker = 0xAD;

bool ReadHeader(TReader& in, TXmModule& module, int& declaredPatterns) {
  in.Seek(kHeaderSizeOffset);
  std::uint32_t headerSize = in.U32();
  module.songLength = in.U16();
  module.restartPosition = in.U16();
  module.channels = in.U16();
  module.patternCount = in.U16();
  module.instrumentCount = in.U16();
  module.linearTable = (in.U16() & 1) != 0;
  module.defaultSpeed = in.U16();
  module.defaultBpm = in.U16();
  // A file that ends within these fixed fields is refused rather than played.
  if (in.Short()) return false;
  for (auto& entry : module.order) entry = in.U8();  // missing entries are order 0
  // Keeps the file's own pattern count, since the count used for allocation may be raised below.
  declaredPatterns = module.patternCount;
  if (module.patternCount == 0 || module.patternCount > kMaxPatterns) return false;
  if (module.songLength == 0 || module.songLength > 256) return false;
  if (module.channels == 0 || module.channels > kMaxChannels) return false;
  if (module.instrumentCount > kMaxInstruments) return false;
  // Order entries past the song length are zeroed, so they cannot name a pattern.
  for (int i = module.songLength; i < 256; ++i) module.order[i] = 0;
  int highest = *std::max_element(module.order, module.order + module.songLength);
  // Raised to cover every pattern the order names: if 10 are declared and the order names 12, 13
  // are allocated, and 10 to 12 stay empty.
  module.patternCount = static_cast<std::uint16_t>(std::max<int>(module.patternCount, highest + 1));
  in.Seek(kHeaderSizeOffset + headerSize);
  return true;
}

// Notes above 97 become 97.
std::uint8_t ClampNote(std::uint8_t note) { return note > 97 ? 97 : note; }

bool Empty(const TXmCell& cell) {
  return cell.note == 0 && cell.instrument == 0 && cell.volume == 0 && cell.effect == 0 && cell.parameter == 0;
}

// Unpacks one pattern's cells into cells, or only counts them when cells is
// null. Returns the count up to the last cell that holds anything; bytes
// describing more cells than the pattern holds are ignored, and a cell cut
// short by the end of the data keeps what it has.
std::size_t UnpackCells(std::span<const std::uint8_t> packed, const TXmModule& module, TXmCell* cells,
                        std::size_t cellCount) {
  std::size_t at = 0, used = 0;
  // Past the end of the packed bytes every field reads as 0.
  auto next = [&]() -> std::uint8_t { return at < packed.size() ? packed[at++] : 0; };
  for (std::size_t cell = 0; cell < cellCount && at < packed.size(); ++cell) {
    TXmCell c{};
    std::uint8_t first = next();
    // With the high bit set, bits 0 to 4 say which of the five fields follow; otherwise the byte
    // is the note and all four other fields follow.
    bool compressed = (first & 0x80) != 0;
    if (!compressed) c.note = first;
    else if (first & 0x01) c.note = next();
    if (!compressed || (first & 0x02)) c.instrument = next();
    if (!compressed || (first & 0x04)) c.volume = next();
    if (!compressed || (first & 0x08)) c.effect = next();
    if (!compressed || (first & 0x10)) c.parameter = next();
    c.note = ClampNote(c.note);
    // Instrument numbers beyond the module's count become 0.
    if (c.instrument > module.instrumentCount) c.instrument = 0;
    // Effects above 35 are dropped with their parameter, which keeps every effect below
    // kEffectCount.
    if (c.effect > 35) c.effect = c.parameter = 0;
    // Empty cells do not raise used, so trailing empty cells are never stored and cellCount may be
    // less than rows times channels.
    if (Empty(c)) continue;
    used = cell + 1;
    if (cells) cells[cell] = c;
  }
  return used;
}

// Patterns the file does not hold (it may end early) stay empty 64-row ones.
bool ReadPatterns(TReader& in, TXmModule& module, int declared) {
  // Allocated for the raised count, so every pattern the order names exists.
  module.patterns = module.Allocate<TXmPattern>(module.patternCount);
  // Stops at the first pattern whose 9-byte header is not all present; later ones stay empty.
  for (int p = 0; p < declared && in.Has(kPatternHeaderSize); ++p) {
    std::size_t start = in.Position();
    in.Skip(4);  // header length: always 9 in practice
    in.Skip(1);  // packing type
    std::uint16_t rows = in.U16();
    std::uint16_t packedSize = in.U16();
    // Skips to the end of the fixed header whatever its length field says.
    in.Seek(start + kPatternHeaderSize);
    TXmPattern& pattern = module.patterns[p];
    if (packedSize == 0) {
      // An empty pattern with a bad row count becomes 64 rows rather than refusing the module.
      pattern.rows = (rows == 0 || rows > kMaxRows) ? 64 : rows;
      continue;
    }
    // A pattern with data must have 1 to 256 rows, or the module is refused.
    if (rows == 0 || rows > kMaxRows) return false;
    pattern.rows = rows;
    std::span<const std::uint8_t> packed = in.Bytes(packedSize);
    std::size_t cellCount = std::size_t{rows} * module.channels;
    // The counting pass finds how many cells to allocate; the second pass fills them.
    std::size_t used = UnpackCells(packed, module, nullptr, cellCount);
    if (used == 0) continue;
    pattern.cells = module.Allocate<TXmCell>(used);
    pattern.cellCount = static_cast<std::uint32_t>(used);
    UnpackCells(packed, module, pattern.cells, used);
  }
  return true;
}

void ReadEnvelopePoints(TReader& in, TXmEnvelope& envelope) {
  for (int i = 0; i < TXmEnvelope::kMaxPoints; ++i) {
    envelope.tick[i] = in.U16();
    // Envelope values above 64 are capped at 64.
    envelope.value[i] = std::min<std::uint16_t>(in.U16(), 64);
  }
}

void SettleEnvelope(TXmEnvelope& envelope, std::uint8_t type) {
  // An envelope needs two points to run, and sustain and loop are kept only when their point
  // indices lie within the points.
  envelope.on = (type & 1) && envelope.points >= 2;
  envelope.sustained = (type & 2) && envelope.sustain < envelope.points;
  envelope.looped = (type & 4) && envelope.loopStart <= envelope.loopEnd && envelope.loopEnd < envelope.points;
  // Ticks must rise for the interpolation; a point that goes back is held.
  for (int i = 1; i < envelope.points; ++i)
    envelope.tick[i] = std::max(envelope.tick[i], envelope.tick[i - 1]);
}

void ReadInstrumentExtension(TReader& in, TXmInstrument& instrument) {
  for (auto& entry : instrument.sampleMap) entry = in.U8();
  ReadEnvelopePoints(in, instrument.volumeEnvelope);
  ReadEnvelopePoints(in, instrument.panningEnvelope);
  TXmEnvelope& vol = instrument.volumeEnvelope;
  TXmEnvelope& pan = instrument.panningEnvelope;
  // Point counts are capped at kMaxPoints.
  vol.points = std::min<std::uint8_t>(in.U8(), TXmEnvelope::kMaxPoints);
  pan.points = std::min<std::uint8_t>(in.U8(), TXmEnvelope::kMaxPoints);
  vol.sustain = in.U8();
  vol.loopStart = in.U8();
  vol.loopEnd = in.U8();
  pan.sustain = in.U8();
  pan.loopStart = in.U8();
  pan.loopEnd = in.U8();
  std::uint8_t volType = in.U8();
  std::uint8_t panType = in.U8();
  SettleEnvelope(vol, volType);
  SettleEnvelope(pan, panType);
  instrument.vibratoType = in.U8();
  instrument.vibratoSweep = in.U8();
  instrument.vibratoDepth = in.U8();
  instrument.vibratoRate = in.U8();
  // The file's fadeout value is stored doubled.
  instrument.fadeout = 2u * in.U16();
}

struct TSampleLayout {
  std::uint32_t bytes = 0;
  bool sixteenBit = false;
  bool delta4 = false;
};

bool ReadSampleHeader(TReader& in, TXmSample& sample, TSampleLayout& layout) {
  std::uint32_t length = in.U32();
  std::uint32_t loopStart = in.U32();
  std::uint32_t loopLength = in.U32();
  sample.volume = std::min<std::uint8_t>(in.U8(), 64);
  sample.finetune = static_cast<std::int8_t>(in.U8());
  std::uint8_t type = in.U8();
  sample.panning = in.U8();
  sample.relativeNote = static_cast<std::int8_t>(in.U8());
  std::uint8_t reserved = in.U8();
  in.Skip(22);  // name
  layout.bytes = length;
  layout.sixteenBit = (type & 0x10) != 0;
  // The marker selects the 4-bit form only for 8-bit samples.
  layout.delta4 = reserved == kDelta4Marker && !layout.sixteenBit;
  if (layout.sixteenBit) {
    // 16-bit lengths are given in bytes; halving drops an odd byte.
    length /= 2;
    loopStart /= 2;
    loopLength /= 2;
  }
  // Lengths must stay below kMaxSampleLength, or the module is refused.
  if (length >= static_cast<std::uint32_t>(TXmModule::kMaxSampleLength)) return false;
  // Loops are clipped into the sample: a start of 900 in a length of 800 becomes 800 with length
  // 0, and so no loop.
  loopStart = std::min(loopStart, length);
  loopLength = std::min(loopLength, length - loopStart);
  sample.length = static_cast<std::int32_t>(length);
  sample.loopStart = static_cast<std::int32_t>(loopStart);
  sample.loopLength = static_cast<std::int32_t>(loopLength);
  std::uint8_t loopType = type & 3;
  sample.loop = (loopType == 0 || loopLength == 0) ? TXmLoop::None
              : (loopType == 1)                    ? TXmLoop::Forward
                                                   : TXmLoop::PingPong;
  // Unlooped samples keep loopLength 0.
  if (sample.loop == TXmLoop::None) sample.loopLength = 0;
  return true;
}

std::uint32_t StoredBytes(const TSampleLayout& layout, std::int32_t length) {
  // 16 table bytes plus one byte per two samples: length 101 needs 67 bytes.
  if (layout.delta4) return 16 + (static_cast<std::uint32_t>(length) + 1) / 2;
  return layout.bytes;
}

void DecodeDelta8(const std::uint8_t* bytes, std::int32_t count, std::int16_t* out) {
  std::int8_t value = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // The running value wraps within int8, as the deltas expect, and is scaled by 256 to 16-bit
    // range.
    value = static_cast<std::int8_t>(value + static_cast<std::int8_t>(bytes[i]));
    out[i] = static_cast<std::int16_t>(value * 256);
  }
}

void DecodeDelta16(const std::uint8_t* bytes, std::int32_t count, std::int16_t* out) {
  std::int16_t value = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // Each delta is a little-endian pair of bytes.
    auto delta = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    value = static_cast<std::int16_t>(value + delta);
    out[i] = value;
  }
}

void SetGuard(TXmSample& sample) {
  std::int16_t* d = sample.data;
  // An empty sample has no last sample to copy.
  if (sample.length == 0) return;
  // The guard slot past the last sample gets the value interpolation reaches next: the last sample
  // again for ping-pong, or the loop start for a forward loop.
  if (sample.loop == TXmLoop::PingPong) d[sample.length] = d[sample.length - 1];
  else if (sample.loop == TXmLoop::Forward) d[sample.length] = d[sample.loopStart];
}

// How many samples the stored bytes hold, when the file may end inside them.
std::int32_t SamplesPresent(const TSampleLayout& layout, std::size_t bytes, std::int32_t length) {
  std::size_t present = bytes;
  // Fewer than 16 bytes leave no samples; after the table each byte holds two.
  if (layout.delta4) present = bytes < 16 ? 0 : 2 * (bytes - 16);
  else if (layout.sixteenBit) present = bytes / 2;
  return static_cast<std::int32_t>(std::min<std::size_t>(present, static_cast<std::size_t>(length)));
}

// Samples the file ends inside keep their length, the missing part silent, so
// a looped note still sounds; samples with no bytes at all become empty.
void ReadSampleData(TReader& in, TXmModule& module, TXmSample& sample, const TSampleLayout& layout) {
  // A cut-off image gives fewer bytes than asked, and the reader treats the remainder as consumed.
  std::span<const std::uint8_t> bytes = in.Bytes(StoredBytes(layout, sample.length));
  std::int32_t present = SamplesPresent(layout, bytes.size(), sample.length);
  // With no sample data at all the sample becomes empty and unlooped.
  if (present == 0) {
    sample.length = sample.loopStart = sample.loopLength = 0;
    sample.loop = TXmLoop::None;
  }
  // Always one more than the length, so there is a guard slot even for an empty sample.
  sample.data = module.Allocate<std::int16_t>(static_cast<std::size_t>(sample.length) + 1);
  if (present == 0) return;
  // The first 16 bytes are the table and the packed nibbles follow.
  if (layout.delta4) DecodeXmDelta4(bytes.data(), bytes.data() + 16, present, sample.data);
  else if (layout.sixteenBit) DecodeDelta16(bytes.data(), present, sample.data);
  else DecodeDelta8(bytes.data(), present, sample.data);
  SetGuard(sample);
}

// False refuses the module. An instrument the file ends inside keeps the
// samples whose headers are complete; one it does not reach has none.
bool ReadInstrument(TReader& in, TXmModule& module, TXmInstrument& instrument) {
  std::size_t start = in.Position();
  // An instrument whose header the image does not reach stays empty and is still accepted.
  if (!in.Has(kInstrumentHeaderSize)) return true;
  std::uint32_t size = in.U32();
  in.Skip(22 + 1);  // name, type
  std::uint16_t sampleCount = in.U16();
  // With no samples the rest of the instrument header is skipped by its declared size.
  if (sampleCount == 0) {
    in.Seek(start + size);
    return true;
  }
  if (sampleCount > kMaxSamplesPerInstrument) return false;
  // If the extension is cut off, the instrument keeps no samples and the module is still accepted.
  if (!in.Has(4 + kInstrumentExtensionSize)) return true;
  std::uint32_t sampleHeaderSize = in.U32();
  if (sampleHeaderSize > kSampleHeaderSize) return false;
  ReadInstrumentExtension(in, instrument);
  // Seeks by the declared size, whatever the extension actually holds.
  in.Seek(start + size);
  instrument.samples = module.Allocate<TXmSample>(sampleCount);
  TSampleLayout layouts[kMaxSamplesPerInstrument];
  // All sample headers come before any sample data; sampleCount counts only headers that were
  // read.
  for (; instrument.sampleCount < sampleCount && in.Has(kSampleHeaderSize); ++instrument.sampleCount) {
    int s = instrument.sampleCount;
    if (!ReadSampleHeader(in, instrument.samples[s], layouts[s])) return false;
  }
  // Data is read in header order, right after the last header.
  for (int s = 0; s < instrument.sampleCount; ++s) ReadSampleData(in, module, instrument.samples[s], layouts[s]);
  return true;
}

}  // namespace

// Each byte holds two nibbles, the low one first, and each nibble picks a signed delta from the
// 16-byte table; deltas accumulate in int8 and are scaled by 256.
void DecodeXmDelta4(const std::uint8_t* table, const std::uint8_t* packed, std::int32_t count,
                    std::int16_t* out) {
  std::int8_t value = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t byte = packed[i / 2];
    std::uint8_t nibble = (i & 1) ? (byte >> 4) : (byte & 0x0F);
    value = static_cast<std::int8_t>(value + static_cast<std::int8_t>(table[nibble]));
    out[i] = static_cast<std::int16_t>(value * 256);
  }
}

std::unique_ptr<TXmModule> TXmModule::Load(const std::uint8_t* data, std::size_t size) {
  if (!data) return nullptr;
  auto module = std::make_unique<TXmModule>();
  TReader in(data, size);
  int declaredPatterns = 0;
  // ReadHeader leaves the reader at the first pattern.
  if (!ReadHeader(in, *module, declaredPatterns)) return nullptr;
  if (!ReadPatterns(in, *module, declaredPatterns)) return nullptr;
  // Instruments follow all the declared patterns in the image.
  module->instruments = module->Allocate<TXmInstrument>(module->instrumentCount);
  for (int i = 0; i < module->instrumentCount; ++i)
    if (!ReadInstrument(in, *module, module->instruments[i])) return nullptr;
  return module;
}
