// Escape collection and the sequences: erasing, renditions, character sets,
// modes, raw characters, and the change record the view repaints from.
#include <gtest/gtest.h>

#include "tests/screen/ScreenHelpers.h"

namespace {

using TGrid = std::vector<std::string>;

// Every case starts the same way: the second row (index 1), cursor column 4, current attribute
// 0x47. ErasedAttr and HiddenAttr show how far an erase reached. AttributeAfter shows that erasing
// leaves the current attribute alone.
struct TEraseCase {
  const char* Name;
  std::string Input;  // on 4 full rows of 'a', cursor at row 1 column 4, attribute 0x47
  TGrid Grid;
  uint8_t ErasedAttr;  // row 1, column 9
  uint8_t HiddenAttr;  // row 1, column 10: only whole-line clears reach it
  uint8_t AttributeAfter;
};

// K erases columns 4..9 with 0x47. 1K erases columns 0..4, including the cursor cell. 2K covers
// all visible columns but not the hidden column 10, which only the J erases of whole rows reach.
// "9X" is cut at column 9, and 3J changes nothing.
TEST(ScreenSequences, EraseFunctions) {
  const std::string Full(10, 'a');
  const TEraseCase Cases[] = {
      {"erase in line", "\033[K", {Full, "aaaa", Full, Full}, 0x47, 7, 0x47},
      {"erase in line from the start through the cursor", "\033[1K", {Full, "     aaaaa", Full, Full}, 7, 7, 0x47},
      {"erase the whole line", "\033[2K", {Full, "", Full, Full}, 0x47, 7, 0x47},
      {"erase in line with an unknown parameter erases to the end", "\033[3K", {Full, "aaaa", Full, Full}, 0x47, 7,
       0x47},
      {"erase characters stops at the last column", "\033[9X", {Full, "aaaa", Full, Full}, 0x47, 7, 0x47},
      {"erase below keeps the attribute", "\033[J", {Full, "aaaa", "", ""}, 0x47, 7, 0x47},
      {"erase above clears whole lines", "\033[1J", {"", "", Full, Full}, 0x47, 0x47, 0x47},
      {"erase all", "\033[2J", {"", "", "", ""}, 0x47, 0x47, 0x47},
      {"unknown erase is ignored", "\033[3J", {Full, Full, Full, Full}, 7, 7, 0x47},
  };
  for (const TEraseCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    MakeSmall(Screen, 4, 10);
    // Auto-wrap is off by default, so the tenth 'a' leaves the cursor in the hidden column 10
    // instead of wrapping to the next row.
    for (int Row = 0; Row < 4; ++Row) Feed(Screen, "\033[" + std::to_string(Row + 1) + ";1H" + Full);
    Feed(Screen, "\033[2;5H\033[44m" + Case.Input);
    EXPECT_EQ(Grid(Screen), Case.Grid);
    EXPECT_EQ(Screen.LineAt(1).Attrs[9], Case.ErasedAttr);
    EXPECT_EQ(Screen.LineAt(1).Attrs[10], Case.HiddenAttr);
    EXPECT_EQ(Screen.Attribute, Case.AttributeAfter);
  }
}

// What line editors, progress bars, prompts and full-screen programs send
// beyond the basic set.
TEST(ScreenSequences, ProgramsSequences) {
  // OSC titles are skipped until BEL or ESC \, with no length limit; an ESC inside one starts a
  // new sequence. After ten characters the cursor sits in hidden column 10, so 1K clears the whole
  // visible row and 3X erases only column 9. CSI d moves the row but keeps the column, and CSI G
  // moves the column; both clamp and treat a missing number as 1.
  const TStreamCase Cases[] = {
      {"progress line erased and rewritten", "Get 50%\033[2K\rDone", {"Done", "", "", ""}, 0, 4},
      {"erase to the line start includes the cursor cell", "abcdef\033[4G\033[1K", {"    ef", "", "", ""}, 0, 3},
      {"erase to the line start past the last column", "abcdefghij\033[1K", {"", "", "", ""}, 0, 10},
      {"erase the whole line keeps the cursor", "abcdef\033[3G\033[2K", {"", "", "", ""}, 0, 2},
      {"window title ended by BEL", "\033]0;root@receiver: ~\a$ ", {"$", "", "", ""}, 0, 2},
      {"window title ended by ESC \\", "\033]2;title\033\\$ ", {"$", "", "", ""}, 0, 2},
      {"an ESC in a title starts a new sequence", "\033]0;t\033[2;3Hx", {"", "  x", "", ""}, 1, 3},
      {"a title of any length is skipped", "\033]0;" + std::string(5000, 't') + "\aok", {"ok", "", "", ""}, 0, 2},
      {"line position keeps the column", "ab\033[3dx", {"ab", "", "  x", ""}, 2, 3},
      {"line position without a number is the first line", "\r\n\r\nab\033[dX", {"  X", "", "ab", ""}, 0, 3},
      {"line position is clamped to the last line", "\033[99dZ", {"", "", "", "Z"}, 3, 1},
      {"column position", "abcdef\033[2GX", {"aXcdef", "", "", ""}, 0, 2},
      {"column position without a number is the first column", "abc\033[GX", {"Xbc", "", "", ""}, 0, 1},
      {"column position is clamped to the last column", "\033[99GX", {"         X", "", "", ""}, 0, 10},
      {"erase characters leaves the cursor", "abcdef\033[2G\033[3X", {"a   ef", "", "", ""}, 0, 1},
      {"erase characters without a number erases one", "abcdef\033[1G\033[X", {" bcdef", "", "", ""}, 0, 0},
      {"erase characters past the last column erases the last column", "abcdefghij\033[3X",
       {"abcdefghi", "", "", ""}, 0, 10},
      {"full reset clears and homes", "ab\r\ncd\033cq", {"q", "", "", ""}, 0, 1},
  };
  for (const TStreamCase& Case : Cases) ExpectStream(Case);
}

TEST(ScreenSequences, FullResetRestoresModesTablesAndAttribute) {
  TScreen Screen;
  MakeSmall(Screen, 4, 10);
  int VisibilityCalls = 0;
  Screen.OnCursorVisibility = [&](TScreen&) { ++VisibilityCalls; };
  Screen.TranslateSetting = true;
  // Sets a region, bright red reverse, the 12 rendition, graphics designations for G0 and G1, and
  // translation off. It then hides and saves the cursor before ESC c resets all of it.
  Feed(Screen, "\033[2;3r\033[1;31;7m\033[12m\033(0\033)0\033[4I\033[?25l\0337\033c");
  EXPECT_EQ(Screen.Attribute, 7);
  EXPECT_FALSE(Screen.Reverse);
  EXPECT_FALSE(Screen.ForceHighBit);
  EXPECT_EQ(Screen.InputTable, &TScreen::DefaultTable());
  // TranslateReceived returns to TranslateSetting, which is true here, even though "\033[4I" had
  // turned translation off.
  EXPECT_TRUE(Screen.TranslateReceived) << "back to the owner's setting";
  EXPECT_EQ(Screen.G0, 0);
  EXPECT_EQ(Screen.G1, 0);
  EXPECT_EQ(Screen.ScrollTop(), 0);
  EXPECT_EQ(Screen.ScrollBottom(), 3);
  EXPECT_EQ(Screen.SavedRow(), -1);
  EXPECT_FALSE(Screen.CursorHidden);
  // The listener is called once when ?25l hides the cursor and once when the reset shows it again.
  EXPECT_EQ(VisibilityCalls, 2);
  EXPECT_TRUE(Screen.AllInvalid());
  Feed(Screen, "\033[1;31mx\033c");
  // Attribute 7 in the corner shows that the reset clears with the default attribute, not the
  // bright red current when it arrived.
  EXPECT_EQ(Screen.LineAt(0).Attrs[0], 7) << "cleared with the default attribute";
}

struct TReportCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Replies;
};

// Reports are one-based and clamped to the screen. The cursor in hidden column 10 reports column
// 10. Only CSI 6n with a single number, or none, is answered.
TEST(ScreenSequences, CursorPositionReport) {
  const TReportCase Cases[] = {
      {"one-based row and column", "\033[2;5H\033[6n", {"\033[2;5R"}},
      {"the corner a program moves to when it measures", "\033[999;999H\033[6n", {"\033[4;10R"}},
      {"a cursor past the last column reports the last column", "abcdefghij\033[6n", {"\033[1;10R"}},
      {"two requests, two reports", "\033[6n\r\n\033[6n", {"\033[1;1R", "\033[2;1R"}},
      {"other status requests are not answered", "\033[5n\033[?6n\033[6;1n\033[n", {}},
  };
  for (const TReportCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    MakeSmall(Screen, 4, 10);
    std::vector<std::string> Replies;
    Screen.OnReply = [&](TScreen&, std::string_view Reply) { Replies.emplace_back(Reply); };
    Feed(Screen, Case.Input);
    EXPECT_EQ(Replies, Case.Replies);
  }
  TScreen Unwired;
  // With no OnReply set, the request writes nothing, so 'x' still lands at column 0.
  Feed(Unwired, "\033[6nx");
  EXPECT_EQ(RowText(Unwired, 0), "x") << "without a listener the request is only consumed";
}

struct TRenditionCase {
  const char* Name;
  std::string Input;
  uint8_t Attribute;
};

// The traced values show the layout: foreground in the low three bits, bright 0x08, background in
// bits 4..6, blink 0x80. Reverse exchanges only the colour bits, so bright red 0x09 becomes 0x18.
// "38;5;196" keeps only 5, blink, giving 0x87. 39 and 49 reset one colour and keep bright and
// blink: 0x49 becomes 0x4F, and 0xC1 becomes 0x81.
TEST(ScreenSequences, SelectGraphicRendition) {
  const TRenditionCase Cases[] = {
      {"bright red", "\033[1;31m", 0x09},
      {"reverse exchanges foreground and background", "\033[1;31m\033[7m", 0x18},
      {"a blank separates parameters", "\033[3 1m", 0x0F},
      {"empty resets without exchanging", "\033[7m\033[m", 0x07},
      {"reverse alone", "\033[7m", 0x70},
      {"reverse stays on and exchanges again", "\033[7m\033[1m", 0x0F},
      {"27 ends reverse", "\033[7m\033[27m", 0x07},
      {"blink and background", "\033[5;44m", 0xC7},
      {"hidden is black on black", "\033[8m", 0x00},
      {"22 clears bright", "\033[1m\033[22m", 0x07},
      {"underline has no effect", "\033[4m", 0x07},
      {"foreground and background", "\033[32;45m", 0x52},
      {"0 in a list resets", "\033[31m\033[0;34m", 0x04},
      {"unknown numbers are ignored", "\033[38;5;196m", 0x87},
      {"leading zeros", "\033[0031m", 0x01},
      {"a stray '?' does not stop the list", "\033[?1;32m", 0x0A},
      {"separators alone apply nothing", "\033[31m\033[;m", 0x01},
      {"empty parameter between numbers", "\033[1;;31m", 0x09},
      {"39 restores the default foreground and keeps bright", "\033[1;31;44m\033[39m", 0x4F},
      {"49 restores the default background and keeps blink", "\033[5;31;44m\033[49m", 0x81},
      {"39 and 49 in one list", "\033[32;45;39;49m", 0x07},
  };
  for (const TRenditionCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    Feed(Screen, Case.Input);
    EXPECT_EQ(int(Screen.Attribute), int(Case.Attribute));
    EXPECT_FALSE(Screen.EscapeFlag());
  }
}

struct TCharsetCase {
  const char* Name;
  bool TranslateSetting;
  std::string Input;
  std::vector<uint8_t> Stored;  // row 0 from column 0
};

// TranslateSetting decides whether ESC (0 turns translation on. Without it the graphics table is
// selected, but 'q' is stored unchanged. With it, ESC (0 turns translation on again even after
// "\033[4I". In the last case the final 'm' passes through the graphics table, so bright is not
// set and the attribute stays 7.
TEST(ScreenSequences, CharacterSetsAndTranslation) {
  using B = std::vector<uint8_t>;
  const TCharsetCase Cases[] = {
      {"untranslated bytes are stored as they come", false, "q\xe9\x80", B{'q', 0xE9, 0x80}},
      {"graphics selection without translation keeps letters", false, "\033(0q", B{'q'}},
      {"CSI 0I turns translation on", false, "\033(0\033[0Iq", B{0xC4}},
      {"selection restores the translate setting", true, "\033[4I\033(0q", B{0xC4}},
      {"ESC (B selects the default table", true, "\033(0q\033(Bq", B{0xC4, 'q'}},
      {"other G0 sets are ignored", true, "\033(Aq", B{'q'}},
      {"G1 to G3 change no table", true, "\033)0\033*0\033+0q", B{'q'}},
      {"SO and SI switch tables", false, "\033[0I\x0ex\x0fx", B{0xB3, 'x'}},
      {"CSI 4I turns translation off", false, "\033[0I\x0e\033[4Ix", B{'x'}},
      {"default table", false, "\033[0I\xe9\x80\xa0\xff" "A", B{0x82, 0x20, 0xB1, 0x98, 'A'}},
      {"line drawing letters", false, "\033[0I\x0ejklmnqtuvwx",
       B{0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xC4, 0xC3, 0xB4, 0xC1, 0xC2, 0xB3}},
      {"translated final m is not recognised", false, "\033[0I\x0e\033[1mq", B{0xC4}},
  };
  for (const TCharsetCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    Screen.TranslateSetting = Case.TranslateSetting;
    Feed(Screen, Case.Input);
    const TLine& Line = Screen.LineAt(0);
    EXPECT_EQ(B(Line.Chars.begin(), Line.Chars.begin() + Case.Stored.size()), Case.Stored);
    // The cursor column equal to the stored count shows that each byte took exactly one cell.
    EXPECT_EQ(Screen.CursorCol(), int(Case.Stored.size()));
    EXPECT_EQ(Screen.Attribute, 7);
  }
}

TEST(ScreenSequences, TablesSwitchTogetherAndDesignatorsAreRemembered) {
  TScreen Screen;
  Feed(Screen, "\x0e");
  // SO switches the input and output tables together.
  EXPECT_EQ(Screen.InputTable, &TScreen::GraphicsTable());
  EXPECT_EQ(Screen.OutputTable, &TScreen::GraphicsTable());
  // ESC (B resets only the output table. Each designator stores its final as given, even finals
  // that select no table.
  Feed(Screen, "\033(B\033)0\033*A\033+x");
  EXPECT_EQ(Screen.OutputTable, &TScreen::DefaultTable());
  EXPECT_EQ(Screen.G0, u'B');
  EXPECT_EQ(Screen.G1, u'0');
  EXPECT_EQ(Screen.G2, u'A');
  EXPECT_EQ(Screen.G3, u'x');
}

struct TEscapeCase {
  const char* Name;
  std::string Input;
  std::vector<uint8_t> Stored;  // row 0 from column 0
  int Beeps;
};

// After ESC, at most 79 characters are collected; the eightieth drops the sequence with one beep,
// and the following "AB" are written. An unknown final after ESC, CR, or a second ESC is written
// as a character. Other controls, and BEL, end a sequence with no beep. CAN abandons it with
// nothing written. SUB abandons it but stores 26 in a cell.
TEST(ScreenSequences, EscapeCollection) {
  using B = std::vector<uint8_t>;
  const TEscapeCase Cases[] = {
      {"eighty collected characters are dropped with a beep", "\033" + std::string(80, '1') + "AB", B{'A', 'B'}, 1},
      {"seventy-nine then a final is one sequence", "\033" + std::string(79, '1') + "xAB", B{'A', 'B'}, 0},
      {"an unknown final after ESC is written", "\033y", B{'y'}, 0},
      {"CR after ESC is written as a character", "\033\r", B{13}, 0},
      {"ESC ESC writes the escape character", "\033\033", B{27}, 0},
      {"ignored short sequences", "\033D\033E\033H\033=\033>\033<x", B{'x'}, 0},
      {"a blank-led sequence is ignored", "\033 Fx", B{'x'}, 0},
      {"a digit-led sequence is ignored", "\0335xy", B{'y'}, 0},
      {"a control character ends a sequence silently", "ab\033[1\rc", B{'a', 'b', 'c'}, 0},
      {"designation takes any final", "\033(\033x", B{'x'}, 0},
      {"unknown CSI finals are ignored", "\033[5T\033[6n\033[g\033[2~\033[>x", B{'x'}, 0},
      {"BEL inside a sequence ends it without a beep", "\033[\ax", B{'x'}, 0},
      {"CAN abandons a control sequence", "a\033[3\030b", B{'a', 'b'}, 0},
      {"CAN right after ESC", "\033\030x", B{'x'}, 0},
      {"CAN abandons a title", "a\033]0;title\030b", B{'a', 'b'}, 0},
      {"SUB abandons a sequence and takes a cell", "a\033[1;3\032b", B{'a', 26, 'b'}, 0},
      {"SUB abandons a title and takes a cell", "\033]2;t\032b", B{26, 'b'}, 0},
  };
  for (const TEscapeCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    int Beeps = 0;
    Screen.OnBeep = [&](TScreen&) { ++Beeps; };
    Feed(Screen, Case.Input);
    const TLine& Line = Screen.LineAt(0);
    EXPECT_EQ(B(Line.Chars.begin(), Line.Chars.begin() + Case.Stored.size()), Case.Stored);
    EXPECT_EQ(Screen.CursorCol(), int(Case.Stored.size()));
    EXPECT_EQ(Beeps, Case.Beeps);
    EXPECT_FALSE(Screen.EscapeFlag());
  }
}

TEST(ScreenSequences, EscapeBufferHoldsWhatCameBetweenEscAndTheFinal) {
  TScreen Screen;
  // The sequence is still open after the last parameter, since no final has arrived yet.
  Feed(Screen, "\033[?25;1");
  EXPECT_TRUE(Screen.EscapeFlag());
  // The buffer holds the text from the byte after ESC up to the final and is emptied once the
  // final ends the sequence.
  EXPECT_EQ(Screen.EscapeBuffer(), u"[?25;1");
  Feed(Screen, "h");
  EXPECT_FALSE(Screen.EscapeFlag());
  EXPECT_TRUE(Screen.EscapeBuffer().empty());
}

struct TRawCase {
  const char* Name;
  std::string Input;
  std::vector<uint8_t> Stored;
};

// "\033[1;N I" passes the next N characters uninterpreted and untranslated, in pairs: the first of
// each pair is dropped and the second is written. With an odd count the first character is
// written, so "abc" with 3 stores a and c. A missing count passes one character, so ESC is stored
// as 27. After the count is used up, interpretation resumes.
TEST(ScreenSequences, RawCharacters) {
  using B = std::vector<uint8_t>;
  const TRawCase Cases[] = {
      {"pairs: first dropped, second written", "\033[1;4Iabcd", B{'b', 'd'}},
      {"interpretation resumes after the count", "\033[1;2Iab\033[1mc", B{'b', 'c'}},
      {"CSI 1I passes one character", "\033[1I\033", B{27}},
      {"an escape in a raw pair is dropped", "\033[1;2I\033X", B{'X'}},
      {"raw characters are not translated", "\033[0I\033[1;1I\xe9", B{0xE9}},
      {"a zero count passes nothing", "\033[1;0I\033[1mx", B{'x'}},
      {"CSI 2 and 3 I are accepted without effect", "\033[2;5I\033[3;1;2;3;4Ix", B{'x'}},
      {"an odd count starts with a written character", "\033[1;3Iabc", B{'a', 'c'}},
  };
  for (const TRawCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    Feed(Screen, Case.Input);
    const TLine& Line = Screen.LineAt(0);
    EXPECT_EQ(B(Line.Chars.begin(), Line.Chars.begin() + Case.Stored.size()), Case.Stored);
    EXPECT_EQ(Screen.CursorCol(), int(Case.Stored.size()));
    EXPECT_EQ(Screen.RawCount(), 0);
  }
}

TEST(ScreenSequences, PrivateModes) {
  TScreen Screen;
  int Calls = 0;
  bool HiddenDuringCall = false;
  Screen.OnCursorVisibility = [&](TScreen& Sender) {
    ++Calls;
    HiddenDuringCall = Sender.CursorHidden;
  };
  // Modes without '?' are ignored, as are private modes 1 and 4. The 6n has no listener, so
  // nothing is written and the cursor stays at column 0.
  Feed(Screen, "\033[7h\033[25l\033[?1h\033[?4h\033[?1l\033[6n");
  EXPECT_FALSE(Screen.AutoWrap) << "modes without '?' are ignored";
  EXPECT_FALSE(Screen.CursorHidden);
  EXPECT_EQ(Calls, 0);

  Feed(Screen, "\033[?7;25h");
  EXPECT_TRUE(Screen.AutoWrap);
  // From "?7;25", only 7 is applied, so auto-wrap turns on and the cursor stays visible.
  EXPECT_EQ(Calls, 0) << "only the first mode counts";

  Feed(Screen, "\033[?25l");
  EXPECT_TRUE(Screen.CursorHidden);
  EXPECT_EQ(Calls, 1);
  // The listener is called after CursorHidden has been updated, so it sees the new state.
  EXPECT_TRUE(HiddenDuringCall);

  Feed(Screen, "\033[?25h\033[?7l");
  EXPECT_FALSE(Screen.CursorHidden);
  EXPECT_FALSE(HiddenDuringCall);
  EXPECT_EQ(Calls, 2);
  EXPECT_FALSE(Screen.AutoWrap);
  EXPECT_EQ(RowText(Screen, 0), "");
  EXPECT_EQ(Screen.CursorCol(), 0);
}

struct TDirtyCase {
  const char* Name;
  std::string Input;  // on a 4 x 10 screen, after the record was reset
  TDirtyRect Dirty;
  bool AllInvalid;
};

// TDirtyRect lists top row, left column, bottom row, right column, as "ab" at (2, 3) gives {2, 3,
// 2, 4}. Separate writes grow a single rectangle around both. Erases and character edits extend it
// to column 9. An erase below from row 0 and any scroll set AllInvalid. After a scroll, the
// rectangle also stops growing, so "ab" adds nothing.
TEST(ScreenSequences, DirtyTracking) {
  const TDirtyCase Cases[] = {
      {"cursor motion alone", "\033[3;4H\t\b\r\n", TDirtyRect(), false},
      {"written cells", "\033[3;4Hab", TDirtyRect{2, 3, 2, 4}, false},
      {"two rows", "\033[2;7Hx\033[4;2Hy", TDirtyRect{1, 1, 3, 6}, false},
      {"erase in line runs to the last column", "\033[2;3H\033[K", TDirtyRect{1, 2, 1, 9}, false},
      {"erase below from a lower row", "\033[3;5H\033[J", TDirtyRect{2, 0, 3, 9}, false},
      {"erase below from row 0", "\033[1;5H\033[J", TDirtyRect{0, 4, 0, 9}, true},
      {"erase above", "\033[2;5H\033[1J", TDirtyRect{0, 0, 1, 9}, false},
      {"insert characters", "\033[2;5H\033[@", TDirtyRect{1, 4, 1, 9}, false},
      {"delete characters", "\033[2;5H\033[P", TDirtyRect{1, 4, 1, 9}, false},
      {"scrolling repaints everything and stops the rectangle", "\033[4;1H\nab", TDirtyRect(), true},
      {"reverse line feed at the top", "\033M", TDirtyRect(), true},
  };
  for (const TDirtyCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScreen Screen;
    MakeSmall(Screen, 4, 10);
    Feed(Screen, Case.Input);
    EXPECT_EQ(Screen.Dirty(), Case.Dirty);
    EXPECT_EQ(Screen.AllInvalid(), Case.AllInvalid);
    // ResetDirty empties the rectangle and clears the full-repaint flag together.
    Screen.ResetDirty();
    EXPECT_TRUE(Screen.Dirty().Empty());
    EXPECT_FALSE(Screen.AllInvalid());
  }
}

}  // namespace
