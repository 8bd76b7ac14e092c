// Arbitrary received bytes must never crash the screen or break its grid: the
// first bytes choose the geometry and flags, the middle of the input resizes
// the screen, every line must stay a line of its own, and every answer the
// screen gives must name one of its cells.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "telnet/screen/Screen.h"

namespace {

void CheckGrid(const TScreen& Screen) {
  if (Screen.CursorRow() < 0 || Screen.CursorRow() >= Screen.Rows()) abort();
  if (Screen.CursorCol() < 0 || Screen.CursorCol() > TScreen::MaxCol) abort();
  if (Screen.ScrollTop() < 0 || Screen.ScrollTop() > Screen.ScrollBottom() || Screen.ScrollBottom() >= Screen.Rows())
    abort();
  if (Screen.BackEndRow() > 0 || Screen.BackEndRow() < -std::max(Screen.BackRows() - 1, 0)) abort();
  std::set<const TLine*> Lines;
  for (int Index = -Screen.BackRows(); Index < Screen.Rows(); ++Index) Lines.insert(&Screen.LineAt(Index));
  if (int(Lines.size()) != Screen.Rows() + Screen.BackRows()) abort();
}

// A cursor-position report names a cell of the screen.
void CheckReply(const TScreen& Screen, std::string_view Reply) {
  int Row = 0, Col = 0;
  char Final = 0;
  if (std::sscanf(std::string(Reply).c_str(), "\033[%d;%d%c", &Row, &Col, &Final) != 3 || Final != 'R') abort();
  if (Row < 1 || Row > Screen.Rows() || Col < 1 || Col > Screen.Cols()) abort();
}

void Feed(TScreen& Screen, const uint8_t* Data, size_t Size, bool Wide) {
  if (Wide) {
    for (size_t I = 0; I + 1 < Size; I += 2) Screen.WriteChar(char16_t(Data[I] | Data[I + 1] << 8));
  } else {
    for (size_t I = 0; I < Size; ++I) Screen.WriteChar(Data[I]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 6) return 0;
  TScreen Screen;
  Screen.SetRows(1 + Data[0] % 51);
  Screen.SetBackRows(Data[1] % 32);
  Screen.SetCols(1 + Data[2] % 161);
  const uint8_t Flags = Data[3];
  Screen.AutoWrap = Flags & 1;
  Screen.AutoLF = Flags & 2;
  Screen.AutoCR = Flags & 4;
  Screen.TranslateReceived = Flags & 8;
  Screen.TranslateSetting = Flags & 16;
  Screen.Options = (Flags & 32) ? TScreenOptions{vtoBackColor, vtoCopyBackOnClear} : TScreenOptions{vtoBackColor};
  Screen.BackColor = TBackColors(Data[4] & 7);
  Screen.OnReply = [](TScreen& Sender, std::string_view Reply) { CheckReply(Sender, Reply); };
  const bool Wide = Flags & 128;
  const uint8_t Resize = Data[5];
  Data += 6;
  Size -= 6;

  const size_t Half = Size / 2;
  Feed(Screen, Data, Half, Wide);
  CheckGrid(Screen);
  if (Flags & 64) {
    Screen.SetRows(1 + Resize % 51);
    Screen.SetBackRows(Resize / 8);
    CheckGrid(Screen);
  }
  Feed(Screen, Data + Half, Size - Half, Wide);
  CheckGrid(Screen);
  return 0;
}
