// Plain text, control characters, cursor motion and wrapping.
#include <gtest/gtest.h>

#include "tests/screen/ScreenHelpers.h"

namespace {

// One table row: the bytes fed, whether wrapping is on, the visible rows expected with trailing
// blanks dropped, and the zero-based cursor row and column expected afterwards.
struct TCursorCase {
  const char* Name;
  std::string Input;
  bool AutoWrap;
  std::vector<std::string> Grid;  // 4 rows of 10 columns
  int Row, Col;
};

// Worked HT example: in "A\tB", A sits at column 0, the tab goes from 1 to 8, and B lands at 8,
// leaving the cursor at 9. Cursors past column 9, such as 16 after two tabs, show the cursor may
// stand beyond the visible columns.
TEST(ScreenWriting, TextControlsAndCursorMotion) {
  const TCursorCase Cases[] = {
      {"text then CR LF", "AB\r\nC", false, {"AB", "C", "", ""}, 1, 1},
      {"LF keeps the column", "AB\nC", false, {"AB", "  C", "", ""}, 1, 3},
      {"BS moves left, not to the previous row", "A\r\nB\b\bC", false, {"A", "C", "", ""}, 1, 1},
      {"NUL is ignored", std::string("A\0B", 3), false, {"AB", "", "", ""}, 0, 2},
      {"other controls are stored", "\x01\x0b\x0c", false, {"\x01\x0b\x0c", "", "", ""}, 0, 3},
      {"HT to the next multiple of 8", "A\tB", false, {"A       B", "", "", ""}, 0, 9},
      {"HT from a tab stop goes a full step", "\t\t", false, {"", "", "", ""}, 0, 16},
      {"CUP row;col", "\033[2;5H", false, {"", "", "", ""}, 1, 4},
      {"CUP alone homes", "AB\033[H", false, {"AB", "", "", ""}, 0, 0},
      {"CUP f form", "\033[3;2f", false, {"", "", "", ""}, 2, 1},
      {"CUP row only goes to column 0", "\033[3;4H\033[2H", false, {"", "", "", ""}, 1, 0},
      {"CUP clamps to the last row and column", "\033[99;999H", false, {"", "", "", ""}, 3, 9},
      {"CUP empty row", "\033[;5H", false, {"", "", "", ""}, 0, 4},
      {"up clamps at row 0", "\033[3;1H\033[9A", false, {"", "", "", ""}, 0, 0},
      {"up 0 means 1", "\033[3;1H\033[0A", false, {"", "", "", ""}, 1, 0},
      {"down clamps at the last row", "\033[99B", false, {"", "", "", ""}, 3, 0},
      {"back clamps at column 0", "ABC\033[9D", false, {"ABC", "", "", ""}, 0, 0},
      {"forward clamps without wrap", "\033[4C\033[99C", false, {"", "", "", ""}, 0, 9},
      {"forward wraps to the next row", "\033[8C\033[5C", true, {"", "", "", ""}, 1, 3},
      {"forward wrap at the last row does not scroll", "X\033[4;1H\033[12C", true, {"X", "", "", ""}, 3, 2},
      {"forward by more than a row stays on the screen", "\033[999C", true, {"", "", "", ""}, 1, 9},
      {"save and restore", "\033[2;3H\0337\033[4;9H\0338", false, {"", "", "", ""}, 1, 2},
      {"restore without save homes", "\033[2;3H\0338", false, {"", "", "", ""}, 0, 0},
      {"restore forgets the position", "\033[2;3H\0337\0338\033[4;4H\0338", false, {"", "", "", ""}, 0, 0},
      {"CSI s and u", "\033[3;7H\033[s\033[H\033[u", false, {"", "", "", ""}, 2, 6},
      {"huge parameters are clamped", "\033[99999999999999999999999999999B", false, {"", "", "", ""}, 3, 0},
  };
  for (const TCursorCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh screen per case keeps one case's cursor or saved position from leaking into the
    // next.
    TScreen Screen;
    MakeSmall(Screen);
    // Set after MakeSmall, so the case's choice is the one in force whatever MakeSmall leaves.
    Screen.AutoWrap = Case.AutoWrap;
    Feed(Screen, Case.Input);
    EXPECT_EQ(Grid(Screen), Case.Grid);
    EXPECT_EQ(Screen.CursorRow(), Case.Row);
    EXPECT_EQ(Screen.CursorCol(), Case.Col);
  }
}

// With AutoCR, LF also returns to column 0. Without it, the table above gives "  C". With AutoLF,
// CR also moves down a row.
TEST(ScreenWriting, AutoCrAndAutoLf) {
  TScreen Screen;
  MakeSmall(Screen);
  Screen.AutoCR = true;
  Feed(Screen, "AB\nC");
  EXPECT_EQ(Rows(Screen, 0, 1), (std::vector<std::string>{"AB", "C"}));

  TScreen Other;
  MakeSmall(Other);
  Other.AutoLF = true;
  Feed(Other, "AB\rC");
  EXPECT_EQ(Rows(Other, 0, 1), (std::vector<std::string>{"AB", "C"}));
}

// On the default-sized screen, tabs run on past column 79 into cells not shown. From column 79 the
// first tab reaches 80, and nine more reach 152. "abcdef" then takes it to 158.
TEST(ScreenWriting, HorizontalTabStopsAtTheLastCell) {
  TScreen Screen;
  Feed(Screen, "\033[1;80H");
  for (int Step = 0; Step < 10; ++Step) Feed(Screen, "\t");
  EXPECT_EQ(Screen.CursorCol(), 152);
  Feed(Screen, "abcdef\t");  // from 158
  // The next multiple of 8, 160, is the last cell, and a further tab stays there.
  EXPECT_EQ(Screen.CursorCol(), 160);
  Feed(Screen, "\t");
  EXPECT_EQ(Screen.CursorCol(), 160);
}

// The 81st character either wraps to row 1 or, without wrap, goes into cell 80, which RowText does
// not show.
TEST(ScreenWriting, EightyFirstCharacterWithAndWithoutWrap) {
  const std::string Line(80, 'a');
  TScreen Wrapping;
  Wrapping.AutoWrap = true;
  Feed(Wrapping, Line + "b");
  EXPECT_EQ(Wrapping.LineAt(1).Chars[0], 'b');
  EXPECT_EQ(Wrapping.CursorRow(), 1);
  EXPECT_EQ(Wrapping.CursorCol(), 1);

  TScreen Hidden;
  Feed(Hidden, Line + "b");
  EXPECT_EQ(Hidden.LineAt(0).Chars[80], 'b');
  EXPECT_EQ(RowText(Hidden, 0), Line);
  EXPECT_EQ(Hidden.CursorRow(), 0);
  EXPECT_EQ(Hidden.CursorCol(), 81);
}

// The 160 'a's fill cells 0 to 159. Then x, y and z are each written into cell 160 with the cursor
// held there, so only z remains and cell 159 is untouched.
TEST(ScreenWriting, HiddenCellsEndInTheLastCellWhichKeepsBeingOverwritten) {
  TScreen Screen;
  Feed(Screen, std::string(160, 'a') + "xyz");
  EXPECT_EQ(Screen.CursorCol(), 160);
  EXPECT_EQ(Screen.LineAt(0).Chars[159], 'a');
  EXPECT_EQ(Screen.LineAt(0).Chars[160], 'z');
}

// On a 2 x 3 screen, "abc" and "def" fill both rows. "g" wraps off the bottom row, scrolling "abc"
// away.
TEST(ScreenWriting, WrapOnTheBottomRowScrolls) {
  TScreen Screen;
  MakeSmall(Screen, 2, 3);
  Screen.AutoWrap = true;
  Feed(Screen, "abcdefg");
  EXPECT_EQ(Grid(Screen), (std::vector<std::string>{"def", "g"}));
  EXPECT_EQ(Screen.CursorRow(), 1);
  EXPECT_EQ(Screen.CursorCol(), 1);
}

// The attribute byte holds the text colour in its low nibble and the background in its high one.
// Red (1) plus bright from bold (8) gives 0x09. SGR 12 sets the stored character's high bit, so
// 'A' (0x41) becomes 0xC1, and SGR 10 stops it.
TEST(ScreenWriting, StoresAttributeAndForcedHighBit) {
  TScreen Screen;
  Feed(Screen, "\033[1;31mx\033[12mA\033[10mB");
  const TLine& Line = Screen.LineAt(0);
  EXPECT_EQ(Line.Chars[0], 'x');
  EXPECT_EQ(Line.Attrs[0], 0x09);
  EXPECT_EQ(Line.Chars[1], 0xC1);
  EXPECT_EQ(Line.Chars[2], 'B');
}

// The low byte of U+0137 is '7'. Stored as a plain character after ESC, it does not act as a
// cursor save, so SavedRow stays -1.
TEST(ScreenWriting, CharactersAboveByteRangeStoreTheirLowByte) {
  TScreen Screen;
  Screen.WriteChar(u'\u0141');  // never a control or escape character
  Screen.WriteChar(27);
  Screen.WriteChar(u'\u0137');  // not '7': the escape puts it as a character
  EXPECT_EQ(Screen.LineAt(0).Chars[0], 0x41);
  EXPECT_EQ(Screen.LineAt(0).Chars[1], 0x37);
  EXPECT_EQ(Screen.SavedRow(), -1);
}

TEST(ScreenWriting, BellBeepsAndWritesNothing) {
  TScreen Screen;
  int Beeps = 0;
  Screen.OnBeep = [&](TScreen& Sender) {
    EXPECT_EQ(&Sender, &Screen);
    ++Beeps;
  };
  Feed(Screen, "\a");
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(Screen.CursorCol(), 0);
  EXPECT_EQ(RowText(Screen, 0), "");
}

// The expectations show the first argument clamped into the column range and the second into the
// row range.
TEST(ScreenWriting, MoveCursorAndClearScreen) {
  TScreen Screen;
  MakeSmall(Screen);
  Screen.MoveCursor(-3, 99);
  EXPECT_EQ(Screen.CursorRow(), 3);
  EXPECT_EQ(Screen.CursorCol(), 0);
  Screen.MoveCursor(10, -1);
  EXPECT_EQ(Screen.CursorRow(), 0);
  EXPECT_EQ(Screen.CursorCol(), 9);

  // After SGR 44, cleared cells take blue background and default text colour, 0x47. This holds
  // even in cell 160, past the visible columns.
  Feed(Screen, "\033[2;2Hab\033[44m");
  Screen.ClearScreen();
  EXPECT_EQ(Grid(Screen), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(Screen.LineAt(1).Attrs[160], 0x47);
  EXPECT_EQ(Screen.CursorRow(), 0);
  EXPECT_EQ(Screen.CursorCol(), 0);
  EXPECT_TRUE(Screen.AllInvalid());
}

}  // namespace
