/*
 * Tests the terminal view's defaults, cell geometry, attribute colours, painting, scroll bar,
 * repaint requests, caret, pixel snapping and log file. Painting tests render the view to an image
 * and count pixel colours inside the rectangles from CellRect, using ExpectedPalette as the
 * reference for CellColors. After ShapeLikeConsole a cell is 8 by 15 pixels, with margins of 6 on
 * the left and 4 on top, as the expected rectangles show. RepaintRecordingView records each
 * repaint area and still passes it to the base class, so painting works normally.
 */
#include "telnet/view/TerminalView.h"
#include "tests/terminal_view/ViewHelpers.h"

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Records the areas the view asks to repaint.
class RepaintRecordingView : public TTerminalView {
 public:
  std::vector<QRect> Requests;

 protected:
  void RequestRepaint(const QRect& Area) override {
    Requests.push_back(Area);
    TTerminalView::RequestRepaint(Area);
  }
};

// The terminal's colours, written out: entry 9 is pink, 6 a light blue.
const QRgb ExpectedPalette[16] = {
    qRgb(0, 0, 0),     qRgb(168, 0, 0),    qRgb(0, 168, 0),    qRgb(168, 168, 0),
    qRgb(0, 0, 168),   qRgb(168, 0, 168),  qRgb(0, 112, 216),  qRgb(200, 200, 200),
    qRgb(84, 84, 84),  qRgb(255, 84, 212), qRgb(84, 255, 84),  qRgb(255, 255, 84),
    qRgb(84, 84, 255), qRgb(255, 84, 255), qRgb(84, 255, 255), qRgb(255, 255, 255),
};

QRgb Palette(int Index) { return ExpectedPalette[Index]; }

// How many pixels of each colour an area holds.
std::map<QRgb, int> ColourCounts(const QImage& Image, const QRect& Area) {
  std::map<QRgb, int> Counts;
  for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
    for (int X = Area.left(); X <= Area.right(); ++X) ++Counts[Image.pixel(X, Y) | 0xFF000000u];
  return Counts;
}

TEST(TerminalView, StartsWithItsDefaultsAndTheWordTerminal) {
  // A new view shows "Terminal" on row 0 with the cursor at row 1, column 0. Its 16-pixel scroll
  // bar sits on the right edge.
  TTerminalView View;
  EXPECT_EQ(View.size(), QSize(250, 100));
  EXPECT_EQ(RowText(View.Screen(), 0), "Terminal");
  EXPECT_EQ(View.Screen().CursorRow(), 1);
  EXPECT_EQ(View.Screen().CursorCol(), 0);
  EXPECT_EQ(View.Rows(), 25);
  EXPECT_EQ(View.Cols(), 80);
  EXPECT_EQ(View.BackRows(), 0);
  EXPECT_EQ(View.BackColor(), vtsWhite);
  EXPECT_EQ(View.Options(), TScreenOptions{vtoBackColor});
  EXPECT_TRUE(View.Xlat());
  EXPECT_FALSE(View.Screen().TranslateReceived);
  EXPECT_FALSE(View.Log());
  EXPECT_EQ(View.LogFileName, "TERMINAL.LOG");
  EXPECT_EQ(View.FKeys, 1);
  EXPECT_EQ((std::vector<int>{View.TopMargin(), View.LeftMargin(), View.RightMargin(), View.BottomMargin()}),
            (std::vector<int>{4, 6, 6, 4}));
  EXPECT_TRUE(View.AutoRepaint);
  EXPECT_EQ(View.SelectRect.top(), -1);
  EXPECT_EQ(View.ScrollBar()->geometry(), QRect(250 - 16, 0, 16, 100));
}

TEST(TerminalView, FontFillsEightByFifteenCellsAndCellSizeSettersRecomputePositions) {
  TTerminalView View;
  EXPECT_EQ(View.CharWidth(), 8);
  EXPECT_GE(View.LineHeight(), 13);
  EXPECT_LE(View.LineHeight(), 15);
  View.SetCharWidth(9);
  View.SetLineHeight(16);
  // Positions are the index times the cell size: 161 × 9 and 51 × 16.
  EXPECT_EQ(View.ColumnPosition(161), 161 * 9);
  EXPECT_EQ(View.RowPosition(51), 51 * 16);
}

TEST(TerminalView, RowsAndColsSettersClearTheScreen) {
  TTerminalView View;
  // Changing the size clears the screen, but setting the current value again keeps the text.
  View.SetRows(20);
  EXPECT_EQ(View.Screen().Rows(), 20);
  EXPECT_EQ(RowText(View.Screen(), 0), "");
  View.WriteText("abc");
  View.SetCols(40);
  EXPECT_EQ(View.Screen().Cols(), 40);
  EXPECT_EQ(RowText(View.Screen(), 0), "");
  View.WriteText("kept");
  View.SetRows(20);
  EXPECT_EQ(RowText(View.Screen(), 0), "kept") << "setting the same value changes nothing";
}

TEST(TerminalView, XlatIsTheNegationOfTheScreensTranslation) {
  TTerminalView View;
  View.SetXlat(false);
  // SetXlat(false) sets both translate flags true, and Xlat reads back the negation.
  EXPECT_TRUE(View.Screen().TranslateSetting);
  EXPECT_TRUE(View.Screen().TranslateReceived);
  EXPECT_FALSE(View.Xlat());
}

TEST(CellColors, EveryAttributeNibbleGivesItsPaletteColour) {
  for (int Index = 0; Index < 16; ++Index) {
    EXPECT_EQ(CellColors(uint8_t(Index), false).Fore, Palette(Index)) << Index;
    EXPECT_EQ(CellColors(uint8_t(Index << 4), false).Back, Palette(Index)) << Index;
  }
}

// 0x4F gives palette 15 text on a palette 4 background. In monochrome, 0x07 gives black on white
// and 0x70 gives white on grey.
TEST(CellColors, TakeTheLowNibbleForTextAndTheHighNibbleForBackground) {
  struct Case {
    uint8_t Attr;
    bool Mono;
    TCellColors Colors;
  } Cases[] = {
      {0x4F, false, {Palette(15), Palette(4)}},
      {0x87, false, {Palette(7), Palette(8)}},
      {0x19, false, {qRgb(255, 84, 212), Palette(1)}},
      {0x07, true, {qRgb(0, 0, 0), qRgb(255, 255, 255)}},
      {0x70, true, {qRgb(255, 255, 255), qRgb(127, 127, 127)}},
  };
  for (const Case& C : Cases) EXPECT_EQ(CellColors(C.Attr, C.Mono), C.Colors) << int(C.Attr) << C.Mono;
}

TEST(TerminalView, PaintsACellInItsAttributesColours) {
  TTerminalView View;
  ShapeLikeConsole(View);
  // A blank cell is all background, 8 × 15 = 120 pixels. The glyph cell must hold more than 10
  // pixels of each colour.
  for (uint8_t Attr : {uint8_t(0x4F), uint8_t(0x87)}) {
    View.Clear();
    View.Screen().MoveCursor(1, 0);
    View.Screen().Attribute = Attr;
    View.WriteText("M ");
    QImage Image = Render(View);
    TCellColors Expected = CellColors(Attr, false);
    auto Glyph = ColourCounts(Image, View.CellRect(0, 1));
    auto Blank = ColourCounts(Image, View.CellRect(0, 2));
    EXPECT_EQ(Blank, (std::map<QRgb, int>{{Expected.Back, 8 * 15}})) << int(Attr);
    EXPECT_GT(Glyph[Expected.Fore], 10) << int(Attr);
    EXPECT_GT(Glyph[Expected.Back], 10) << int(Attr);
  }
}

// Which pixels of a cell are in the text colour.
std::vector<bool> GlyphMask(const QImage& Image, const QRect& Cell, QRgb Fore) {
  std::vector<bool> Mask;
  for (int Y = Cell.top(); Y <= Cell.bottom(); ++Y)
    for (int X = Cell.left(); X <= Cell.right(); ++X) Mask.push_back((Image.pixel(X, Y) | 0xFF000000u) == Fore);
  return Mask;
}

// More colour pairs than are kept ready at once, the same letter in each,
// all on the screen together: each cell keeps its own colours and the shape.
TEST(TerminalView, PaintsOneGlyphInEveryColourPairShownTogether) {
  TTerminalView View;
  ShapeLikeConsole(View);
  View.Clear();
  // Attributes are laid out 39 to a row in every other column, starting at column 1. For example,
  // attribute 40 goes to row 1, column 3. Attribute 0 is written as 0x07 and serves as the
  // reference shape.
  constexpr int Pairs = 200;
  for (int Attr = 0; Attr < Pairs; ++Attr) {
    View.Screen().MoveCursor(1 + Attr % 39 * 2, Attr / 39);
    View.Screen().Attribute = uint8_t(Attr == 0 ? 0x07 : Attr);
    View.WriteText("M");
  }
  QImage Image = Render(View);
  const std::vector<bool> Shape = GlyphMask(Image, View.CellRect(0, 1), CellColors(0x07, false).Fore);
  ASSERT_GT(std::count(Shape.begin(), Shape.end(), true), 10);
  for (int Attr = 1; Attr < Pairs; ++Attr) {
    const TCellColors Colors = CellColors(uint8_t(Attr), false);
    // If text and background share a colour, the mask would cover the whole cell, so such pairs
    // are skipped.
    if (Colors.Fore == Colors.Back) continue;
    const QRect Cell = View.CellRect(Attr / 39, 1 + Attr % 39 * 2);
    EXPECT_EQ(GlyphMask(Image, Cell, Colors.Fore), Shape) << Attr;
    auto Counts = ColourCounts(Image, Cell);
    EXPECT_EQ(Counts[Colors.Back], 8 * 15 - int(std::count(Shape.begin(), Shape.end(), true))) << Attr;
  }
}

TEST(TerminalView, NewCellSizeRepaintsGlyphsAtThatSize) {
  TTerminalView View;
  ShapeLikeConsole(View);
  View.Clear();
  View.WriteText(" M");
  const QRgb Fore = CellColors(0x07, false).Fore;
  const std::vector<bool> Narrow = GlyphMask(Render(View), View.CellRect(0, 1), Fore);
  // After widening to 10 pixels the glyph has the same pixel count, and a blank cell fills 10 × 15
  // pixels.
  View.SetCharWidth(10);
  QImage Wide = Render(View);
  const std::vector<bool> WideMask = GlyphMask(Wide, View.CellRect(0, 1), Fore);
  EXPECT_EQ(std::count(WideMask.begin(), WideMask.end(), true), std::count(Narrow.begin(), Narrow.end(), true))
      << "the same glyph, not a stretched or shifted copy of the old cells";
  EXPECT_EQ(ColourCounts(Wide, View.CellRect(0, 2)), (std::map<QRgb, int>{{CellColors(0x07, false).Back, 10 * 15}}));
}

TEST(TerminalView, SubstituteShowsAsACheckerboard) {
  TTerminalView View;
  ShapeLikeConsole(View);
  View.Clear();
  // The substitute character is drawn as a checkerboard, so exactly half of its 120 pixels, 60,
  // are in each colour.
  View.WriteText(QStringLiteral(" ") + QChar(26));
  const TCellColors Colors = CellColors(0x07, false);
  EXPECT_EQ(ColourCounts(Render(View), View.CellRect(0, 1)),
            (std::map<QRgb, int>{{Colors.Fore, 8 * 15 / 2}, {Colors.Back, 8 * 15 / 2}}));
}

TEST(TerminalView, MonochromeAndMarginColours) {
  TTerminalView View;
  ShapeLikeConsole(View);
  // Margin colour 4 shows at a corner and to the right of the last column. Monochrome turns both
  // the margin and a blank cell white.
  View.SetMarginColor(4);
  QImage Colour = Render(View);
  EXPECT_EQ(Colour.pixel(2, 2), Palette(4));
  EXPECT_EQ(Colour.pixel(View.width() - 16 - 2, 100), Palette(4)) << "right of the last column";
  View.SetMonoChrome(true);
  QImage Mono = Render(View);
  EXPECT_EQ(Mono.pixel(2, 2), qRgb(255, 255, 255));
  EXPECT_EQ(Mono.pixel(View.CellRect(5, 5).center()), qRgb(255, 255, 255));
}

TEST(TerminalView, ScrollBarRangeFollowsShownRowsAndTheBackScroll) {
  TTerminalView View;
  View.SetLineHeight(15);
  View.SetRows(20);
  View.SetBackRows(20);
  View.resize(600, 321);  // (321 - 8) / 15 = 20.87: 21 rows, limited to 20
  Render(View);
  QScrollBar& Bar = *View.ScrollBar();
  // The bar's maximum is the screen rows minus the rows shown, and its page step is the rows
  // shown. Ten rows shown give 10, and eleven give 9.
  EXPECT_EQ(Bar.minimum(), 0);
  EXPECT_EQ(Bar.maximum(), 0);
  EXPECT_FALSE(Bar.isEnabled());

  for (int Line = 0; Line < 30 + 19; ++Line) View.WriteText("\r\n");
  Render(View);  // the bar is adjusted at every paint
  EXPECT_EQ(Bar.minimum(), -19);
  EXPECT_EQ(Bar.maximum(), 0);
  EXPECT_TRUE(Bar.isEnabled());
  EXPECT_EQ(Bar.pageStep(), 20);

  View.resize(600, 8 + 15 * 10 + 7);  // 10.47 rows: 10
  Render(View);
  EXPECT_EQ(Bar.maximum(), 10);
  View.resize(600, 8 + 15 * 10 + 8);  // 10.53 rows: 11
  Render(View);
  EXPECT_EQ(Bar.maximum(), 9);
}

TEST(TerminalView, AFullScreenProgramIsShownWholeEvenWhenTheUserWasScrolledBack) {
  TTerminalView View;
  ShapeLikeConsole(View);
  for (int Line = 1; Line <= 30; ++Line) View.WriteText(QStringLiteral("line %1\r\n").arg(Line));
  Render(View);
  View.SetTopLine(-5);
  View.WriteText("\033[?1049h\033[Hmenu");
  Render(View);
  EXPECT_EQ(View.TopLine(), 0);
  EXPECT_EQ(View.ScrollBar()->minimum(), 0);
  EXPECT_FALSE(View.ScrollBar()->isEnabled()) << "the program's screen has no back-scroll";
  View.WriteText("\033[?1049l");
  Render(View);
  EXPECT_EQ(View.ScrollBar()->minimum(), -11);
  EXPECT_EQ(RowText(View.Screen(), 0), "line 12");
}

TEST(ShownRows, RoundsHalvesToEven) {
  // ShownRows divides the height by the line height and rounds halves to even, so 1.5 and 2.5 both
  // give 2.
  EXPECT_EQ(ShownRows(315, 15), 21);
  EXPECT_EQ(ShownRows(15 * 10 + 7, 15), 10);
  EXPECT_EQ(ShownRows(30 + 15, 30), 2);   // 1.5
  EXPECT_EQ(ShownRows(30 * 2 + 15, 30), 2);  // 2.5
}

TEST(TerminalView, MovingTheScrollBarShowsTheBackScrollInGreen) {
  TTerminalView View;
  ShapeLikeConsole(View);
  // With a green back colour, the back-scroll rows are painted in palette 2 and the first screen
  // row in black. Column 60 lies past the text, so only the background is counted.
  View.SetBackColor(vtsGreen);
  View.show();
  View.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&View));
  for (int Line = 1; Line <= 50; ++Line) View.WriteText(QStringLiteral("line %1\r\n").arg(Line));
  Render(View);
  ASSERT_EQ(View.ScrollBar()->minimum(), -19);
  View.ScrollBar()->setValue(-19);
  EXPECT_EQ(View.TopLine(), -19);
  // Moving the scroll bar leaves the focus on the view.
  EXPECT_TRUE(View.hasFocus());
  QImage Image = Render(View);
  SaveScreenshot(Image, "terminal_backscroll_green.png");
  EXPECT_EQ(RowText(View.Screen(), -19), "line 13");
  EXPECT_EQ(ColourCounts(Image, View.CellRect(0, 60)), (std::map<QRgb, int>{{Palette(2), 8 * 15}}));
  EXPECT_EQ(ColourCounts(Image, View.CellRect(18, 60)), (std::map<QRgb, int>{{Palette(2), 8 * 15}}));
  EXPECT_EQ(ColourCounts(Image, View.CellRect(19, 60)), (std::map<QRgb, int>{{Palette(0), 8 * 15}}))
      << "the first screen row follows the back lines";
}

TEST(TerminalView, OneCharacterWriteRepaintsItsCellAndTheCursorCell) {
  RepaintRecordingView View;
  ShapeLikeConsole(View);
  View.UpdateScreen();
  View.WriteText("ab");
  View.UpdateScreen();
  View.Requests.clear();
  // WriteChar repaints its own cell and the cell the cursor moves to. x is 6 plus the column times
  // 8 (column 2 gives 22), and y is 4 plus InternalLeading.
  View.WriteChar('X');
  // Row 0, column 2, then the cursor's cell at column 3.
  const int Top = 4 + View.InternalLeading();
  EXPECT_EQ(View.Requests, (std::vector<QRect>{QRect(6 + 16, Top, 8, 15), QRect(6 + 24, Top, 8, 15)}));

  View.Screen().MoveCursor(0, 3);
  View.Requests.clear();
  View.WriteChar('Y');
  // A cell in column 0 starts at x 0 and is 14 pixels wide, so it covers the left margin. Row 3
  // adds 45 to y.
  EXPECT_EQ(View.Requests.front(), QRect(0, Top + 45, 6 + 8, 15)) << "column 0 reaches over the margin";

  View.Requests.clear();
  // Clearing requests the whole view except the bar, and leaves no dirty cells and no pending full
  // invalidation.
  View.WriteText("\x1B[2J");
  EXPECT_EQ(View.Requests.front(), QRect(0, 0, View.width() - 16, View.height()))
      << "clearing repaints the whole view but the scroll bar";
  EXPECT_TRUE(View.Screen().Dirty().Empty());
  EXPECT_FALSE(View.Screen().AllInvalid());
}

TEST(TerminalView, WithoutAutoRepaintWritesWaitForUpdateScreen) {
  RepaintRecordingView View;
  // With AutoRepaint off, writes request no repaint until UpdateScreen is called.
  View.AutoRepaint = false;
  View.Requests.clear();
  View.WriteText("abc");
  EXPECT_TRUE(View.Requests.empty());
  View.UpdateScreen();
  EXPECT_FALSE(View.Requests.empty());
}

TEST(TerminalView, CaretFollowsTheCursorAndHidesWithCsi25l) {
  TTerminalView View;
  ShapeLikeConsole(View);
  View.show();
  View.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&View));
  View.setFocus();
  EXPECT_TRUE(View.CaretShown());
  View.WriteText("ab");
  // The caret is a 2-pixel-wide bar placed inside the cursor's cell and drawn inverted, so over
  // black cells it shows white.
  EXPECT_EQ(View.CaretRect(), QRect(6 + 2 * 8 + 2, 4 + 3, 2, 15));
  const QRect Caret = View.CaretRect();
  EXPECT_EQ(ColourCounts(Render(View), Caret), (std::map<QRgb, int>{{qRgb(255, 255, 255), 2 * 15}}))
      << "drawn inverted over the black cells";
  View.WriteText("\x1B[?25l");
  EXPECT_FALSE(View.CaretShown());
  EXPECT_EQ(ColourCounts(Render(View), Caret), (std::map<QRgb, int>{{qRgb(0, 0, 0), 2 * 15}}));
  View.WriteText("\x1B[?25h");
  EXPECT_TRUE(View.CaretShown());
  View.clearFocus();
  EXPECT_FALSE(View.CaretShown());
}

struct SnapCase {
  int Pixel;
  int Snapped;
};

TEST(TerminalView, SnapsPixelsToTheCellsTheyFallIn) {
  TTerminalView View;
  ShapeLikeConsole(View);
  // A pixel snaps to the left edge of the column it falls in, clamped to the first and last
  // columns: 13 gives 6 and 14 gives 14. Rows behave the same way from the top margin: 18 gives 4
  // and 19 gives 19.
  for (SnapCase C : {SnapCase{-50, 6}, {0, 6}, {13, 6}, {14, 14}, {6 + 79 * 8, 6 + 79 * 8}, {5000, 6 + 79 * 8}})
    EXPECT_EQ(View.SnapToCol(C.Pixel), C.Snapped) << C.Pixel;
  for (SnapCase C : {SnapCase{-50, 4}, {3, 4}, {18, 4}, {19, 19}, {5000, 4 + 19 * 15}})
    EXPECT_EQ(View.SnapToRow(C.Pixel), C.Snapped) << C.Pixel;
}

class TerminalLog : public testing::Test {
 protected:
  QTemporaryDir Folder;
  // The log lives in a temporary folder. Contents returns "<missing>" when the file cannot be
  // opened, so comparisons fail visibly.
  QString Path() const { return Folder.filePath("TERMINAL.LOG"); }
  QByteArray Contents() const {
    QFile File(Path());
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
  }
};

TEST_F(TerminalLog, RecordsWhatIsWrittenBeforeInterpretationAndAppends) {
  {
    TTerminalView View;
    View.LogFileName = Path();
    View.SetLog(true);
    // The log receives the raw bytes, escapes included, between <Open> and <Close> markers.
    // Turning logging on again appends, and destroying the view writes the last <Close>.
    View.WriteText(Latin1("a\x1B[1m\xE9"));
    EXPECT_EQ(Contents(), QByteArray("<Open>a\x1B[1m\xE9")) << "flushed after each character";
    View.SetLog(false);
    View.WriteText("not logged");
    View.SetLog(true);
    View.WriteChar('b');
  }
  EXPECT_EQ(Contents(), QByteArray("<Open>a\x1B[1m\xE9<Close><Open>b<Close>"));
}

TEST_F(TerminalLog, AFailingLogRaisesToTheWriter) {
  TTerminalView View;
  // A failed write to /dev/full throws from WriteChar. Opening a log in a folder that does not
  // exist throws from SetLog.
  View.LogFileName = "/dev/full";
  View.SetLog(true);
  EXPECT_THROW(View.WriteChar('a'), EInOutError);
  View.LogFileName = Folder.filePath("missing/TERMINAL.LOG");
  TTerminalView Other;
  Other.LogFileName = View.LogFileName;
  EXPECT_THROW(Other.SetLog(true), EInOutError);
}

TEST(TerminalScreenshot, ColouredListing) {
  TTerminalView View;
  ShapeLikeConsole(View);
  View.Clear();
  // The test only saves a screenshot of coloured attributes and Latin-1 letters. There is no pixel
  // check, hence SUCCEED.
  View.WriteText(
      "root@receiver:~# ls --color /media/hdd\r\n"
      "\x1B[1;34mmovie\x1B[0m  \x1B[1;32mrecord.sh\x1B[0m  \x1B[1;36mtimeshift\x1B[0m  "
      "\x1B[1;31mbackup.tar.gz\x1B[0m  \x1B[1;35mpicon.png\x1B[0m  notes.txt\r\n"
      "\x1B[30;43mwarning\x1B[0m \x1B[37;41m error \x1B[0m \x1B[1;33;44m highlight \x1B[0m "
      "\x1B[7mreverse\x1B[0m\r\n");
  View.WriteText(Latin1("caf\xE9 \xE0 la cr\xE8me, \xFC\xF6\xE4 \xA9 \xB1 \xBD\r\n"));
  View.WriteText("root@receiver:~# ");
  SaveScreenshot(Render(View), "terminal_ls_color.png");
  SUCCEED();
}

}  // namespace
