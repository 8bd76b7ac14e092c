#pragma once
#include <cstddef>
#include <cstdint>

// FNV-1a over the rendered samples as little-endian bytes: the same figure on
// every compiler and library, unlike std::hash, so it can be kept as data.
inline std::uint64_t SampleChecksum(const std::int16_t* samples, std::size_t count) {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < count; ++i) {
    auto value = static_cast<std::uint16_t>(samples[i]);
    hash = (hash ^ (value & 0xFF)) * kPrime;
    hash = (hash ^ (value >> 8)) * kPrime;
  }
  return hash;
}
