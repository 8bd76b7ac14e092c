/*
 * Assembles an XM module byte by byte from plain structs. A test fills TXmBuilder's song fields,
 * patterns and instruments, possibly through Cell, and Build writes the header, then every
 * pattern, then every instrument, as little-endian fields. The override and raw-byte members let a
 * count or length field disagree with what follows it, or put arbitrary bytes where packed cells
 * or sample data would go.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Writes small XM images for tests: every field the loader checks can be set,
// so a test states only what it is about.
struct TTestCell {
  std::uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};

struct TTestPattern {
  std::uint16_t rows = 64;
  std::vector<TTestCell> cells;  // rows x channels, empty = packed size 0
  // These are written ahead of any cells, so a pattern that has both holds the raw bytes and then
  // the cells, all under one size field.
  std::vector<std::uint8_t> packed;  // written as they are instead of cells
};

struct TTestSample {
  std::vector<std::int8_t> data;       // 8-bit values (delta-encoded when written)
  std::uint32_t loopStart = 0, loopLength = 0;
  std::uint8_t loopType = 0;           // 0 none, 1 forward, 2 ping-pong
  std::uint8_t volume = 64;
  std::int8_t finetune = 0;
  std::uint8_t panning = 128;
  std::int8_t relativeNote = 0;
  // At -1 the size of data is written; any other value goes into the length field, while data is
  // still written in full.
  std::int64_t lengthOverride = -1;    // bytes written in the length field
  std::uint8_t reserved = 0;           // 0xAD: packed 4-bit deltas
  std::vector<std::uint8_t> stored;    // written as they are instead of data
};

struct TTestInstrument {
  std::vector<TTestSample> samples;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> volumeEnvelope;  // empty = off
  std::vector<std::pair<std::uint16_t, std::uint16_t>> panningEnvelope;  // empty = off
  int sustain = -1;
  std::uint16_t fadeout = 0;
  std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  std::uint32_t sampleHeaderSize = 40;
  // At -1 the size of samples is written. A set value changes only the count field, and with no
  // samples it also keeps the full header from being cut short.
  std::int32_t sampleCountOverride = -1;
};

struct TXmBuilder {
  std::uint16_t songLength = 1, restart = 0, channels = 1, speed = 6, bpm = 125;
  std::int32_t patternCountOverride = -1;
  bool linear = true;
  std::vector<std::uint8_t> order = {0};
  std::vector<TTestPattern> patterns = {TTestPattern{}};
  std::vector<TTestInstrument> instruments;

  // A one-channel module whose instrument 1 plays a looping 32-byte saw.
  static TXmBuilder OneVoice() {
    TXmBuilder b;
    TTestSample saw;
    // The values run -128, -120, … up to 120 in steps of 8, and the loop covers the whole sample.
    for (int i = 0; i < 32; ++i) saw.data.push_back(static_cast<std::int8_t>(i * 8 - 128));
    saw.loopType = 1;
    saw.loopLength = 32;
    TTestInstrument instrument;
    instrument.samples.push_back(saw);
    b.instruments.push_back(instrument);
    return b;
  }

  TTestCell& Cell(int pattern, int row, int channel = 0) {
    TTestPattern& p = patterns[pattern];
    // The cells are sized only once, from rows and channels at that moment, so channels must be
    // set before the first Cell call for a pattern. For example, 64 rows and 2 channels give 128
    // cells, and row 3, channel 1 is index 7.
    if (p.cells.empty()) p.cells.resize(std::size_t{p.rows} * channels);
    return p.cells[std::size_t(row) * channels + channel];
  }

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> out;
    Text(out, "Extended Module: ", 17);
    Text(out, "test", 20);
    out.push_back(0x1A);
    Text(out, "builder", 20);
    U16(out, 0x0104);
    // 276 counts from this field through the order table: 4 for itself, 16 for the eight U16
    // fields that follow and 256 for the order.
    U32(out, 276);
    U16(out, songLength);
    U16(out, restart);
    U16(out, channels);
    U16(out, static_cast<std::uint16_t>(patternCountOverride >= 0 ? patternCountOverride : patterns.size()));
    U16(out, static_cast<std::uint16_t>(instruments.size()));
    U16(out, linear ? 1 : 0);
    U16(out, speed);
    U16(out, bpm);
    // The order table is always 256 bytes: shorter orders are padded with 0, and entries past 256
    // are dropped.
    for (int i = 0; i < 256; ++i) out.push_back(i < int(order.size()) ? order[i] : 0);
    for (const auto& p : patterns) WritePattern(out, p);
    for (const auto& i : instruments) WriteInstrument(out, i);
    return out;
  }

  static void U16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  }
  static void U32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
  }
  static void Text(std::vector<std::uint8_t>& out, const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? s[i] : 0);
  }

  void WritePattern(std::vector<std::uint8_t>& out, const TTestPattern& p) const {
    std::vector<std::uint8_t> packed = p.packed;
    for (const auto& c : p.cells) {
      packed.push_back(0x9F);  // every field present, packed form
      packed.insert(packed.end(), {c.note, c.instrument, c.volume, c.effect, c.parameter});
    }
    // 9 is this header's own length: 4 + 1 + 2 + 2. Each cell adds six bytes, so the default
    // 64-row, one-channel pattern packs to 384.
    U32(out, 9);
    out.push_back(0);
    U16(out, p.rows);
    // Only the low 16 bits of the packed size are written.
    U16(out, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }

  static void WriteEnvelope(std::vector<std::uint8_t>& out,
                            const std::vector<std::pair<std::uint16_t, std::uint16_t>>& points) {
    // Always twelve points, zero-filled; points past twelve are dropped, while the count byte
    // written later still gives points.size().
    for (std::size_t i = 0; i < 12; ++i) {
      U16(out, i < points.size() ? points[i].first : 0);
      U16(out, i < points.size() ? points[i].second : 0);
    }
  }

  void WriteInstrument(std::vector<std::uint8_t>& out, const TTestInstrument& ins) const {
    std::size_t start = out.size();
    // 263 is the full header written below when there are samples: 29 bytes up to the count, then
    // 4 + 96 + 48 + 48 + 2 + 1 + 5 + 2 + 4 + 2 + 22.
    U32(out, 263);
    Text(out, "instrument", 22);
    out.push_back(0);
    U16(out, static_cast<std::uint32_t>(ins.sampleCountOverride >= 0 ? ins.sampleCountOverride : ins.samples.size()));
    if (ins.samples.empty() && ins.sampleCountOverride < 0) {
      // With no samples, only the 29 bytes 4 + 22 + 1 + 2 remain.
      out.resize(start + 29);
      return;
    }
    U32(out, ins.sampleHeaderSize);
    out.insert(out.end(), 96, 0);  // all notes play sample 0
    WriteEnvelope(out, ins.volumeEnvelope);
    WriteEnvelope(out, ins.panningEnvelope);
    out.push_back(static_cast<std::uint8_t>(ins.volumeEnvelope.size()));
    out.push_back(static_cast<std::uint8_t>(ins.panningEnvelope.size()));
    out.push_back(ins.sustain < 0 ? 0 : ins.sustain);
    out.insert(out.end(), 5, 0);
    // Flag 1 follows whether volume points were given and flag 2 whether a sustain is set, so a
    // sustain is flagged even with no points.
    out.push_back((ins.volumeEnvelope.empty() ? 0 : 1) | (ins.sustain >= 0 ? 2 : 0));
    out.push_back(ins.panningEnvelope.empty() ? 0 : 1);
    out.insert(out.end(), {ins.vibratoType, ins.vibratoSweep, ins.vibratoDepth, ins.vibratoRate});
    U16(out, ins.fadeout);
    out.insert(out.end(), 22, 0);
    for (const auto& s : ins.samples) {
      // Each sample header is 40 bytes (three U32s, six single bytes and a 22-byte name), matching
      // the default sampleHeaderSize.
      U32(out, s.lengthOverride >= 0 ? std::uint32_t(s.lengthOverride) : std::uint32_t(s.data.size()));
      U32(out, s.loopStart);
      U32(out, s.loopLength);
      out.push_back(s.volume);
      out.push_back(static_cast<std::uint8_t>(s.finetune));
      out.push_back(s.loopType);
      out.push_back(s.panning);
      out.push_back(static_cast<std::uint8_t>(s.relativeNote));
      out.push_back(s.reserved);
      Text(out, "sample", 22);
    }
    for (const auto& s : ins.samples) {
      out.insert(out.end(), s.stored.begin(), s.stored.end());
      std::int8_t previous = 0;
      for (std::int8_t v : s.data) {
        // Each value is stored as its difference from the previous one, wrapped to a byte: the
        // OneVoice saw -128, -120, … becomes 0x80 followed by 8 for every later value.
        out.push_back(static_cast<std::uint8_t>(v - previous));
        previous = v;
      }
    }
  }
};
