#pragma once
#include <QFont>
#include <QImage>
#include <QRgb>
#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

struct TLine;

// The 16 text colours; entry 9 is pink rather than bright red, as the
// terminal has always shown it.
extern const std::array<QRgb, 16> TerminalPalette;

struct TCellColors {
  QRgb Fore;
  QRgb Back;
  bool operator==(const TCellColors&) const = default;
};

// Low nibble of the attribute is the text colour, high nibble the background.
TCellColors CellColors(uint8_t Attr, bool MonoChrome);

// Rows that fit in Height pixels of LineHeight-high rows, halves to even.
int ShownRows(int Height, int LineHeight);

// Metrics of a terminal font as the view uses them.
struct TFontMeasure {
  int CharWidth = 8;
  int LineHeight = 15;
  int InternalLeading = 0;
};

// The 256 byte values pre-rendered as coverage masks of one cell each, and
// each glyph finished in every colour pair it is painted in, so painting a
// cell is copying its rows of pixels. Byte 26 (SUB) is the VT100's error
// character, a checkerboard.
class TGlyphAtlas {
 public:
  // The terminal's default font: Terminus (a bitmap font; fontconfig on Debian
  // hides bitmap fonts, so it is read from its file) or, where it is not
  // installed, DejaVu Sans Mono.
  static QFont DefaultFont();
  static TFontMeasure Measure(const QFont& Font);

  // Renders the glyphs for cells of the given size; the glyph is drawn
  // Leading pixels higher than the cell, as the cell background is drawn
  // that much lower than the row position.
  void Build(const QFont& Font, int CharWidth, int LineHeight, int Leading);
  int CharWidth() const { return charWidth_; }
  int LineHeight() const { return lineHeight_; }

  // Writes Count cells of Line starting at column First into Row (a
  // LineHeight-high image) at pixel X.
  void DrawRun(QImage& Row, int X, const TLine& Line, int First, int Count, TCellColors Colors);

 private:
  // The finished cells of one colour pair, made as they are first needed.
  struct TColourPair {
    TCellColors Colors;
    std::vector<QRgb> Cells;  // 256 cells of charWidth_ x lineHeight_
    std::bitset<256> Ready;
  };
  // A screen shows a handful of colour pairs; past this many the cache
  // starts over rather than grow.
  static constexpr size_t MaxColourPairs = 64;

  void Render(const class QRawFont& Raw, int Leading);
  void DrawErrorCharacter();
  TColourPair& PairFor(TCellColors Colors);
  const QRgb* FinishedCell(TColourPair& Pair, uint8_t Byte) const;
  // Blends a glyph's coverage into a cell of charWidth_ x lineHeight_ pixels.
  void DrawCell(QRgb* Pixel, uint8_t Byte, TCellColors Colors) const;

  int charWidth_ = 0;
  int lineHeight_ = 0;
  std::vector<uint8_t> coverage_;  // 256 glyphs of charWidth_ x lineHeight_
  std::vector<TColourPair> pairs_;
};
