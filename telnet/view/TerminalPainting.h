#pragma once
#include <QFont>
#include <QImage>
#include <QRgb>
#include <array>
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

// The 256 byte values pre-rendered as coverage masks of one cell each, so a
// row is painted by writing pixels instead of laying out text.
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
  void DrawRun(QImage& Row, int X, const TLine& Line, int First, int Count, TCellColors Colors) const;

 private:
  void Render(const class QRawFont& Raw, int Leading);
  void IndexGlyphs();
  void DrawCell(QRgb* Pixel, qsizetype Stride, int Width, int Height, uint8_t Byte, TCellColors Colors) const;

  int charWidth_ = 0;
  int lineHeight_ = 0;
  std::vector<uint8_t> coverage_;  // 256 glyphs of charWidth_ x lineHeight_
  // The same glyphs as one bit per pixel, lowest bit leftmost, usable when
  // every pixel is either fully on or off (bitmap fonts) and a row fits in
  // 32 bits; a row of pixels is then two-coloured without blending.
  bool bitmap_ = false;
  std::vector<uint32_t> rowBits_;
  std::array<bool, 256> blank_{};
};
