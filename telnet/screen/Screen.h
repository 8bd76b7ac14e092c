#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

// One terminal row. Every row has the full 161 cells whatever the screen's
// column count, so cells past the last column are real storage the cursor may
// write into ("hidden" cells).
struct TLine {
  static constexpr int CellCount = 161;
  static constexpr uint8_t Blank = 32;

  std::array<uint8_t, CellCount> Chars;
  std::array<uint8_t, CellCount> Attrs;

  TLine() { Clear(7); }
  void Clear(uint8_t Attr) {
    Chars.fill(Blank);
    Attrs.fill(Attr);
  }
};

// Background colour indexes given to lines that enter the back-scroll.
enum TBackColors : uint8_t { vtsBlack, vtsRed, vtsGreen, vtsYellow, vtsBlue, vtsMagenta, vtsCyan, vtsWhite };

enum TScreenOption : uint8_t { vtoBackColor, vtoCopyBackOnClear };

// A small set of TScreenOption values.
class TScreenOptions {
 public:
  constexpr TScreenOptions(std::initializer_list<TScreenOption> Options = {}) {
    for (TScreenOption Option : Options) bits_ |= Bit(Option);
  }
  constexpr bool Contains(TScreenOption Option) const { return (bits_ & Bit(Option)) != 0; }
  constexpr bool operator==(const TScreenOptions&) const = default;

 private:
  static constexpr uint8_t Bit(TScreenOption Option) { return uint8_t(1u << Option); }
  uint8_t bits_ = 0;
};

using TTranslationTable = std::array<uint8_t, 256>;

// Rows and columns changed since the view last repainted; empty when
// Top > Bottom.
struct TDirtyRect {
  int Top = 9999, Left = 9999, Bottom = -1, Right = -1;
  bool Empty() const { return Top > Bottom; }
  bool operator==(const TDirtyRect&) const = default;
};

// The terminal's character grid and its byte interpreter: received characters
// go in through WriteChar, the grid, cursor and change record come out. It
// draws nothing; the one thing it answers, a cursor-position request, leaves
// through OnReply.
//
// Row indexes run from -BackRows()+1 (oldest back-scroll line) through -1
// (newest) to 0..Rows()-1 (the visible screen).
class TScreen {
 public:
  static constexpr int MaxCol = TLine::CellCount - 1;

  TScreen();
  ~TScreen();
  TScreen(const TScreen&) = delete;
  TScreen& operator=(const TScreen&) = delete;

  static const TTranslationTable& DefaultTable();
  static const TTranslationTable& GraphicsTable();

  // Interprets one received character; the only input path.
  void WriteChar(char16_t Ch) {
    if (rawCount_ > 0 || TranslateReceived || escapeFlag_ || Ch < 28)
      WriteSpecial(Ch);
    else
      PutChar(Ch);
  }

  void ClearScreen();
  void MoveCursor(int Col, int Row);
  // An index at or beyond Rows() gives the bottom screen row.
  const TLine& LineAt(int Index) const { return *lines_[Slot(Index)]; }

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  int BackRows() const { return backRows_; }
  void SetRows(int Value);
  void SetCols(int Value);
  void SetBackRows(int Value);

  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  int SavedRow() const { return savedRow_; }
  int SavedCol() const { return savedCol_; }
  int ScrollTop() const { return scrollTop_; }
  int ScrollBottom() const { return scrollBottom_; }
  // 0, or minus the number of back-scroll lines in use; 0 while the
  // alternate screen is shown, which has no back-scroll.
  int BackEndRow() const { return alternate_ ? 0 : backEndRow_; }
  bool AlternateScreen() const { return alternate_; }
  int RawCount() const { return rawCount_; }
  bool EscapeFlag() const { return escapeFlag_; }
  std::u16string_view EscapeBuffer() const { return {escape_.data(), size_t(escapeLength_)}; }

  // The view repaints what these describe, then calls ResetDirty.
  bool AllInvalid() const { return allInvalid_; }
  const TDirtyRect& Dirty() const { return dirty_; }
  void ResetDirty();

  uint8_t Attribute = 7;
  bool ForceHighBit = false;
  bool Reverse = false;
  bool AutoWrap = false;
  bool AutoLF = false;
  bool AutoCR = false;
  bool CursorHidden = false;
  bool Focused = false;
  bool TranslateReceived = false;
  // What a character-set selection restores into TranslateReceived.
  bool TranslateSetting = false;
  // Switched together: the input table translates received characters, the
  // output table typed ones.
  const TTranslationTable* InputTable;
  const TTranslationTable* OutputTable;
  char16_t G0 = 0, G1 = 0, G2 = 0, G3 = 0;
  TBackColors BackColor = vtsWhite;
  TScreenOptions Options = {vtoBackColor};

  std::function<void(TScreen& Sender)> OnBeep;
  // Called after CursorHidden changed through CSI ?25h / ?25l.
  std::function<void(TScreen& Sender)> OnCursorVisibility;
  // Bytes the host asked for (the cursor-position report), to be sent back.
  std::function<void(TScreen& Sender, std::string_view Reply)> OnReply;

 private:
  static constexpr int EscapeLimit = 80;
  static constexpr char16_t Cancel = 24, Substitute = 26;

  struct TParams {
    int First = 0;
    int Second = 0;
    bool HasSecond = false;
  };

  void WriteSpecial(char16_t Ch);
  void PutChar(char16_t Ch) {
    if (col_ >= cols_ && AutoWrap) WrapToNextRow();
    TLine& Line = *lines_[backRows_ + row_];
    Line.Chars[col_] = ForceHighBit ? uint8_t(Ch | 0x80) : uint8_t(Ch);
    Line.Attrs[col_] = Attribute;
    MarkDirty(row_, col_);
    if (col_ < MaxCol) ++col_;
    lastPut_ = Ch;
  }
  void MarkDirty(int Row, int Col) {
    if (allInvalid_) return;
    if (Row < dirty_.Top) dirty_.Top = Row;
    if (Row > dirty_.Bottom) dirty_.Bottom = Row;
    if (Col < dirty_.Left) dirty_.Left = Col;
    if (Col > dirty_.Right) dirty_.Right = Col;
  }
  void MarkDirtyRows(int FromRow, int ToRow);
  void ControlChar(char16_t Ch);
  void WrapToNextRow();
  void Beep();
  void SelectTables(const TTranslationTable& Table);

  int Slot(int Index) const;
  TLine& Line(int Index) { return *lines_[Slot(Index)]; }
  // Unclamped position in the store, for moving ranges of lines.
  std::vector<TLine*>::iterator At(int Index) { return lines_.begin() + (backRows_ + Index); }
  void ResizeStore(int Count);
  void UseAlternateScreen(bool On);
  void ClearLines(int FromRow, int ToRow, uint8_t Attr);
  void PaintBackColor(TLine& Line) const;

  void LineFeed();
  void ReverseLineFeed();
  void ScrollUp();
  void ScrollDown();
  void EraseToEndOfLine();
  void EraseCells(int FromCol, int ToCol);
  void EraseInLine(int N);
  void EraseToEndOfScreen();
  void CopyScreenToBack();
  void SaveCursor();
  void RestoreCursor();
  void Repeat(int N);

  void CollectEscape(char16_t Ch);
  void SkipOsc(char16_t Ch);
  void CancelEscape(char16_t Ch);
  void Reset();
  void FinishEscape(char16_t Final);
  void FinishPlainEscape(char16_t Final);
  void FinishDesignation(char16_t Set, char16_t Final);
  void FinishControl(std::u16string_view Seq, char16_t Final);
  static TParams ReadParams(std::u16string_view Seq);
  void CursorForward(int N);
  void InsertChars(int N);
  void DeleteChars(int N);
  void EraseInDisplay(int N);
  void ReportCursorPosition();
  void InsertLines(int N);
  void DeleteLines(int N);
  void SetMode(std::u16string_view Seq, bool On);
  void SetScrollRegion(const TParams& Params);
  void SelectGraphicRendition(std::u16string_view Seq);
  void ApplyRendition(int P);
  void Special(const TParams& Params);

  // lines_[BackRows + index] holds row index `index`; slot 0 is never shown
  // while BackRows > 0.
  std::vector<TLine*> lines_;
  // Rows() lines: the alternate screen's while the main screen is shown, the
  // main screen's while the alternate one is; empty until first used.
  std::vector<TLine*> otherScreen_;
  bool alternate_ = false;
  int rows_ = 25;
  int cols_ = 80;
  int backRows_ = 0;
  int backEndRow_ = 0;
  int row_ = 0, col_ = 0;
  int savedRow_ = -1, savedCol_ = -1;
  // The cursor saved by ?1049h, -1 when none: its own slot, kept after use,
  // so ESC 7 / ESC 8 inside the program cannot lose it, and a program that
  // leaves twice (curses programs that start up twice do) lands where it
  // started both times. Without a save, leaving homes the cursor.
  int mainRow_ = -1, mainCol_ = -1;
  int scrollTop_ = 0, scrollBottom_ = 24;
  int rawCount_ = 0;
  bool escapeFlag_ = false;
  // An operating-system command is being skipped; the escape flag stays set
  // meanwhile.
  bool inOsc_ = false;
  // The last character put, for REP; -1 before the first.
  int lastPut_ = -1;
  int escapeLength_ = 0;
  std::array<char16_t, EscapeLimit> escape_{};
  bool allInvalid_ = false;
  TDirtyRect dirty_;
};
