#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "telnet/screen/Screen.h"

// Feeds bytes as the telnet connection does: one character per byte.
inline void Feed(TScreen& Screen, std::string_view Bytes) {
  for (unsigned char Byte : Bytes) Screen.WriteChar(Byte);
}

// The first Cols() characters of a row, trailing blanks dropped.
inline std::string RowText(const TScreen& Screen, int Row) {
  const TLine& Line = Screen.LineAt(Row);
  std::string Text(Line.Chars.begin(), Line.Chars.begin() + Screen.Cols());
  Text.erase(Text.find_last_not_of(' ') + 1);
  return Text;
}

// Rows From..To as text, so a grid reads as a list of lines in a table.
inline std::vector<std::string> Rows(const TScreen& Screen, int From, int To) {
  std::vector<std::string> Text;
  for (int Row = From; Row <= To; ++Row) Text.push_back(RowText(Screen, Row));
  return Text;
}

inline std::vector<std::string> Grid(const TScreen& Screen) { return Rows(Screen, 0, Screen.Rows() - 1); }

// A small screen keeps expected grids short.
inline void MakeSmall(TScreen& Screen, int RowCount = 4, int ColCount = 10) {
  Screen.SetRows(RowCount);
  Screen.SetCols(ColCount);
  Screen.ClearScreen();
  Screen.ResetDirty();
}

// A stream fed to an empty 4 x 10 screen and what it must leave: the grid and
// the cursor, with no beep and no sequence left open.
struct TStreamCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Grid;
  int Row, Col;
};

inline void ExpectStream(const TStreamCase& Case) {
  SCOPED_TRACE(Case.Name);
  TScreen Screen;
  int Beeps = 0;
  Screen.OnBeep = [&](TScreen&) { ++Beeps; };
  MakeSmall(Screen, 4, 10);
  Feed(Screen, Case.Input);
  EXPECT_EQ(Grid(Screen), Case.Grid);
  EXPECT_EQ(Screen.CursorRow(), Case.Row);
  EXPECT_EQ(Screen.CursorCol(), Case.Col);
  EXPECT_EQ(Beeps, 0);
  EXPECT_FALSE(Screen.EscapeFlag());
}
