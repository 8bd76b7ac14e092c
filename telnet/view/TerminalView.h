/*
 * Declares a widget that holds a TScreen, paints it as a grid of cells beside a scroll bar, and
 * turns key-downs into terminal input through ProcessKeyDown, KeyPress and ProcessKeyBuffer. Text
 * reaches the screen through the Write methods. The margin and margin-colour setters store their
 * value through StoreAndRepaint, and every repaint the view asks for passes through the
 * overridable RequestRepaint. Terminal modes such as AutoLF, AutoCR, Rows, Cols and BackRows live
 * in the screen itself, and the view's getters read them from there. Logging is on exactly while a
 * log file handle is held.
 */
#pragma once
#include "telnet/screen/Screen.h"
#include "telnet/view/KeyMap.h"
#include "telnet/view/TerminalPainting.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

class QScrollBar;
class TCustomTerminalView;

// Writing to the terminal's log file failed.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TBorderStyle { bsNone, bsSingle };

using TKeyDownEvent = std::function<void(TCustomTerminalView* Sender, int& VirtKey, TShiftState& Shift,
                                         bool& ShiftLock, uint16_t& ScanCode, bool& Ext)>;
using TKeyBufferEvent = std::function<void(TCustomTerminalView* Sender, const QChar* Buffer, int Len)>;
using TKeyPressEvent = std::function<void(TCustomTerminalView* Sender, QChar& Key)>;
using TMouseEvent = std::function<void(TCustomTerminalView* Sender, Qt::MouseButton Button,
                                       Qt::KeyboardModifiers Shift, int X, int Y)>;
using TMouseMoveEvent =
    std::function<void(TCustomTerminalView* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;
using TViewNotifyEvent = std::function<void(TCustomTerminalView* Sender)>;

// A window that shows a TScreen in colour and turns the keyboard into terminal
// input: typed characters go to KeyPress, function-key strings to
// ProcessKeyBuffer. It sends nothing anywhere itself.
class TCustomTerminalView : public QWidget {
 public:
  // Width in pixels kept free at the right for the scroll bar; CellArea subtracts it, so a widget
  // 640 pixels wide paints cells in the 624 pixels from x 0 to 623.
  static constexpr int ScrollBarWidth = 16;
  // Fixes the size of colPos_, so ColumnPosition takes indexes 0 to 161; RowPositions does the
  // same for rowPos_, with indexes 0 to 51.
  static constexpr int ColumnPositions = 162;
  static constexpr int RowPositions = 52;

  explicit TCustomTerminalView(QWidget* Parent = nullptr);
  ~TCustomTerminalView() override;

  // Gives direct access to the owned screen; Rows, Cols, BackRows, AutoLF and AutoCR below read
  // its fields rather than copies kept in the view.
  TScreen& Screen() { return screen_; }
  const TScreen& Screen() const { return screen_; }

  void WriteChar(QChar Ch);
  void WriteText(const QString& Str);
  void WriteBuffer(const QChar* Buffer, int Len);
  void UpdateScreen();
  // Only clears the screen's contents; it asks for no repaint itself.
  void Clear() { screen_.ClearScreen(); }

  virtual void KeyPress(QChar& Key);
  virtual void ProcessKeyBuffer(const QChar* Buffer, int Len);
  // Offers one key-down to the view, as its key pre-processor does while it
  // has focus; true when the key was consumed.
  bool ProcessKeyDown(int VirtKey, TShiftState Shift, bool ShiftLock, uint16_t ScanCode, bool Ext);

  int SnapToRow(int Y) const;
  int SnapToCol(int X) const;
  int ColumnPosition(int Index) const { return colPos_[Index]; }
  int RowPosition(int Index) const { return rowPos_[Index]; }
  // The pixel rectangle of a cell as painted (shifted down by the internal
  // leading); column 0 reaches over the left margin.
  QRect CellRect(int ViewRow, int Col) const;
  QRect CaretRect() const;
  // What the view paints itself: all but the scroll bar.
  QRect CellArea() const { return QRect(0, 0, width() - ScrollBarWidth, height()); }

  int Rows() const { return screen_.Rows(); }
  void SetRows(int Value);
  int Cols() const { return screen_.Cols(); }
  void SetCols(int Value);
  int BackRows() const { return screen_.BackRows(); }
  void SetBackRows(int Value);
  TBackColors BackColor() const { return screen_.BackColor; }
  void SetBackColor(TBackColors Value);
  TScreenOptions Options() const { return screen_.Options; }
  void SetOptions(TScreenOptions Value);
  bool AutoLF() const { return screen_.AutoLF; }
  // Writes the screen's flag directly, with no repaint request, unlike the margin setters below.
  void SetAutoLF(bool Value) { screen_.AutoLF = Value; }
  bool AutoCR() const { return screen_.AutoCR; }
  void SetAutoCR(bool Value) { screen_.AutoCR = Value; }
  // Inverted: Xlat is true exactly when the screen's TranslateSetting is false.
  bool Xlat() const { return !screen_.TranslateSetting; }
  void SetXlat(bool Value);
  bool LocalEcho() const { return localEcho_; }
  void SetLocalEcho(bool Value) { localEcho_ = Value; }
  bool MonoChrome() const { return monoChrome_; }
  void SetMonoChrome(bool Value);
  // Logging counts as on exactly while a log file handle is held; SetLog decides when one is
  // opened or closed.
  bool Log() const { return logFile_ != nullptr; }
  void SetLog(bool Value);
  int LineHeight() const { return lineHeight_; }
  void SetLineHeight(int Value);
  int CharWidth() const { return charWidth_; }
  void SetCharWidth(int Value);
  int InternalLeading() const { return internalLeading_; }
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& Value);
  int TopMargin() const { return topMargin_; }
  // The margin and margin-colour setters share StoreAndRepaint, which receives the field by
  // reference together with the new value.
  void SetTopMargin(int Value) { StoreAndRepaint(topMargin_, Value); }
  int LeftMargin() const { return leftMargin_; }
  void SetLeftMargin(int Value) { StoreAndRepaint(leftMargin_, Value); }
  int RightMargin() const { return rightMargin_; }
  void SetRightMargin(int Value) { StoreAndRepaint(rightMargin_, Value); }
  int BottomMargin() const { return bottomMargin_; }
  void SetBottomMargin(int Value) { StoreAndRepaint(bottomMargin_, Value); }
  int MarginColor() const { return marginColor_; }
  void SetMarginColor(int Value) { StoreAndRepaint(marginColor_, Value); }
  int TopLine() const { return topLine_; }
  void SetTopLine(int Value);
  QScrollBar* ScrollBar() const { return scrollBar_; }
  void AdjustScrollBar();

  QString LogFileName = QStringLiteral("TERMINAL.LOG");
  int FKeys = 1;
  bool AutoRepaint = true;
  TBorderStyle BorderStyle = bsSingle;
  // The finished selection in pixels; Top -1 means none.
  QRect SelectRect{0, -1, 0, 0};
  // All three must hold: a caret that was created and is shown still counts as hidden while the
  // screen has CursorHidden set.
  bool CaretShown() const { return caretCreated_ && caretShown_ && !screen_.CursorHidden; }

  // Empty until assigned; the key-down callback takes its arguments by reference, so a handler can
  // rewrite the key, shift state, scan code and extended flag in the caller's variables.
  TKeyDownEvent OnKeyDown;
  TKeyBufferEvent OnKeyBuffer;
  TKeyPressEvent OnKeyPress;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TViewNotifyEvent OnClick;

 protected:
  // Every repaint the view asks for passes here.
  virtual void RequestRepaint(const QRect& Area) { update(Area); }
  // Virtual, so a subclass can replace the sound, as it can replace the message box and the
  // repaint request.
  virtual void Beep();
  // The key-definition display's box.
  virtual void ShowMessage(const QString& Title, const QString& Text);
  // Selection rectangles are kept as (left, top, right, bottom) pixel edges.
  static void DrawOutline(class QPainter& Painter, int Left, int Top, int Right, int Bottom);

  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // Returning false keeps Qt from moving focus on Tab and Backtab, so those keys go on to
  // keyPressEvent like any other key.
  bool focusNextPrevChild(bool) override { return false; }
  // Drawn over the cells and the selection, under the caret.
  virtual void PaintOverlay(class QPainter&) {}
  // Rows or Cols changed.
  virtual void ScreenSizeChanged() {}

 private:
  // Helper behind the margin setters: it takes the field to change by reference, together with the
  // new value.
  void StoreAndRepaint(int& Field, int Value);
  void ComputePositions();
  void RebuildGlyphs();
  void WriteOne(QChar Ch);
  void LogChar(QChar Ch);
  void CloseLog();
  void HideCaret();
  void ShowCaret();
  void CursorVisibilityChanged();
  void RestartBlink();
  void Blink();
  void ShowKeyDefinition(uint16_t ScanCode, TShiftState Shift, bool Ext);
  bool SendFuncKey(uint16_t ScanCode, TShiftState Shift, bool Ext);
  QChar ApplyDeadKey(QChar Key);
  void PaintRows(class QPainter& Painter, const QRect& Area, QRgb Margin);
  void PaintRow(class QPainter& Painter, int ViewRow, int Top, QRgb Margin);
  void ScrollBarMoved(int Value);

  // The screen model the view shows, and the one its property accessors forward to.
  TScreen screen_;
  QFont font_;
  TGlyphAtlas glyphs_;
  QImage rowImage_;
  QScrollBar* scrollBar_ = nullptr;
  // Pixel positions per column and per row, read by ColumnPosition and RowPosition.
  std::array<int, ColumnPositions> colPos_{};
  std::array<int, RowPositions> rowPos_{};
  int charWidth_ = 8;
  int lineHeight_ = 15;
  int internalLeading_ = 0;
  int topMargin_ = 4, leftMargin_ = 6, rightMargin_ = 6, bottomMargin_ = 4;
  int marginColor_ = 0;
  int topLine_ = 0;
  bool localEcho_ = false;
  bool monoChrome_ = false;
  // CaretShown needs both of these flags set, as well as the screen's cursor not being hidden.
  bool caretCreated_ = false;
  bool caretShown_ = false;
  QRect caretDrawnAt_;
  QTimer blinkTimer_;
  bool blinkOn_ = true;
  bool filterInstalled_ = false;
  bool adjustingScrollBar_ = false;
  // Kept between key presses, so the handling of one key can depend on an earlier one.
  bool circumflexPending_ = false;
  bool diaeresisPending_ = false;
  // Null while not logging; Log() tests exactly this pointer.
  std::FILE* logFile_ = nullptr;
};

// The view with its properties published; it adds nothing.
class TTerminalView : public TCustomTerminalView {
 public:
  using TCustomTerminalView::TCustomTerminalView;
};
