#include <algorithm>
#include <string>

#include "telnet/screen/Screen.h"

namespace {

bool IsOneOf(char16_t Ch, std::u16string_view Set) { return Set.find(Ch) != Set.npos; }

bool IsDigit(char16_t Ch) { return Ch >= '0' && Ch <= '9'; }

// Digit strings may be up to 78 long; saturating keeps the arithmetic defined
// while every cursor and count use clamps far below this.
constexpr int ParamLimit = 99999999;

int AddDigit(int Value, char16_t Digit) { return std::min(Value * 10 + (Digit - '0'), ParamLimit); }

// Skips blanks, then reads decimal digits; no digits read as 0.
int ReadNumber(std::u16string_view Text, size_t& Pos) {
  while (Pos < Text.size() && Text[Pos] == ' ') ++Pos;
  int Value = 0;
  for (; Pos < Text.size() && IsDigit(Text[Pos]); ++Pos) Value = AddDigit(Value, Text[Pos]);
  return Value;
}

}  // namespace

void TScreen::CollectEscape(char16_t Ch) {
  if (Ch == Cancel || Ch == Substitute) return CancelEscape(Ch);
  if (inOsc_) return SkipOsc(Ch);
  const bool Empty = escapeLength_ == 0;
  if (Empty && Ch == ']') {
    inOsc_ = true;
    return;
  }
  if (Empty && IsOneOf(Ch, u"78<=>DEHM")) return FinishEscape(Ch);
  if (escapeLength_ == 1 && IsOneOf(escape_[0], u"()*+")) return FinishEscape(Ch);
  const bool Collects = Ch == ' ' || IsDigit(Ch) || Ch == ';' || Ch == '?' || (Empty && IsOneOf(Ch, u"()*+["));
  if (!Collects) return FinishEscape(Ch);
  escape_[escapeLength_++] = Ch;
  if (escapeLength_ == EscapeLimit) {
    Beep();
    escapeLength_ = 0;
    escapeFlag_ = false;
  }
}

// Operating-system commands (shell prompts set the window title with them at
// every command) are skipped, however long, up to BEL or ESC \. The ESC ends
// the string and starts a sequence of its own, whose '\' is then ignored.
void TScreen::SkipOsc(char16_t Ch) {
  if (Ch == 7) {
    inOsc_ = false;
    escapeFlag_ = false;
  } else if (Ch == 27) {
    inOsc_ = false;
    escapeLength_ = 0;
  }
}

// CAN and SUB abandon any sequence; SUB then takes a cell as it does outside
// one, so the damaged spot stays visible.
void TScreen::CancelEscape(char16_t Ch) {
  inOsc_ = false;
  escapeLength_ = 0;
  escapeFlag_ = false;
  if (Ch == Substitute) PutChar(Ch);
}

void TScreen::FinishEscape(char16_t Final) {
  // The escape state is over before any action runs, so an action (or a
  // callback it makes) may start a fresh sequence.
  const std::u16string_view Buffer(escape_.data(), size_t(escapeLength_));
  escapeLength_ = 0;
  escapeFlag_ = false;
  if (Buffer.empty())
    FinishPlainEscape(Final);
  else if (IsOneOf(Buffer[0], u"()*+"))
    FinishDesignation(Buffer[0], Final);
  else if (Buffer[0] == '[')
    FinishControl(Buffer.substr(1), Final);
}

void TScreen::FinishPlainEscape(char16_t Final) {
  switch (Final) {
    case '7': SaveCursor(); break;
    case '8': RestoreCursor(); break;
    case 'M': ReverseLineFeed(); break;
    case 'c': Reset(); break;
    case '<': case '=': case '>': case 'H': case 'D': case 'E': case '\\': break;
    default: PutChar(Final);
  }
}

// What programs send when they leave, or start, in an unknown state: a clear
// screen with every mode, table and attribute back at its default. The
// back-scroll and the settings the owner made (wrapping, translation) stay.
void TScreen::Reset() {
  Attribute = 7;
  Reverse = false;
  ForceHighBit = false;
  SelectTables(DefaultTable());
  TranslateReceived = TranslateSetting;
  G0 = G1 = G2 = G3 = 0;
  scrollTop_ = 0;
  scrollBottom_ = rows_ - 1;
  savedRow_ = savedCol_ = -1;
  mainRow_ = mainCol_ = -1;
  UseAlternateScreen(false);
  if (CursorHidden) {
    CursorHidden = false;
    if (OnCursorVisibility) OnCursorVisibility(*this);
  }
  ClearScreen();
}

void TScreen::FinishDesignation(char16_t Set, char16_t Final) {
  switch (Set) {
    case '(':
      if (Final != '0' && Final != 'B') return;
      G0 = Final;
      SelectTables(Final == '0' ? GraphicsTable() : DefaultTable());
      TranslateReceived = TranslateSetting;
      break;
    case ')': G1 = Final; break;
    case '*': G2 = Final; break;
    case '+': G3 = Final; break;
  }
}

TScreen::TParams TScreen::ReadParams(std::u16string_view Seq) {
  TParams Params;
  size_t Pos = 0;
  Params.First = ReadNumber(Seq, Pos);
  while (Pos < Seq.size() && Seq[Pos] == ' ') ++Pos;
  if (Pos < Seq.size() && Seq[Pos] == ';') {
    ++Pos;
    Params.Second = ReadNumber(Seq, Pos);
    Params.HasSecond = true;
  }
  return Params;
}

void TScreen::FinishControl(std::u16string_view Seq, char16_t Final) {
  const TParams Params = ReadParams(Seq);
  const int N = Params.First;
  const int AtLeastOne = std::max(N, 1);
  switch (Final) {
    case '@': InsertChars(AtLeastOne); break;
    case 'A': row_ = std::max(row_ - AtLeastOne, 0); break;
    case 'B': row_ = std::min(row_ + AtLeastOne, rows_ - 1); break;
    case 'C': CursorForward(AtLeastOne); break;
    case 'D': col_ = std::max(col_ - AtLeastOne, 0); break;
    case 'H':
    case 'f': MoveCursor((Params.HasSecond ? Params.Second : 1) - 1, N - 1); break;
    case 'I': Special(Params); break;
    case 'G': MoveCursor(N - 1, row_); break;
    case 'J': EraseInDisplay(N); break;
    case 'K': EraseInLine(N); break;
    case 'L': InsertLines(AtLeastOne); break;
    case 'M': DeleteLines(AtLeastOne); break;
    case 'P': DeleteChars(AtLeastOne); break;
    case 'S': ScrollUp(); break;
    // A cursor waiting past the last column erases from the last column.
    case 'X': EraseCells(std::min(col_, cols_ - 1), col_ + AtLeastOne - 1); break;
    case 'b': Repeat(AtLeastOne); break;
    case 'd': row_ = std::clamp(N - 1, 0, rows_ - 1); break;
    case 'h': SetMode(Seq, true); break;
    case 'l': SetMode(Seq, false); break;
    case 'm': SelectGraphicRendition(Seq); break;
    case 'n':
      if (Seq == u"6") ReportCursorPosition();
      break;
    case 'r': SetScrollRegion(Params); break;
    case 's': SaveCursor(); break;
    case 'u': RestoreCursor(); break;
    default: break;
  }
}

void TScreen::CursorForward(int N) {
  col_ += N;
  if (col_ < cols_) return;
  if (AutoWrap) {
    // A jump of more than a whole row still lands on the next row.
    col_ = std::min(col_ - cols_, cols_ - 1);
    row_ = std::min(row_ + 1, rows_ - 1);
  } else {
    col_ = cols_ - 1;
  }
}

void TScreen::InsertChars(int N) {
  if (cols_ - col_ - N <= 0) return EraseToEndOfLine();
  TLine& Current = Line(row_);
  std::copy_backward(Current.Chars.begin() + col_, Current.Chars.begin() + cols_ - N, Current.Chars.begin() + cols_);
  std::copy_backward(Current.Attrs.begin() + col_, Current.Attrs.begin() + cols_ - N, Current.Attrs.begin() + cols_);
  std::fill_n(Current.Chars.begin() + col_, N, TLine::Blank);
  std::fill_n(Current.Attrs.begin() + col_, N, Attribute);
  MarkDirty(row_, col_);
  MarkDirty(row_, cols_ - 1);
}

void TScreen::DeleteChars(int N) {
  N = std::min(N, cols_ - col_);
  if (N <= 0) return;
  TLine& Current = Line(row_);
  std::copy(Current.Chars.begin() + col_ + N, Current.Chars.begin() + cols_, Current.Chars.begin() + col_);
  std::copy(Current.Attrs.begin() + col_ + N, Current.Attrs.begin() + cols_, Current.Attrs.begin() + col_);
  std::fill_n(Current.Chars.begin() + cols_ - N, N, TLine::Blank);
  std::fill_n(Current.Attrs.begin() + cols_ - N, N, uint8_t(7));
  MarkDirty(row_, col_);
  MarkDirty(row_, cols_ - 1);
}

void TScreen::EraseInDisplay(int N) {
  switch (N) {
    // Erased cells take the current attribute, which stays: menus paint
    // their coloured backdrop this way.
    case 0:
      EraseToEndOfScreen();
      break;
    case 1:
      ClearLines(0, row_, Attribute);
      MarkDirtyRows(0, row_);
      break;
    case 2:
      if (Options.Contains(vtoCopyBackOnClear)) CopyScreenToBack();
      ClearScreen();
      break;
  }
}

// Full-screen programs ask where the cursor is to learn the screen size.
// A cursor waiting past the last column reports the last column.
void TScreen::ReportCursorPosition() {
  if (!OnReply) return;
  const std::string Reply =
      "\033[" + std::to_string(row_ + 1) + ";" + std::to_string(std::min(col_, cols_ - 1) + 1) + "R";
  OnReply(*this, Reply);
}

void TScreen::InsertLines(int N) {
  col_ = 0;
  if (row_ + N > scrollBottom_) {
    ClearLines(row_, scrollBottom_, Attribute);
  } else {
    std::rotate(At(row_), At(scrollBottom_ + 1 - N), At(scrollBottom_ + 1));
    ClearLines(row_, row_ + N - 1, Attribute);
  }
  allInvalid_ = true;
}

void TScreen::DeleteLines(int N) {
  allInvalid_ = true;
  col_ = 0;
  if (row_ + N > scrollBottom_) {
    ClearLines(row_, scrollBottom_, Attribute);
  } else {
    ClearLines(row_, row_ + N - 1, 7);
    std::rotate(At(row_), At(row_ + N), At(scrollBottom_ + 1));
  }
}

// Only private modes ('?' right after '[') are known, and only the first one.
void TScreen::SetMode(std::u16string_view Seq, bool On) {
  if (Seq.empty() || Seq[0] != '?') return;
  switch (ReadParams(Seq.substr(1)).First) {
    case 7: AutoWrap = On; break;
    case 25:
      CursorHidden = !On;
      if (OnCursorVisibility) OnCursorVisibility(*this);
      break;
    case 47:
    case 1047: UseAlternateScreen(On); break;
    case 1048: On ? SaveCursor() : RestoreCursor(); break;
    case 1049:
      if (On) {
        mainRow_ = row_;
        mainCol_ = col_;
        UseAlternateScreen(true);
      } else {
        UseAlternateScreen(false);
        MoveCursor(std::max(mainCol_, 0), std::max(mainRow_, 0));
      }
      break;
  }
}

void TScreen::SetScrollRegion(const TParams& Params) {
  const int Top = Params.First - 1;
  const int Bottom = (Params.HasSecond ? Params.Second : 1) - 1;
  if (Params.First != 0 && 0 <= Top && Top < Bottom && Bottom <= rows_ - 1) {
    scrollTop_ = Top;
    scrollBottom_ = Bottom;
  } else {
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
  }
}

// Any character other than a digit separates numbers, so a stray '?' cannot
// stall the interpreter.
void TScreen::SelectGraphicRendition(std::u16string_view Seq) {
  if (Seq.empty()) {
    Attribute = 7;
    Reverse = false;
    return;
  }
  for (size_t Pos = 0; Pos < Seq.size();) {
    if (!IsDigit(Seq[Pos])) {
      ++Pos;
      continue;
    }
    ApplyRendition(ReadNumber(Seq, Pos));
  }
  if (Reverse) Attribute = uint8_t((Attribute & 0x88) | ((Attribute & 0x07) << 4) | ((Attribute >> 4) & 0x07));
}

void TScreen::ApplyRendition(int P) {
  if (P >= 30 && P <= 37) {
    Attribute = uint8_t((Attribute & 0xF8) | (P - 30));
  } else if (P >= 40 && P <= 47) {
    Attribute = uint8_t((Attribute & 0x8F) | ((P - 40) << 4));
  } else {
    switch (P) {
      case 0:
      case 27:
        Attribute = 7;
        Reverse = false;
        break;
      case 1: Attribute |= 0x08; break;
      case 5: Attribute |= 0x80; break;
      case 7: Reverse = true; break;
      case 8: Attribute = 0; break;
      case 10: ForceHighBit = false; break;
      case 12: ForceHighBit = true; break;
      case 22: Attribute &= uint8_t(~0x08); break;
      case 39: Attribute = uint8_t((Attribute & 0xF8) | 7); break;
      case 49: Attribute &= uint8_t(0x8F); break;
    }
  }
}

void TScreen::Special(const TParams& Params) {
  switch (Params.First) {
    case 0: TranslateReceived = true; break;
    case 1: rawCount_ = Params.HasSecond ? Params.Second : 1; break;
    case 4: TranslateReceived = false; break;
  }
}
