// What full-screen programs (menus, pagers, editors, process viewers) rely on
// beyond the basic set: repeating a character and the alternate screen.
#include <gtest/gtest.h>

#include "tests/screen/ScreenHelpers.h"

namespace {

using TGrid = std::vector<std::string>;

// Every case runs through ExpectStream on an empty 4 x 10 screen. CSI b writes the last stored
// character Count more times, so "ab\033[3bX" puts three more b's after "ab" and then X, which
// leaves the cursor at column 6.
TEST(ScreenFullScreen, RepeatCharacter) {
  // In the wrap case, "abcdefgh" plus four repeats is 12 cells: ten fill row 0 and two go on row
  // 1, so the cursor ends at (1, 2). Without auto-wrap the same 12 cells run into the hidden
  // columns past Cols(): RowText shows ten of them and the cursor reports column 12.
  const TStreamCase Cases[] = {
      {"repeats the last character", "ab\033[3bX", {"abbbbX", "", "", ""}, 0, 6},
      {"no count repeats once", "a\033[b", {"aa", "", "", ""}, 0, 2},
      {"a zero count repeats once", "a\033[0b", {"aa", "", "", ""}, 0, 2},
      {"the last character put, across controls", "ab\r\n\033[2b", {"ab", "bb", "", ""}, 1, 2},
      {"nothing put yet, nothing repeated", "\033[3bx", {"x", "", "", ""}, 0, 1},
      {"wraps with auto-wrap", "\033[?7habcdefgh\033[4b", {"abcdefghhh", "hh", "", ""}, 1, 2},
      {"scrolls at the bottom with auto-wrap", "\033[?7h\033[4;9Hx\033[3b", {"", "", "        xx", "xx"}, 3, 2},
      {"into the hidden cells without auto-wrap", "abcdefgh\033[4b", {"abcdefghhh", "", "", ""}, 0, 12},
      {"a border drawn with a repeated line", "+-\033[7b+", {"+--------+", "", "", ""}, 0, 10},
  };
  // ExpectStream also fails on any beep or on an escape sequence still open after the input.
  for (const TStreamCase& Case : Cases) ExpectStream(Case);
}

TEST(ScreenFullScreen, RepeatUsesTheCurrentAttributeAndTheTranslatedCharacter) {
  TScreen Screen;
  MakeSmall(Screen, 4, 10);
  // "\033[31m" writes 'a' with 0x01, and "\033[42m" only changes the background. The repeated
  // cells take 0x21, the attribute current at repeat time, while the first cell keeps the 0x01 it
  // was written with.
  Feed(Screen, "\033[31ma\033[42m\033[2b");
  EXPECT_EQ(RowText(Screen, 0), "aaa");
  EXPECT_EQ(Screen.LineAt(0).Attrs[0], 0x01);
  EXPECT_EQ(Screen.LineAt(0).Attrs[1], 0x21);
  EXPECT_EQ(Screen.LineAt(0).Attrs[2], 0x21);

  // CSI 0I turns translation on and SO selects the graphics table, so 'q' is stored as 0xC4. SI
  // then switches back, yet the repeat still writes 0xC4: it copies the stored cell value, not the
  // byte that produced it.
  Feed(Screen, "\r\033[0m\033[0I\016q\017\033[2b");
  const TLine& Line = Screen.LineAt(0);
  EXPECT_EQ(std::vector<uint8_t>(Line.Chars.begin(), Line.Chars.begin() + 3), std::vector<uint8_t>(3, 0xC4))
      << "the line character, not the letter that selected it";
}

// Everything a screen shows and keeps: rows with attributes, back-scroll,
// cursor.
std::vector<std::string> State(const TScreen& Screen) {
  // Starts at -BackRows() + 1 because the back-scroll keeps at most BackRows() - 1 lines. Chars
  // and Attrs of each row are appended as byte strings, so a difference in either one shows up in
  // the comparison.
  std::vector<std::string> State;
  for (int Index = -Screen.BackRows() + 1; Index < Screen.Rows(); ++Index) {
    const TLine& Line = Screen.LineAt(Index);
    State.emplace_back(Line.Chars.begin(), Line.Chars.begin() + Screen.Cols());
    State.emplace_back(Line.Attrs.begin(), Line.Attrs.begin() + Screen.Cols());
  }
  State.push_back(std::to_string(Screen.CursorRow()) + "," + std::to_string(Screen.CursorCol()) + "," +
                  std::to_string(Screen.BackEndRow()));
  return State;
}

// A hostile count must not hold the interpreter for long, nor end anywhere
// else than the same count written out would.
TEST(ScreenFullScreen, HugeRepeatCountsEndAsWrittenOut) {
  // Counts near and far above a million are tried in both wrap modes. That way the shortcut for
  // huge counts is checked against each value of the count modulo the row width.
  for (bool AutoWrap : {true, false}) {
    for (int Count : {99999999, 123456789, 1000000, 1000001, 1000007}) {
      SCOPED_TRACE(std::to_string(Count) + (AutoWrap ? " with auto-wrap" : " without"));
      auto Prepared = [&](TScreen& Screen) {
        MakeSmall(Screen, 4, 7);
        Screen.SetBackRows(3);
        Screen.AutoWrap = AutoWrap;
        // Writes "top" on row 0, sets the scroll region to zero-based rows 1..2 and puts the
        // cursor at (3, 1), below that region. It then writes one 'x' on blue, which becomes the
        // character and attribute the repeat copies.
        Feed(Screen, "top\r\n\033[2;3r\033[4;2H\033[44mx");
      };
      TScreen Repeated, Written;
      Prepared(Repeated);
      Prepared(Written);
      Feed(Repeated, "\033[" + std::to_string(Count) + "b");
      // Past a few screens' worth, only the count modulo a row matters.
      const int Equivalent = 700 + (Count - 700) % 7;
      Feed(Written, std::string(Equivalent, 'x'));
      // Comparing State checks cells, attributes, cursor and back-scroll end at once, so the
      // repeated count must reach exactly the same end as the literal x's.
      EXPECT_EQ(State(Repeated), State(Written));
    }
  }
}

// In the 47 case, "\033[3;5H" puts the cursor at (2, 4) on the alternate screen and "ALT" moves it
// to column 7. Leaving with 47 restores the rows but keeps that cursor, so Z lands at column 7.
// Leaving 1049 without a saved cursor homes it, so Z overwrites the 'm' of "main".
TEST(ScreenFullScreen, AlternateScreen) {
  const TStreamCase Cases[] = {
      {"1049 brings back the screen and the cursor", "main\r\nab\033[?1049hALT\033[3;3Hx\033[?1049lZ",
       {"main", "abZ", "", ""}, 1, 3},
      {"47 brings back the screen, not the cursor", "main\r\nab\033[?47h\033[3;5HALT\033[?47lZ",
       {"main", "ab", "       Z", ""}, 2, 8},
      {"1047 as 47", "main\r\nab\033[?1047h\033[3;5HALT\033[?1047lZ", {"main", "ab", "       Z", ""}, 2, 8},
      {"the alternate screen starts blank, the cursor stays", "main\r\nab\033[?1049h", {"", "", "", ""}, 1, 2},
      {"it is blank again on every entry", "\033[?47hALT\033[?47l\033[?47h", {"", "", "", ""}, 0, 3},
      {"entering twice keeps what is there", "\033[?1049hALT\033[?1049h", {"ALT", "", "", ""}, 0, 3},
      {"47 leaving the main screen does nothing", "main\033[?47lZ", {"mainZ", "", "", ""}, 0, 5},
      {"1049 leaving without a saved cursor homes it", "main\r\nab\033[?1049lZ", {"Zain", "ab", "", ""}, 0, 1},
      {"1049 leaving twice lands where it started both times", "ab\033[?1049h\033[?1049l\r\ncd\033[?1049lZ",
       {"abZ", "cd", "", ""}, 0, 3},
      {"ESC 7 and ESC 8 inside do not lose the main cursor", "ab\033[?1049h\0337\0338\033[?1049lX",
       {"abX", "", "", ""}, 0, 3},
      {"1048 saves and restores the cursor", "ab\033[?1048h\r\ncd\033[?1048lX", {"abX", "cd", "", ""}, 0, 3},
      {"a full reset goes back to the main screen", "main\033[?1049hALT\033cX", {"X", "", "", ""}, 0, 1},
  };
  // In the twice-leaving case, the cursor saved on entry survives the first exit. After "\r\ncd"
  // the second 1049l returns it to (0, 2) again.
  for (const TStreamCase& Case : Cases) ExpectStream(Case);
}

TEST(ScreenFullScreen, AlternateScreenIsClearedWithTheCurrentAttributeAndRepaintedWhole) {
  TScreen Screen;
  MakeSmall(Screen, 4, 10);
  // The background is set before entering, so the alternate screen is cleared with 0x47 down to
  // the last cell of the bottom row.
  Feed(Screen, "\033[44m\033[?1049h");
  EXPECT_TRUE(Screen.AlternateScreen());
  EXPECT_EQ(Screen.LineAt(3).Attrs[9], 0x47);
  EXPECT_TRUE(Screen.AllInvalid());
  // Resetting here shows that leaving causes a full repaint of its own, not one left over from
  // entering.
  Screen.ResetDirty();
  Feed(Screen, "\033[?1049l");
  EXPECT_FALSE(Screen.AlternateScreen());
  // The main screen comes back with the 0x07 it was cleared with by MakeSmall, unaffected by the
  // blue clear on the alternate screen.
  EXPECT_EQ(Screen.LineAt(3).Attrs[9], 0x07);
  EXPECT_TRUE(Screen.AllInvalid());
}

TEST(ScreenFullScreen, AlternateScreenHasNoBackScroll) {
  TScreen Screen;
  MakeSmall(Screen, 3, 10);
  Screen.SetBackRows(5);
  Feed(Screen, "one\r\ntwo\r\nthree\r\nfour");
  ASSERT_EQ(Screen.BackEndRow(), -1);
  // Five lines on three rows would scroll, and 2J would clear, but neither reaches the back-scroll
  // while the alternate screen is active.
  Feed(Screen, "\033[?1049h\033[44ma\r\nb\r\nc\r\nd\r\ne\033[2J\033[?1049l");
  EXPECT_EQ(Screen.BackEndRow(), -1) << "nothing scrolled or cleared away in the program went into the back-scroll";
  EXPECT_EQ(RowText(Screen, -1), "one");
  EXPECT_EQ(Rows(Screen, 0, 2), (TGrid{"two", "three", "four"}));

  Feed(Screen, "\033[?1049h");
  // Entering sets the back-scroll end to 0, so no back lines can be shown. Leaving restores the
  // earlier end of -1.
  EXPECT_EQ(Screen.BackEndRow(), 0) << "the back-scroll is not offered while the program runs";
  Feed(Screen, "\033[?1049l");
  EXPECT_EQ(Screen.BackEndRow(), -1);
}

TEST(ScreenFullScreen, ResizingOnTheAlternateScreenKeepsBothScreensWhole) {
  TScreen Screen;
  MakeSmall(Screen, 3, 10);
  Feed(Screen, "one\r\ntwo\r\nthree\033[?1049hALT");
  // The resize happens while the alternate screen is active. Row 4 must exist there at once, and
  // the main screen must be resized too when it returns.
  Screen.SetRows(5);
  Feed(Screen, "\033[5;1H\033[2Klast");
  EXPECT_EQ(RowText(Screen, 4), "last");
  Feed(Screen, "\033[?1049l");
  EXPECT_EQ(Grid(Screen), (TGrid{"", "", "one", "two", "three"})) << "rows added at the top, as on the main screen";
  Screen.SetRows(2);
  // Entering and leaving again after shrinking to two rows shows that the main screen kept its
  // bottom rows.
  Feed(Screen, "\033[?1049h\033[?1049l");
  EXPECT_EQ(Grid(Screen), (TGrid{"two", "three"}));
}

}  // namespace
