// What busybox vi and busybox top wrote to an 80 x 20 terminal (recorded by
// fixtures/capture.py) must come out on our screen as libvterm shows it.
#include <gtest/gtest.h>
#include <vterm.h>

#include <fstream>
#include <iterator>
#include <memory>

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

}  // namespace
