#include "telnet/screen/Screen.h"

#include <algorithm>

TScreen::TScreen() : InputTable(&DefaultTable()), OutputTable(&DefaultTable()) {
  ResizeStore(rows_ + backRows_);
}

TScreen::~TScreen() {
  for (TLine* Line : lines_) delete Line;
  for (TLine* Line : otherScreen_) delete Line;
}

void TScreen::WriteSpecial(char16_t Ch) {
  if (rawCount_ > 0) {
    // Pairs of raw bytes arrive with a dropped first byte and a written second.
    if (rawCount_ % 2 == 1) PutChar(Ch);
    --rawCount_;
    return;
  }
  if (TranslateReceived) Ch = (*InputTable)[Ch & 0xFF];
  if (escapeFlag_)
    CollectEscape(Ch);
  else if (Ch < 28)
    ControlChar(Ch);
  else
    PutChar(Ch);
}

void TScreen::ControlChar(char16_t Ch) {
  switch (Ch) {
    case 0: break;
    case 7: Beep(); break;
    case 8:
      if (col_ > 0) --col_;
      break;
    case 9: col_ = std::min((col_ / 8 + 1) * 8, MaxCol); break;
    case 10:
      LineFeed();
      if (AutoCR) col_ = 0;
      break;
    case 13:
      col_ = 0;
      if (AutoLF) LineFeed();
      break;
    case 14: SelectTables(GraphicsTable()); break;
    case 15: SelectTables(DefaultTable()); break;
    case 27:
      escapeLength_ = 0;
      escapeFlag_ = true;
      break;
    default: PutChar(Ch);
  }
}

void TScreen::WrapToNextRow() {
  col_ = 0;
  if (row_ + 1 < rows_)
    ++row_;
  else
    ScrollUp();
}

void TScreen::Beep() {
  if (OnBeep) OnBeep(*this);
}

void TScreen::SelectTables(const TTranslationTable& Table) {
  InputTable = &Table;
  OutputTable = &Table;
}

void TScreen::MarkDirtyRows(int FromRow, int ToRow) {
  MarkDirty(FromRow, 0);
  MarkDirty(ToRow, cols_ - 1);
}

void TScreen::ResetDirty() {
  dirty_ = TDirtyRect();
  allInvalid_ = false;
}

// --- line store -------------------------------------------------------------

int TScreen::Slot(int Index) const {
  return std::clamp(Index + backRows_, 0, int(lines_.size()) - 1);
}

namespace {

// New lines join, and surplus lines leave, at the oldest end (the front).
void ResizeAtFront(std::vector<TLine*>& Lines, int Count) {
  const int Current = int(Lines.size());
  if (Count > Current) {
    std::vector<TLine*> Fresh(Count - Current);
    for (TLine*& Line : Fresh) Line = new TLine;
    Lines.insert(Lines.begin(), Fresh.begin(), Fresh.end());
  } else {
    for (int I = 0; I < Current - Count; ++I) delete Lines[I];
    Lines.erase(Lines.begin(), Lines.begin() + (Current - Count));
  }
}

}  // namespace

void TScreen::ResizeStore(int Count) { ResizeAtFront(lines_, Count); }

void TScreen::SetRows(int Value) {
  Value = std::max(Value, 1);
  if (Value == rows_) return;
  ResizeStore(Value + backRows_);
  if (!otherScreen_.empty()) ResizeAtFront(otherScreen_, Value);
  rows_ = Value;
  scrollBottom_ = Value - 1;
  // A shrunken screen must not leave the cursor or the region top outside it.
  row_ = std::min(row_, scrollBottom_);
  if (scrollTop_ > scrollBottom_) scrollTop_ = 0;
}

// The screen not shown keeps its lines; the alternate one is blank whenever
// it is entered and takes nothing into the back-scroll.
void TScreen::UseAlternateScreen(bool On) {
  if (On == alternate_) return;
  if (otherScreen_.empty()) ResizeAtFront(otherScreen_, rows_);
  std::swap_ranges(At(0), At(rows_), otherScreen_.begin());
  alternate_ = On;
  if (On) ClearLines(0, rows_ - 1, Attribute);
  allInvalid_ = true;
}

void TScreen::SetCols(int Value) { cols_ = std::clamp(Value, 1, TLine::CellCount); }

void TScreen::SetBackRows(int Value) {
  Value = std::max(Value, 0);
  if (Value == backRows_) return;
  ResizeStore(rows_ + Value);
  backRows_ = Value;
  backEndRow_ = std::max(backEndRow_, -std::max(Value - 1, 0));
}

void TScreen::ClearLines(int FromRow, int ToRow, uint8_t Attr) {
  for (int Row = FromRow; Row <= ToRow; ++Row) Line(Row).Clear(Attr);
}

void TScreen::PaintBackColor(TLine& Target) const {
  const uint8_t Background = uint8_t((BackColor & 7) << 4);
  for (int Col = 0; Col < cols_; ++Col) Target.Attrs[Col] = uint8_t((Target.Attrs[Col] & 0x8F) | Background);
}

// --- cursor and scrolling ---------------------------------------------------

void TScreen::ClearScreen() {
  ClearLines(0, rows_ - 1, Attribute);
  row_ = col_ = 0;
  allInvalid_ = true;
}

void TScreen::MoveCursor(int Col, int Row) {
  col_ = std::clamp(Col, 0, cols_ - 1);
  row_ = std::clamp(Row, 0, rows_ - 1);
}

void TScreen::SaveCursor() {
  savedRow_ = row_;
  savedCol_ = col_;
}

void TScreen::RestoreCursor() {
  if (savedRow_ >= 0)
    MoveCursor(savedCol_, savedRow_);
  else
    MoveCursor(0, 0);
  savedRow_ = savedCol_ = -1;
}

// Once the count has filled every line a run can reach (the screen twice
// over, to scroll the old content out, and the back-scroll), each further
// row's worth of characters leaves the same lines behind: the count can be
// cut to that without changing what is shown.
void TScreen::Repeat(int N) {
  if (lastPut_ < 0) return;
  const int Saturated = (2 * rows_ + backRows_ + 2) * cols_ + TLine::CellCount;
  if (N > Saturated) N = Saturated + (N - Saturated) % cols_;
  const char16_t Ch = char16_t(lastPut_);
  for (int I = 0; I < N; ++I) PutChar(Ch);
}

void TScreen::LineFeed() {
  if (++row_ > scrollBottom_) {
    row_ = scrollBottom_;
    ScrollUp();
  }
}

void TScreen::ReverseLineFeed() {
  if (--row_ < scrollTop_) {
    row_ = scrollTop_;
    ScrollDown();
  }
}

// The region's top line enters the back-scroll (even when the region does not
// start at row 0); the oldest back line, or the region top without a
// back-scroll, is reused as the new blank bottom line. A back-scroll of one
// line holds no lines at all, so it scrolls like none.
void TScreen::ScrollUp() {
  if (backRows_ > 1 && !alternate_) {
    if (backEndRow_ > -(backRows_ - 1)) --backEndRow_;
    std::rotate(At(backEndRow_), At(backEndRow_ + 1), At(0));
    std::swap(*At(-1), *At(scrollTop_));
    if (Options.Contains(vtoBackColor)) PaintBackColor(**At(-1));
  }
  std::rotate(At(scrollTop_), At(scrollTop_ + 1), At(scrollBottom_ + 1));
  Line(scrollBottom_).Clear(7);
  allInvalid_ = true;
}

void TScreen::ScrollDown() {
  std::rotate(At(scrollTop_), At(scrollBottom_), At(scrollBottom_ + 1));
  Line(scrollTop_).Clear(7);
  allInvalid_ = true;
}

// --- erasing ----------------------------------------------------------------

// Blanks cells FromCol..ToCol of the cursor row (never past the last column)
// with the current attribute.
void TScreen::EraseCells(int FromCol, int ToCol) {
  ToCol = std::min(ToCol, cols_ - 1);
  if (FromCol > ToCol) return;
  TLine& Current = Line(row_);
  std::fill(Current.Chars.begin() + FromCol, Current.Chars.begin() + ToCol + 1, TLine::Blank);
  std::fill(Current.Attrs.begin() + FromCol, Current.Attrs.begin() + ToCol + 1, Attribute);
  MarkDirty(row_, FromCol);
  MarkDirty(row_, ToCol);
}

void TScreen::EraseToEndOfLine() { EraseCells(col_, cols_ - 1); }

// Progress lines redraw themselves with "erase line, carriage return", so the
// start of the line and the whole line must go too, not only its end.
void TScreen::EraseInLine(int N) {
  switch (N) {
    case 1: EraseCells(0, col_); break;
    case 2: EraseCells(0, cols_ - 1); break;
    default: EraseToEndOfLine();
  }
}

void TScreen::EraseToEndOfScreen() {
  EraseToEndOfLine();
  ClearLines(row_ + 1, rows_ - 1, Attribute);
  if (row_ == 0)
    allInvalid_ = true;
  else
    MarkDirtyRows(row_, rows_ - 1);
}

// Keeps what was on the screen readable in the back-scroll after a clear.
void TScreen::CopyScreenToBack() {
  if (rows_ > backRows_ || alternate_) return;
  backEndRow_ = std::max(backEndRow_ - rows_, -(backRows_ - 1));
  std::rotate(At(-backRows_), At(-backRows_ + rows_), At(0));
  for (int Row = 0; Row < rows_; ++Row) {
    const TLine& Source = Line(Row);
    TLine& Copy = Line(Row - rows_);
    std::copy_n(Source.Chars.begin(), cols_, Copy.Chars.begin());
    std::copy_n(Source.Attrs.begin(), cols_, Copy.Attrs.begin());
    if (Options.Contains(vtoBackColor)) PaintBackColor(Copy);
  }
}
