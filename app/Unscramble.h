#pragma once
#include <QString>
#include <array>
#include <cstddef>

// Texts the program shows about itself are kept scrambled in the binary: each
// code unit's low byte XOR 0x1A. Scrambling and unscrambling are the same step.
QString Unscramble(const QString& stored);

// A text scrambled at compile time, so only its scrambled form is stored.
template <std::size_t N>
struct TScrambled {
  std::array<char16_t, N - 1> units{};
  consteval TScrambled(const char (&plain)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i)
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(plain[i]) ^ 0x1A);
  }
  QString Stored() const { return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())); }
};
