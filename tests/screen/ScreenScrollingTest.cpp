// Scrolling, the back-scroll, scrolling regions and line and character
// insertion and deletion.
#include <gtest/gtest.h>

#include <set>

#include "tests/screen/ScreenHelpers.h"

namespace {

using TGrid = std::vector<std::string>;

// Rows "a", "b", ... one per screen row, cursor left at the top.
void FillLetters(TScreen& Screen) {
  // MoveCursor takes the column first and then the row, both zero-based. Each row is positioned
  // separately, so writing a letter can never wrap or scroll.
  for (int Row = 0; Row < Screen.Rows(); ++Row) {
    Screen.MoveCursor(0, Row);
    Screen.WriteChar(char16_t('a' + Row));
  }
  Screen.MoveCursor(0, 0);
}

TEST(ScreenScrolling, LineFeedAtTheBottomMovesTheTopRowIntoTheBackScroll) {
  TScreen Screen;
  Screen.SetBackRows(20);
  Screen.BackColor = vtsGreen;
  // The default screen has 25 rows, so "\033[25;1H" reaches the bottom row. The trailing LF
  // scrolls "top", written bright on blue, into the back-scroll.
  Feed(Screen, "\033[1;44mtop\033[0m\033[25;1Hbottom\033[33;41m\n");
  const TLine& Back = Screen.LineAt(-1);
  EXPECT_EQ(RowText(Screen, -1), "top");
  // The written cells had 0x4F. With the default options, which include the back colour, the
  // background nibble is replaced: 4 becomes 2, giving 0x2F. The blank visible cells go from 0x07
  // to 0x27.
  EXPECT_EQ(Back.Attrs[0], 0x2F) << "foreground and bright kept, background replaced";
  EXPECT_EQ(Back.Attrs[79], 0x27);
  EXPECT_EQ(Back.Attrs[80], 0x07) << "hidden cells keep their attribute";
  EXPECT_EQ(RowText(Screen, 23), "bottom");
  EXPECT_EQ(RowText(Screen, 24), "");
  // The current attribute at the LF is 33;41, yet the new bottom row still gets 0x07.
  EXPECT_EQ(Screen.LineAt(24).Attrs[0], 0x07) << "the new bottom row is cleared with 7, not the current attribute";
  EXPECT_EQ(Screen.BackEndRow(), -1);
  EXPECT_TRUE(Screen.AllInvalid());
}

TEST(ScreenScrolling, BackColorIsOnlyAppliedWithItsOption) {
  TScreen Screen;
  Screen.SetBackRows(5);
  Screen.BackColor = vtsGreen;
  Screen.Options = {};
  Feed(Screen, "\033[44mtop\033[25;1H\n");
  // With Options empty, the back line keeps the 0x47 it was written with.
  EXPECT_EQ(Screen.LineAt(-1).Attrs[0], 0x47);
}

TEST(ScreenScrolling, BackScrollKeepsAtMostBackRowsMinusOneLines) {
  TScreen Large;
  Large.SetBackRows(20);
  Feed(Large, "\033[25;1H");
  for (int Scroll = 0; Scroll < 25; ++Scroll) Feed(Large, "\n");
  // 25 scrolls into a 20-line back-scroll stop at -19, that is BackRows() - 1.
  EXPECT_EQ(Large.BackEndRow(), -19);

  TScreen Screen;
  MakeSmall(Screen, 4, 10);
  Screen.SetBackRows(5);
  Feed(Screen, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10");
  // Ten lines on four rows push six lines out. With five back rows only four are kept, so "1" and
  // "2" are dropped and "3".."6" remain.
  EXPECT_EQ(Grid(Screen), (TGrid{"7", "8", "9", "10"}));
  EXPECT_EQ(Rows(Screen, -4, -1), (TGrid{"3", "4", "5", "6"}));
  EXPECT_EQ(Screen.BackEndRow(), -4);
}

TEST(ScreenScrolling, ScrollingExchangesLinesInsteadOfCopyingThem) {
  TScreen Screen;
  MakeSmall(Screen, 3, 10);
  Screen.SetBackRows(4);
  // Addresses are taken before the scroll, so the test can check which line object each row refers
  // to afterwards.
  const TLine* Top = &Screen.LineAt(0);
  const TLine* Middle = &Screen.LineAt(1);
  Feed(Screen, "\033[3;1H\n");
  EXPECT_EQ(&Screen.LineAt(-1), Top);
  EXPECT_EQ(&Screen.LineAt(0), Middle);

  TScreen NoBack;
  MakeSmall(NoBack, 3, 10);
  Top = &NoBack.LineAt(0);
  Feed(NoBack, "\033[3;1H\n");
  // With no back-scroll the old top line object becomes the new, cleared bottom row, and
  // BackEndRow stays 0.
  EXPECT_EQ(&NoBack.LineAt(2), Top) << "without a back-scroll the top line is reused at the bottom";
  EXPECT_EQ(NoBack.BackEndRow(), 0);
}

TEST(ScreenScrolling, OneLineBackScrollKeepsEveryRowItsOwnLine) {
  TScreen Screen;
  MakeSmall(Screen, 3, 10);
  Screen.SetBackRows(1);
  Feed(Screen, "a\r\nb\r\nc\r\nd\r\ne");
  EXPECT_EQ(Grid(Screen), (TGrid{"c", "d", "e"}));
  EXPECT_EQ(Screen.BackEndRow(), 0);
  // One back row gives no viewable back line (BackEndRow 0). LineAt(-1) must still be a line
  // separate from all three screen rows.
  const std::set<const TLine*> Distinct{&Screen.LineAt(-1), &Screen.LineAt(0), &Screen.LineAt(1), &Screen.LineAt(2)};
  EXPECT_EQ(Distinct.size(), 4u);
}

struct TRegionCase {
  const char* Name;
  std::string Input;  // after rows a..f on a 6-row screen
  TGrid Grid;
  int Row;
  // Holds the text of LineAt(-1) after the case, which shows whether a scroll pushed a line into
  // the back-scroll.
  std::string NewestBack;  // back line -1 ("" when nothing scrolled into it)
};

// "\033[2;4r" makes zero-based rows 1..3 the region. A scroll at the region bottom sends "b", the
// region's top row, into the back-scroll even though the region does not start at row 0. "5S"
// scrolls only once, and the cursor left at row 0 by FillLetters stays put. A region that is
// reversed, zero-topped, missing its bottom or past the screen falls back to the whole screen.
TEST(ScreenScrolling, ScrollingRegions) {
  const TRegionCase Cases[] = {
      {"LF at the region bottom scrolls only the region", "\033[2;4r\033[4;1H\n", {"a", "c", "d", "", "e", "f"}, 3, "b"},
      {"LF below the region is pulled up to its bottom", "\033[2;4r\033[6;1H\n", {"a", "c", "d", "", "e", "f"}, 3, "b"},
      {"LF inside the region only moves", "\033[2;4r\033[2;1H\n", {"a", "b", "c", "d", "e", "f"}, 2, ""},
      {"ESC M at the region top scrolls down", "\033[2;4r\033[2;1H\033M", {"a", "", "b", "c", "e", "f"}, 1, ""},
      {"ESC M inside the region only moves", "\033[2;4r\033[3;1H\033M", {"a", "b", "c", "d", "e", "f"}, 1, ""},
      {"CSI S scrolls once whatever the count", "\033[2;4r\033[5S", {"a", "c", "d", "", "e", "f"}, 0, "b"},
      {"top below bottom means the whole screen", "\033[4;2r\033[6;1H\n", {"b", "c", "d", "e", "f", ""}, 5, "a"},
      {"missing bottom means the whole screen", "\033[3r\033[6;1H\n", {"b", "c", "d", "e", "f", ""}, 5, "a"},
      {"zero top means the whole screen", "\033[0;3r\033[6;1H\n", {"b", "c", "d", "e", "f", ""}, 5, "a"},
      {"bottom past the screen means the whole screen", "\033[2;9r\033[6;1H\n", {"b", "c", "d", "e", "f", ""}, 5, "a"},
      {"setting a region does not move the cursor", "\033[3;4H\033[2;4r", {"a", "b", "c", "d", "e", "f"}, 2, ""},
  };
  for (const TRegionCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    MakeSmall(Screen, 6, 10);
    // Three back rows leave room for the one line a case may scroll out.
    Screen.SetBackRows(3);
    FillLetters(Screen);
    Feed(Screen, Case.Input);
    EXPECT_EQ(Grid(Screen), Case.Grid);
    EXPECT_EQ(Screen.CursorRow(), Case.Row);
    EXPECT_EQ(RowText(Screen, -1), Case.NewestBack);
  }
}

struct TLineEditCase {
  const char* Name;
  std::string Input;  // after rows a..e on a 5-row screen, cursor at row 2 column 4
  TGrid Grid;
};

// The cursor is at zero-based (1, 4). Inserting shifts the rows below down to the region bottom
// and drops what falls off, so "\033[4L" clears rows 1..4. In the region cases, "\033[2;4r" limits
// the shift to rows 1..3 and 'e' outside it stays; a cursor below the region makes insertion a
// no-op.
TEST(ScreenScrolling, InsertAndDeleteLines) {
  const TLineEditCase Cases[] = {
      {"insert one", "\033[L", {"a", "", "b", "c", "d"}},
      {"insert zero means one", "\033[0L", {"a", "", "b", "c", "d"}},
      {"insert two", "\033[2L", {"a", "", "", "b", "c"}},
      {"insert to the region bottom clears", "\033[4L", {"a", "", "", "", ""}},
      {"insert past the region bottom clears", "\033[99L", {"a", "", "", "", ""}},
      {"insert inside a region", "\033[2;4r\033[2;5H\033[L", {"a", "", "b", "c", "e"}},
      {"insert below the region changes nothing", "\033[1;3r\033[5;5H\033[L", {"a", "b", "c", "d", "e"}},
      {"delete one", "\033[M", {"a", "c", "d", "e", ""}},
      {"delete two", "\033[2M", {"a", "d", "e", "", ""}},
      {"delete past the region bottom clears", "\033[99M", {"a", "", "", "", ""}},
      {"delete inside a region", "\033[2;4r\033[2;5H\033[M", {"a", "c", "d", "", "e"}},
  };
  for (const TLineEditCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    MakeSmall(Screen, 5, 10);
    FillLetters(Screen);
    // MoveCursor(4, 1) puts the cursor at column 4 on the second row. The column 0 expected
    // afterwards shows that line insertion and deletion return the cursor to the line start.
    Screen.MoveCursor(4, 1);
    Screen.ResetDirty();
    Feed(Screen, Case.Input);
    EXPECT_EQ(Grid(Screen), Case.Grid);
    EXPECT_EQ(Screen.CursorCol(), 0);
    EXPECT_TRUE(Screen.AllInvalid());
  }
}

TEST(ScreenScrolling, InsertedLinesTakeTheCurrentAttributeDeletedOnesSeven) {
  TScreen Screen;
  MakeSmall(Screen, 5, 10);
  // The line inserted at row 1 is cleared with the current 0x47.
  Feed(Screen, "\033[2;1H\033[44m\033[L");
  EXPECT_EQ(Screen.LineAt(1).Attrs[0], 0x47);
  // Deleting one line refills the bottom row with 0x07, not with the current attribute.
  Feed(Screen, "\033[M");
  EXPECT_EQ(Screen.LineAt(4).Attrs[0], 0x07);
  // Nine lines from row 1 reach past the bottom, so the rows are cleared with the current
  // attribute, as an erase would clear them.
  Feed(Screen, "\033[9M");
  EXPECT_EQ(Screen.LineAt(4).Attrs[0], 0x47) << "a delete that reaches the bottom clears with the current attribute";
}

struct TCharEditCase {
  const char* Name;
  std::string Input;  // after "0123456789" on a 10-column row, cursor at column 3
  std::string Text;
  std::vector<uint8_t> Attrs;  // attributes of columns 0..9
};

// The row is written with 7, and 0x47 is set only afterwards, at column 3. Inserted blanks take
// 0x47, while shifted cells keep their own attribute. Six inserts leave '3' in column 9 with its
// 7. Seven inserts, 10 - 3, reach the row end and just erase it. Deleted characters are refilled
// at the row end with 7. "\033[1;10Hxy" leaves the cursor in a hidden column, where neither edit
// changes anything.
TEST(ScreenScrolling, InsertAndDeleteCharacters) {
  using A = std::vector<uint8_t>;
  const TCharEditCase Cases[] = {
      {"insert one", "\033[@", "012 345678", A{7, 7, 7, 0x47, 7, 7, 7, 7, 7, 7}},
      {"insert two", "\033[2@", "012  34567", A{7, 7, 7, 0x47, 0x47, 7, 7, 7, 7, 7}},
      {"insert leaving one cell", "\033[6@", "012      3", A{7, 7, 7, 0x47, 0x47, 0x47, 0x47, 0x47, 0x47, 7}},
      {"insert filling the rest erases", "\033[7@", "012", A{7, 7, 7, 0x47, 0x47, 0x47, 0x47, 0x47, 0x47, 0x47}},
      {"delete one", "\033[P", "012456789", A{7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"delete three", "\033[3P", "0126789", A{7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"delete past the end", "\033[99P", "012", A{7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"delete in hidden cells does nothing", "\033[1;10Hxy\033[99P", "012345678x", A{7, 7, 7, 7, 7, 7, 7, 7, 7, 0x47}},
      {"insert in hidden cells does nothing", "\033[1;10Hxy\033[2@", "012345678x", A{7, 7, 7, 7, 7, 7, 7, 7, 7, 0x47}},
  };
  for (const TCharEditCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    MakeSmall(Screen, 2, 10);
    Feed(Screen, "0123456789\033[1;4H\033[44m");
    Feed(Screen, Case.Input);
    EXPECT_EQ(RowText(Screen, 0), Case.Text);
    const TLine& Line = Screen.LineAt(0);
    EXPECT_EQ(A(Line.Attrs.begin(), Line.Attrs.begin() + 10), Case.Attrs);
  }
}

TEST(ScreenScrolling, DeleteCharactersOnAFullEightyColumnLine) {
  TScreen Screen;
  std::string Line;
  // Builds 80 different printable characters, so every shifted cell is checked at its new place.
  for (int Col = 0; Col < 80; ++Col) Line += char('!' + Col % 90);
  Feed(Screen, Line + "\033[1;11H\033[3P");
  // Deleting three characters at column 10 moves columns 13..79 to 10..76 on the default 80-column
  // row.
  EXPECT_EQ(RowText(Screen, 0), Line.substr(0, 10) + Line.substr(13));
  const TLine& Row = Screen.LineAt(0);
  for (int Col : {77, 78, 79}) {
    EXPECT_EQ(Row.Chars[Col], ' ');
    EXPECT_EQ(Row.Attrs[Col], 7);
  }
  // The last visible character ends up at column 76, and columns 77..79 are blank with attribute
  // 7.
  EXPECT_EQ(Row.Chars[76], Line[79]);
}

TEST(ScreenScrolling, ClearWithCopyIntoTheBackScroll) {
  TScreen Screen;
  MakeSmall(Screen, 3, 10);
  Screen.SetBackRows(5);
  Screen.Options = {vtoBackColor, vtoCopyBackOnClear};
  Screen.BackColor = vtsBlue;
  // With vtoCopyBackOnClear, 2J first copies the three rows into the back-scroll. The back colour
  // is applied to them, so the 0x07 of "a" becomes 0x47 with blue.
  Feed(Screen, "a\r\nb\r\nc\033[2J");
  EXPECT_EQ(Rows(Screen, -3, -1), (TGrid{"a", "b", "c"}));
  EXPECT_EQ(Screen.LineAt(-3).Attrs[0], 0x47);
  EXPECT_EQ(Grid(Screen), (TGrid{"", "", ""}));
  EXPECT_EQ(Screen.BackEndRow(), -3);

  Feed(Screen, "d\r\ne\r\nf\033[2J");
  // Three more copied lines go past the four-line limit, 5 - 1, so "a" and "b" are dropped.
  EXPECT_EQ(Screen.BackEndRow(), -4);
  EXPECT_EQ(Rows(Screen, -4, -1), (TGrid{"c", "d", "e", "f"}));
}

TEST(ScreenScrolling, ClearCopiesNothingWithoutTheOptionOrRoom) {
  TScreen Plain;
  MakeSmall(Plain, 3, 10);
  Plain.SetBackRows(5);
  Feed(Plain, "a\033[2J");
  // Without the copy option, 2J leaves the back-scroll empty.
  EXPECT_EQ(Plain.BackEndRow(), 0);

  TScreen Small;
  MakeSmall(Small, 3, 10);
  Small.SetBackRows(2);
  Small.Options = {vtoCopyBackOnClear};
  Feed(Small, "a\033[2J");
  // With two back rows, only one line can be kept. The three-row clear does not fit, so nothing is
  // copied.
  EXPECT_EQ(Small.BackEndRow(), 0);
}

TEST(ScreenScrolling, ResizingKeepsTheBackScrollAndTheCursorInRange) {
  TScreen Screen;
  MakeSmall(Screen, 4, 10);
  Screen.SetBackRows(6);
  Feed(Screen, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");
  // Seven lines on four rows leave "1".."3" in the back-scroll, with the newest at -1.
  ASSERT_EQ(Rows(Screen, -3, -1), (TGrid{"1", "2", "3"}));

  Screen.SetBackRows(10);
  EXPECT_EQ(Rows(Screen, -3, -1), (TGrid{"1", "2", "3"})) << "new lines join at the oldest end";
  EXPECT_EQ(Grid(Screen), (TGrid{"4", "5", "6", "7"}));

  // Shrinking to two back rows keeps only the newest back line, "3".
  Screen.SetBackRows(2);
  EXPECT_EQ(Screen.BackEndRow(), -1);
  EXPECT_EQ(RowText(Screen, -1), "3");
  Feed(Screen, "\r\n8");
  EXPECT_EQ(RowText(Screen, -1), "4");
  EXPECT_EQ(Screen.BackEndRow(), -1);

  Screen.SetRows(2);
  // The cursor row 3 and the region bottom are both clamped into the two remaining rows.
  EXPECT_EQ(Screen.CursorRow(), 1);
  EXPECT_EQ(Screen.ScrollBottom(), 1);
  Feed(Screen, "\r\n9");
  EXPECT_EQ(Grid(Screen), (TGrid{"8", "9"}));
}

TEST(ScreenScrolling, SizeLimits) {
  TScreen Screen;
  // SetRows and SetCols clamp to the range 1..161 (that upper bound is shown for columns), and
  // SetBackRows clamps to at least 0. The feed then runs scrolls and line edits on a one-row
  // screen.
  Screen.SetRows(0);
  Screen.SetCols(500);
  Screen.SetBackRows(-4);
  EXPECT_EQ(Screen.Rows(), 1);
  EXPECT_EQ(Screen.Cols(), 161);
  EXPECT_EQ(Screen.BackRows(), 0);
  Feed(Screen, "ab\r\ncd\033M\033[5L\033[5M");
  Screen.SetCols(0);
  EXPECT_EQ(Screen.Cols(), 1);
}

TEST(ScreenScrolling, LineAtPastTheScreenIsTheBottomRow) {
  TScreen Screen;
  MakeSmall(Screen, 4, 10);
  Feed(Screen, "\033[4;1Hlast");
  // LineAt clamps any row past the bottom to the last row instead of indexing out of range.
  EXPECT_EQ(&Screen.LineAt(4), &Screen.LineAt(3));
  EXPECT_EQ(&Screen.LineAt(400), &Screen.LineAt(3));
}

}  // namespace
