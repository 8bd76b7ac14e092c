#pragma once
#include <cstdint>

// The waves that vibrato, tremolo and the instruments' auto-vibrato follow,
// over positions 0..255 of one cycle.

// A quarter of a sine wave of amplitude 64, from 0 to 90 degrees.
inline constexpr std::uint8_t kQuarterSine[65] = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24, 26, 27, 29, 30, 32,
    33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    56, 57, 58, 59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64, 64};

inline int Sine(int position) {  // result -64..64
  int quarter = (position >> 6) & 3;
  int index = position & 63;
  int value = (quarter & 1) ? kQuarterSine[64 - index] : kQuarterSine[index];
  return quarter >= 2 ? -value : value;
}

// Vibrato and tremolo waves (E4x, E7x), amplitude 256.
inline int EffectWave(int type, int position) {
  switch (type & 3) {
    case 1: return 256 - 2 * position;               // ramp down
    case 2: return position < 128 ? 256 : -256;      // square
    default: return Sine(position) * 4;
  }
}

// Auto-vibrato waves of the instrument, amplitude 64.
inline int AutoVibratoWave(int type, int position) {
  switch (type) {
    case 1: return position < 128 ? 64 : -64;        // square
    case 2: return (position >> 1) - 64;             // ramp up
    case 3: return 64 - (position >> 1);             // ramp down
    default: return Sine(position);
  }
}
