// What real programs wrote to an 80 x 20 terminal must come out on our screen
// as libvterm shows it: busybox vi and top at TERM=vt100 (recorded by
// fixtures/capture.py), and full-screen programs at the terminal types
// receivers set (fixtures/capture_programs.py).
#include <gtest/gtest.h>
#include <vterm.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "tests/screen/ScreenHelpers.h"

namespace {

constexpr int ConsoleRows = 20, ConsoleCols = 80;

std::string Fixture(const std::string& Name) {
  std::ifstream File(NORVIK_SOURCE_DIR "/tests/screen/fixtures/" + Name, std::ios::binary);
  EXPECT_TRUE(File) << Name;
  return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

struct TVtermGrid {
  std::vector<std::string> Rows;
  int CursorRow = 0, CursorCol = 0;
};

// libvterm fed the bytes as 8-bit characters; only the characters are read.
TVtermGrid VtermReading(const std::string& Bytes) {
  std::unique_ptr<VTerm, decltype(&vterm_free)> Term(vterm_new(ConsoleRows, ConsoleCols), vterm_free);
  vterm_set_utf8(Term.get(), 0);
  VTermScreen* Screen = vterm_obtain_screen(Term.get());
  vterm_screen_reset(Screen, 1);
  vterm_input_write(Term.get(), Bytes.data(), Bytes.size());
  TVtermGrid Grid;
  for (int Row = 0; Row < ConsoleRows; ++Row) {
    std::string Text;
    for (int Col = 0; Col < ConsoleCols; ++Col) {
      VTermScreenCell Cell{};
      vterm_screen_get_cell(Screen, VTermPos{Row, Col}, &Cell);
      Text.push_back(Cell.chars[0] ? char(Cell.chars[0]) : ' ');
    }
    Text.erase(Text.find_last_not_of(' ') + 1);
    Grid.Rows.push_back(Text);
  }
  VTermPos Cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(Term.get()), &Cursor);
  Grid.CursorRow = Cursor.row;
  Grid.CursorCol = Cursor.col;
  return Grid;
}

// The console's screen: 80 x 20 with wrapping on.
class ProgramsOnTheConsole : public testing::Test {
 protected:
  TScreen Screen;

  void SetUp() override {
    Screen.SetRows(ConsoleRows);
    Screen.SetCols(ConsoleCols);
    Screen.AutoWrap = true;
    Screen.ClearScreen();
  }

  void ExpectSameAsVterm(const std::string& Bytes) {
    Feed(Screen, Bytes);
    const TVtermGrid Expected = VtermReading(Bytes);
    EXPECT_EQ(Grid(Screen), Expected.Rows);
    EXPECT_EQ(Screen.CursorRow(), Expected.CursorRow);
    EXPECT_EQ(std::min(Screen.CursorCol(), ConsoleCols - 1), Expected.CursorCol);
  }
};

TEST_F(ProgramsOnTheConsole, BusyboxViFillsTheTwentyRows) {
  ExpectSameAsVterm(Fixture("busybox-vi.bin"));
  EXPECT_EQ(RowText(Screen, 0), ".av.videomode.entry01=1080i50Hz") << "the first word deleted";
  EXPECT_EQ(RowText(Screen, 18), "config.av.videomode.entry19=1080i50Hz");
  EXPECT_EQ(RowText(Screen, 19), ":") << "the status line is the last row";
}

TEST_F(ProgramsOnTheConsole, BusyboxTopKeepsItsHeaderOnTop) {
  ExpectSameAsVterm(Fixture("busybox-top.bin"));
  EXPECT_EQ(RowText(Screen, 0).substr(0, 5), "Mem: ");
  EXPECT_EQ(RowText(Screen, 3), "  PID  PPID USER     STAT   VSZ %VSZ %CPU COMMAND");
  EXPECT_EQ(Screen.LineAt(3).Attrs[0], 0x70) << "the column titles in reverse";
  EXPECT_NE(RowText(Screen, 19), "");
}

// --- full-screen programs at the terminal types receivers give -------------

using TVterm = std::unique_ptr<VTerm, decltype(&vterm_free)>;

// The console's screen as the program sets it up.
void ShapeLikeConsole(TScreen& Screen) {
  Screen.SetRows(ConsoleRows);
  Screen.SetCols(ConsoleCols);
  Screen.SetBackRows(20);
  Screen.BackColor = vtsGreen;
  Screen.AutoWrap = true;
  Screen.ClearScreen();
}

// libvterm as an xterm: 8-bit characters, an alternate screen.
TVterm ShapedVterm() {
  TVterm Term(vterm_new(ConsoleRows, ConsoleCols), vterm_free);
  vterm_set_utf8(Term.get(), 0);
  VTermScreen* Screen = vterm_obtain_screen(Term.get());
  vterm_screen_enable_altscreen(Screen, 1);
  vterm_screen_reset(Screen, 1);
  return Term;
}

VTermScreenCell CellOf(VTerm* Term, int Row, int Col) {
  VTermScreenCell Cell{};
  vterm_screen_get_cell(vterm_obtain_screen(Term), VTermPos{Row, Col}, &Cell);
  return Cell;
}

// The console keeps received characters untranslated, so the DEC line
// drawing set shows as the letters that select its characters; libvterm's
// box characters are read back as those letters (the mapping asked of
// libvterm itself).
const std::map<uint32_t, char>& LineDrawingLetters() {
  static const std::map<uint32_t, char> Letters = [] {
    std::map<uint32_t, char> Map;
    TVterm Term = ShapedVterm();
    const std::string Letters = "`abcdefghijklmnopqrstuvwxyz{|}~";
    const std::string Drawn = "\033(0" + Letters;
    vterm_input_write(Term.get(), Drawn.data(), Drawn.size());
    for (size_t Col = 0; Col < Letters.size(); ++Col) Map[CellOf(Term.get(), 0, int(Col)).chars[0]] = Letters[Col];
    return Map;
  }();
  return Letters;
}

int ColourIndex(const VTermColor& Colour, int Default) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&Colour) || VTERM_COLOR_IS_DEFAULT_BG(&Colour)) return Default;
  return VTERM_COLOR_IS_INDEXED(&Colour) ? Colour.indexed.idx : -1;
}

// One cell as shown: its character and its text and background colour
// indexes (0-15, bright ones from bold and blink).
struct TShownCell {
  uint32_t Ch;
  int Fore, Back;
  bool operator==(const TShownCell&) const = default;
};

TShownCell Shown(const VTermScreenCell& Cell) {
  const uint32_t Ch = Cell.chars[0] ? Cell.chars[0] : ' ';
  const auto Letter = LineDrawingLetters().find(Ch);
  int Fore = ColourIndex(Cell.fg, 7), Back = ColourIndex(Cell.bg, 0);
  if (Cell.attrs.reverse) std::swap(Fore, Back);
  if (Cell.attrs.bold) Fore |= 8;
  if (Cell.attrs.blink) Back |= 8;
  return {Letter != LineDrawingLetters().end() ? uint32_t(uint8_t(Letter->second)) : Ch, Fore, Back};
}

TShownCell Shown(const TLine& Line, int Col) {
  const uint8_t Attr = Line.Attrs[Col];
  return {Line.Chars[Col], Attr & 0x0F, Attr >> 4};
}

// Differences between the two screens; a blank's text colour is not seen.
std::vector<std::string> Differences(const TScreen& Screen, VTerm* Term) {
  std::vector<std::string> Found;
  for (int Row = 0; Row < ConsoleRows; ++Row)
    for (int Col = 0; Col < ConsoleCols; ++Col) {
      TShownCell Ours = Shown(Screen.LineAt(Row), Col), Theirs = Shown(CellOf(Term, Row, Col));
      if (Ours.Ch == ' ' && Theirs.Ch == ' ') Ours.Fore = Theirs.Fore;
      if (Ours == Theirs) continue;
      std::ostringstream Text;
      Text << "row " << Row << " column " << Col << ": ours " << Ours.Ch << " " << Ours.Fore << "/" << Ours.Back
           << ", libvterm " << Theirs.Ch << " " << Theirs.Fore << "/" << Theirs.Back;
      Found.push_back(Text.str());
    }
  VTermPos Cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(Term), &Cursor);
  if (Screen.CursorRow() != Cursor.row || std::min(Screen.CursorCol(), ConsoleCols - 1) != Cursor.col)
    Found.push_back("cursor at " + std::to_string(Screen.CursorRow()) + "," + std::to_string(Screen.CursorCol()) +
                    ", libvterm's at " + std::to_string(Cursor.row) + "," + std::to_string(Cursor.col));
  return Found;
}

std::vector<size_t> SettledPoints(const std::string& Name) {
  std::istringstream Lines(Fixture(Name + ".points"));
  std::vector<size_t> Points;
  for (size_t Point = 0; Lines >> Point;) Points.push_back(Point);
  return Points;
}

// Recorded through busybox telnetd at an 80 x 20 window by
// fixtures/capture_programs.py: the screens must agree, character and
// colour, wherever the program had finished drawing.
class ProgramsAtTerminalType : public testing::TestWithParam<const char*> {};

TEST_P(ProgramsAtTerminalType, ShowAsLibvtermShowsThem) {
  const std::string Name = GetParam();
  const std::string Bytes = Fixture(Name + ".bin");
  const std::vector<size_t> Points = SettledPoints(Name);
  ASSERT_GE(Points.size(), 3u);
  ASSERT_EQ(Points.back(), Bytes.size());
  TScreen Screen;
  ShapeLikeConsole(Screen);
  TVterm Term = ShapedVterm();
  size_t Fed = 0;
  for (size_t Point : Points) {
    const std::string Part = Bytes.substr(Fed, Point - Fed);
    Feed(Screen, Part);
    vterm_input_write(Term.get(), Part.data(), Part.size());
    Fed = Point;
    const std::vector<std::string> Found = Differences(Screen, Term.get());
    EXPECT_TRUE(Found.empty()) << Found.size() << " differences at byte " << Point << ", first: " << Found.front()
                               << "\n" << testing::PrintToString(Grid(Screen));
  }
}

INSTANTIATE_TEST_SUITE_P(Captured, ProgramsAtTerminalType,
                         testing::Values("xterm-htop", "linux-htop", "xterm-dialog", "linux-dialog", "xterm-whiptail",
                                         "linux-whiptail", "xterm-less", "linux-less", "xterm-vi", "linux-vi"),
                         [](const testing::TestParamInfo<const char*>& Info) {
                           std::string Name = Info.param;
                           std::replace(Name.begin(), Name.end(), '-', '_');
                           return Name;
                         });

}  // namespace
