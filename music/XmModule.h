#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>

// The XM module as loaded: every array lives in the module's own arena, so
// dropping the module frees all of it at once and the mixing thread never
// allocates.

enum class TXmLoop : std::uint8_t { None, Forward, PingPong };

struct TXmSample {
  std::int32_t length = 0;      // in samples
  std::int32_t loopStart = 0;
  std::int32_t loopLength = 0;  // 0 when the sample does not loop
  TXmLoop loop = TXmLoop::None;
  std::uint8_t volume = 0;      // 0..64
  std::int8_t finetune = 0;
  std::uint8_t panning = 128;
  std::int8_t relativeNote = 0;
  std::int16_t* data = nullptr; // length + 1 values: the last is the guard
};

struct TXmEnvelope {
  static constexpr int kMaxPoints = 12;
  std::uint16_t tick[kMaxPoints] = {};
  std::uint16_t value[kMaxPoints] = {};
  std::uint8_t points = 0;
  std::uint8_t sustain = 0;
  std::uint8_t loopStart = 0;
  std::uint8_t loopEnd = 0;
  bool on = false;
  bool sustained = false;
  bool looped = false;
};

struct TXmInstrument {
  std::uint8_t sampleMap[96] = {};
  TXmEnvelope volumeEnvelope;
  TXmEnvelope panningEnvelope;
  std::uint8_t vibratoType = 0;
  std::uint8_t vibratoSweep = 0;
  std::uint8_t vibratoDepth = 0;
  std::uint8_t vibratoRate = 0;
  std::uint32_t fadeout = 0;  // already doubled, against a 65536 full scale
  std::uint16_t sampleCount = 0;
  TXmSample* samples = nullptr;
};

struct TXmCell {
  std::uint8_t note;        // 0 none, 1..96, 97 and above key-off
  std::uint8_t instrument;  // 0 none, else 1-based
  std::uint8_t volume;
  std::uint8_t effect;      // 0..35
  std::uint8_t parameter;
};

struct TXmPattern {
  std::uint16_t rows = 64;
  // The cells row by row up to the last that holds an event; those past
  // cellCount are empty, and a pattern without events has no cells at all.
  std::uint32_t cellCount = 0;
  TXmCell* cells = nullptr;
};

class TXmModule {
 public:
  static constexpr int kMaxSampleLength = 4194304;

  // Null when the image is not a module this player can play safely.
  static std::unique_ptr<TXmModule> Load(const std::uint8_t* data, std::size_t size);

  std::uint16_t songLength = 0;
  std::uint16_t restartPosition = 0;
  std::uint16_t channels = 0;
  std::uint16_t patternCount = 0;
  std::uint16_t instrumentCount = 0;
  bool linearTable = true;
  std::uint16_t defaultSpeed = 6;
  std::uint16_t defaultBpm = 125;
  std::uint8_t order[256] = {};
  TXmPattern* patterns = nullptr;
  TXmInstrument* instruments = nullptr;

  // Zero-filled arena memory for count objects of T.
  template <typename T>
  T* Allocate(std::size_t count);
  // Bytes the module asked of its arena.
  std::size_t Footprint() const { return footprint_; }

 private:
  std::pmr::monotonic_buffer_resource arena_;
  std::size_t footprint_ = 0;
};

template <typename T>
T* TXmModule::Allocate(std::size_t count) {
  footprint_ += count * sizeof(T) + 1;
  void* memory = arena_.allocate(count * sizeof(T) + 1, alignof(T));
  T* objects = static_cast<T*>(memory);
  for (std::size_t i = 0; i < count; ++i) new (objects + i) T{};
  return objects;
}

// Decodes the 4-bit delta packing: a 16-entry delta table, then two nibbles
// per byte (low first), each adding its delta to a running 8-bit value.
void DecodeXmDelta4(const std::uint8_t* table, const std::uint8_t* packed, std::int32_t count,
                    std::int16_t* out);
