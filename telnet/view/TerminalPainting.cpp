/*
 * Turns a font into per-byte coverage masks and blends those into finished pixel cells for each
 * colour pair, so drawing text comes down to copying rows of pixels. Measure derives the cell size
 * from the font. Build sizes and zeroes the coverage buffer, renders the drawable glyphs, paints
 * the SUB checkerboard and drops every cached colour pair, since those cells were made at the old
 * size. DrawRun looks up the pair with PairFor, has FinishedCell blend any cell not yet made, and
 * copies whole pixel rows into the row image. Build has to run before DrawRun, which indexes
 * buffers sized there.
 */
#include "telnet/view/TerminalPainting.h"

#include "telnet/screen/Screen.h"

#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <cstring>

const std::array<QRgb, 16> TerminalPalette = {
    qRgb(0, 0, 0),      qRgb(168, 0, 0),    qRgb(0, 168, 0),    qRgb(168, 168, 0),
    qRgb(0, 0, 168),    qRgb(168, 0, 168),  qRgb(0, 112, 216),  qRgb(200, 200, 200),
    qRgb(84, 84, 84),   qRgb(255, 84, 212), qRgb(84, 255, 84),  qRgb(255, 255, 84),
    qRgb(84, 84, 255),  qRgb(255, 84, 255), qRgb(84, 255, 255), qRgb(255, 255, 255),
};

namespace {

const QString TerminusFile = QStringLiteral("/usr/share/fonts/opentype/terminus/terminus-normal.otb");
const QString TerminusFamily = QStringLiteral("Terminus");

QRawFont RawFontFor(const QFont& Font) {
  // A font sized in points has a pixelSize() of -1, so the file is then opened at 14 pixels, the
  // default's size.
  if (Font.family() == TerminusFamily && QFile::exists(TerminusFile))
    return QRawFont(TerminusFile, Font.pixelSize() > 0 ? Font.pixelSize() : 14, QFont::PreferNoHinting);
  return QRawFont::fromFont(Font);
}

// The code points drawn for the bytes 0-255; control codes have no glyph.
bool Drawable(int Byte) { return (Byte >= 0x21 && Byte <= 0x7E) || Byte >= 0xA1; }

// Reads one mask pixel as 0-255 coverage, whatever format the alpha map came in: one-bit masks
// give 0 or 255, 8-bit masks are read as the byte, and any other format by its grey level.
uint8_t Coverage(const QImage& Image, int X, int Y) {
  switch (Image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      return Image.pixelIndex(X, Y) ? 255 : 0;
    case QImage::Format_Indexed8:
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
      return Image.constScanLine(Y)[X];
    default:
      return uint8_t(qGray(Image.pixel(X, Y)));
  }
}

// Each channel is weighted by A out of 255 and rounded to nearest: black to white at A = 128 gives
// (0*127 + 255*128 + 127) / 255 = 128.
inline QRgb Blend(QRgb Back, QRgb Fore, unsigned A) {
  auto Mix = [A](int B, int F) { return (B * int(255 - A) + F * int(A) + 127) / 255; };
  return qRgb(Mix(qRed(Back), qRed(Fore)), Mix(qGreen(Back), qGreen(Fore)), Mix(qBlue(Back), qBlue(Fore)));
}

}  // namespace

TCellColors CellColors(uint8_t Attr, bool MonoChrome) {
  // In colour, attribute 0x1E gives palette entry 14 on entry 1.
  if (!MonoChrome) return {TerminalPalette[Attr & 0x0F], TerminalPalette[(Attr >> 4) & 0x0F]};
  const QRgb White = qRgb(255, 255, 255);
  // Any attribute of 15 or more has a background colour: grey on paper.
  return {(Attr & 0x0F) ? qRgb(0, 0, 0) : White, (Attr / 15) ? qRgb(127, 127, 127) : White};
}

int ShownRows(int Height, int LineHeight) {
  // A zero or negative line height shows no rows instead of dividing by zero.
  if (LineHeight <= 0) return 0;
  // In the default round-to-nearest mode, 405 / 30 = 13.5 gives 14 and 375 / 30 = 12.5 gives 12.
  return int(std::nearbyint(double(Height) / LineHeight));
}

QFont TGlyphAtlas::DefaultFont() {
  if (QFile::exists(TerminusFile)) {
    QFont Font(TerminusFamily);
    Font.setPixelSize(14);
    return Font;
  }
  QFont Font(QStringLiteral("DejaVu Sans Mono"));
  Font.setPixelSize(13);
  Font.setStyleHint(QFont::Monospace);
  return Font;
}

TFontMeasure TGlyphAtlas::Measure(const QFont& Font) {
  QRawFont Raw = RawFontFor(Font);
  if (!Raw.isValid()) return {};
  // The cell is as wide as the widest advance of any drawable byte, rounded up and at least one
  // pixel; a font that cannot be loaded gets the default 8 x 15 measure.
  int Widest = 1;
  for (int Byte = 0; Byte < 256; ++Byte) {
    if (!Drawable(Byte)) continue;
    QList<quint32> Glyphs = Raw.glyphIndexesForString(QString(QChar(Byte)));
    for (QPointF Advance : Raw.advancesForGlyphIndexes(Glyphs))
      Widest = std::max(Widest, int(std::ceil(Advance.x())));
  }
  int Height = int(std::ceil(Raw.ascent() + Raw.descent()));
  // Leading is what the line height adds over the pixel size, and is never negative: an ascent of
  // 12.5 plus a descent of 3.2 rounds up to 16, which at 14 pixels leaves 2.
  return {Widest, Height, std::max(0, Height - int(std::lround(Raw.pixelSize())))};
}

void TGlyphAtlas::Build(const QFont& Font, int CharWidth, int LineHeight, int Leading) {
  // Sizes are kept at 1 or more so each cell has pixels, and the buffer starts zeroed so a byte
  // without a glyph stays blank.
  charWidth_ = std::max(CharWidth, 1);
  lineHeight_ = std::max(LineHeight, 1);
  coverage_.assign(size_t(256) * charWidth_ * lineHeight_, 0);
  QRawFont Raw = RawFontFor(Font);
  if (Raw.isValid()) Render(Raw, Leading);
  DrawErrorCharacter();
  // Cached pairs hold cells of the old size; they are made again on demand.
  pairs_.clear();
}

void TGlyphAtlas::Render(const QRawFont& Raw, int Leading) {
  // The baseline moves up by Leading. A glyph's bounding box is relative to the baseline, with y
  // negative above it, so Top is the cell row where the mask's first row lands.
  const int Baseline = int(std::lround(Raw.ascent())) - Leading;
  for (int Byte = 0; Byte < 256; ++Byte) {
    if (!Drawable(Byte)) continue;
    QList<quint32> Glyphs = Raw.glyphIndexesForString(QString(QChar(Byte)));
    // Glyph index 0 is the font's missing glyph, so bytes the font lacks stay blank instead of
    // showing it.
    if (Glyphs.isEmpty() || Glyphs[0] == 0) continue;
    QImage Mask = Raw.alphaMapForGlyph(Glyphs[0], QRawFont::PixelAntialiasing);
    QRectF Bounds = Raw.boundingRect(Glyphs[0]);
    int Left = int(std::floor(Bounds.x()));
    int Top = Baseline + int(std::floor(Bounds.y()));
    uint8_t* Cell = &coverage_[size_t(Byte) * charWidth_ * lineHeight_];
    for (int Y = 0; Y < Mask.height(); ++Y)
      for (int X = 0; X < Mask.width(); ++X) {
        int CellX = Left + X, CellY = Top + Y;
        // Mask pixels outside the cell are dropped, so glyphs that overhang are clipped.
        if (CellX < 0 || CellX >= charWidth_ || CellY < 0 || CellY >= lineHeight_) continue;
        Cell[CellY * charWidth_ + CellX] = Coverage(Mask, X, Y);
      }
  }
}

void TGlyphAtlas::DrawErrorCharacter() {
  // Byte 26 is a control code, so Render left it blank; pixels where X + Y is even are fully
  // covered.
  constexpr uint8_t Substitute = 26;
  uint8_t* Cell = &coverage_[size_t(Substitute) * charWidth_ * lineHeight_];
  for (int Y = 0; Y < lineHeight_; ++Y)
    for (int X = 0; X < charWidth_; ++X) Cell[Y * charWidth_ + X] = (X + Y) % 2 ? 0 : 255;
}

namespace {

// One pixel row of Count whole cells; a width known when compiling (the
// console's eight pixels) becomes a few register moves instead of a call.
template <int Width>
void CopyCellRows(QRgb* Out, const QRgb* const* Glyphs, int Count, int Offset) {
  for (int Cell = 0; Cell < Count; ++Cell, Out += Width) std::memcpy(Out, Glyphs[Cell] + Offset, sizeof(QRgb) * Width);
}

void CopyCellRows(QRgb* Out, const QRgb* const* Glyphs, int Count, int Offset, int Width) {
  for (int Cell = 0; Cell < Count; ++Cell, Out += Width) std::memcpy(Out, Glyphs[Cell] + Offset, sizeof(QRgb) * Width);
}

}  // namespace

// The run is written one pixel row at a time, left to right, so the image is
// filled in the order it lies in memory.
void TGlyphAtlas::DrawRun(QImage& Row, int X, const TLine& Line, int First, int Count, TCellColors Colors) {
  const int Height = std::min(lineHeight_, Row.height());
  // Counts the cells that lie at least partly inside the image, never more than Count: a width of
  // 90, X of 84 and 8-pixel cells give (6 + 7) / 8 = 1 cell. Count must not exceed
  // TLine::CellCount, the size of Glyphs.
  const int Cells = std::clamp((Row.width() - X + charWidth_ - 1) / charWidth_, 0, Count);
  if (Cells == 0) return;
  // Only the last cell can be cut off. In that example it is copied 6 pixels wide, while every
  // earlier cell is copied whole.
  const int LastWidth = std::min(charWidth_, Row.width() - X - (Cells - 1) * charWidth_);
  TColourPair& Pair = PairFor(Colors);
  std::array<const QRgb*, TLine::CellCount> Glyphs;
  for (int Cell = 0; Cell < Cells; ++Cell) Glyphs[Cell] = FinishedCell(Pair, Line.Chars[First + Cell]);
  // bytesPerLine may include padding, so the stride is taken from it in pixels.
  const qsizetype Stride = Row.bytesPerLine() / qsizetype(sizeof(QRgb));
  QRgb* Pixels = reinterpret_cast<QRgb*>(Row.bits()) + X;
  for (int Y = 0; Y < Height; ++Y, Pixels += Stride) {
    const int Offset = Y * charWidth_;
    if (charWidth_ == 8)
      CopyCellRows<8>(Pixels, Glyphs.data(), Cells - 1, Offset);
    else
      CopyCellRows(Pixels, Glyphs.data(), Cells - 1, Offset, charWidth_);
    std::memcpy(Pixels + (Cells - 1) * charWidth_, Glyphs[Cells - 1] + Offset, sizeof(QRgb) * LastWidth);
  }
}

TGlyphAtlas::TColourPair& TGlyphAtlas::PairFor(TCellColors Colors) {
  // A match reuses the cells already finished for those colours.
  for (TColourPair& Pair : pairs_)
    if (Pair.Colors == Colors) return Pair;
  // Reaching the limit drops every pair at once; each new pair allocates room for all 256 cells
  // but draws none of them.
  if (pairs_.size() == MaxColourPairs) pairs_.clear();
  pairs_.push_back({Colors, std::vector<QRgb>(size_t(256) * charWidth_ * lineHeight_), {}});
  return pairs_.back();
}

const QRgb* TGlyphAtlas::FinishedCell(TColourPair& Pair, uint8_t Byte) const {
  QRgb* Cell = &Pair.Cells[size_t(Byte) * charWidth_ * lineHeight_];
  // Cells are blended on first use and marked in Ready, so a byte is blended once per pair until
  // Build or the cache limit clears the pair.
  if (!Pair.Ready[Byte]) {
    DrawCell(Cell, Byte, Pair.Colors);
    Pair.Ready[Byte] = true;
  }
  return Cell;
}

void TGlyphAtlas::DrawCell(QRgb* Pixel, uint8_t Byte, TCellColors Colors) const {
  const uint8_t* Alpha = &coverage_[size_t(Byte) * charWidth_ * lineHeight_];
  for (int I = 0; I < charWidth_ * lineHeight_; ++I) {
    unsigned A = Alpha[I];
    // Zero and full coverage take the colours directly and skip the blend.
    Pixel[I] = A == 0 ? Colors.Back : A == 255 ? Colors.Fore : Blend(Colors.Back, Colors.Fore, A);
  }
}
