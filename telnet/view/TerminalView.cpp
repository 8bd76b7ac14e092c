/*
 * A Qt widget that shows a TScreen through a TGlyphAtlas and turns keyboard and mouse input into
 * its events. Written text passes through the log, when one is open, into the screen; UpdateScreen
 * then repaints only the span of dirty cells and the cursor cell. While focused, the view installs
 * itself as an application event filter, so ProcessKeyDown sees each key press first, and a press
 * it declines reaches keyPressEvent, which hands the typed text to KeyPress. Painting re-fits the
 * scroll bar, composes each row in a reused image, then draws the selection outline, the overlay
 * and the XOR caret. topLine_, the first screen line shown, is shared by scrolling, painting and
 * the geometry helpers.
 */
#include "telnet/view/TerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace {

// One flag for the whole process: Ctrl+Alt+keypad-* in any view arms the
// display of the next key's definition.
bool KeyDefinitionArmed = false;

bool IsModifierKey(int VirtKey) {
  return VirtKey == VirtualKey::Shift || VirtKey == VirtualKey::Control || VirtKey == VirtualKey::Menu;
}

// Keys that reach a window as system keys, which the key handling leaves
// alone: anything with Alt (but not AltGr-like Ctrl+Alt) and F10.
bool IsSystemKey(const QKeyEvent& Event) {
  Qt::KeyboardModifiers Mods = Event.modifiers();
  bool Alt = (Mods & Qt::AltModifier) && !(Mods & Qt::ControlModifier);
  return Alt || Event.key() == Qt::Key_F10 || Event.key() == Qt::Key_Alt;
}

// A letter that comes out in the other case than Shift alone would give
// means Caps Lock is on; Qt has no portable way to ask for the lock state.
bool CapsLockFrom(const QKeyEvent& Event) {
  // Shift flips the expected case: 'A' without Shift, or 'a' with Shift, means the lock is on.
  // Text that is not a single letter reports it as off.
  QString Text = Event.text();
  if (Text.size() != 1 || !Text[0].isLetter()) return false;
  bool Shift = Event.modifiers() & Qt::ShiftModifier;
  return Text[0].isUpper() != Shift;
}

// Accented must list the accented a, e, i, o and u in that order; only those lowercase vowels
// change.
QChar WithAccent(QChar Key, std::u16string_view Accented) {
  static constexpr char16_t Vowels[] = u"aeiou";
  for (int I = 0; I < 5; ++I)
    if (Key == QChar(Vowels[I])) return QChar(Accented[I]);
  return Key;
}

}  // namespace

TCustomTerminalView::TCustomTerminalView(QWidget* Parent) : QWidget(Parent) {
  // WA_OpaquePaintEvent lets Qt skip clearing the background, since paintEvent covers every pixel
  // it is asked to paint.
  resize(250, 100);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  screen_.OnCursorVisibility = [this](TScreen&) { CursorVisibilityChanged(); };
  screen_.OnBeep = [this](TScreen&) { Beep(); };
  connect(&blinkTimer_, &QTimer::timeout, this, [this] { Blink(); });
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  // The scroll bar never takes focus, so clicking it leaves keys coming to the view.
  scrollBar_->setFocusPolicy(Qt::NoFocus);
  scrollBar_->setGeometry(width() - ScrollBarWidth, 0, ScrollBarWidth, height());
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int Value) { ScrollBarMoved(Value); });
  SetFont(TGlyphAtlas::DefaultFont());
  AdjustScrollBar();
  // Written straight into the screen, so it is neither logged nor followed by a repaint request.
  for (char16_t Ch : std::u16string_view(u"Terminal")) screen_.WriteChar(Ch);
  screen_.MoveCursor(0, 1);
}

TCustomTerminalView::~TCustomTerminalView() {
  // The filter is only installed while the view has focus.
  if (filterInstalled_) qApp->removeEventFilter(this);
  try {
    CloseLog();
  } catch (const EInOutError&) {
    // The view is going away; a log that cannot take its last line is lost.
  }
}

// Writing

void TCustomTerminalView::WriteChar(QChar Ch) { WriteBuffer(&Ch, 1); }

void TCustomTerminalView::WriteText(const QString& Str) { WriteBuffer(Str.constData(), int(Str.size())); }

void TCustomTerminalView::WriteBuffer(const QChar* Buffer, int Len) {
  // The caret's old spot is repainted before writing. With AutoRepaint off, callers can write many
  // pieces and then call UpdateScreen once.
  HideCaret();
  for (int I = 0; I < Len; ++I) WriteOne(Buffer[I]);
  if (AutoRepaint) UpdateScreen();
}

void TCustomTerminalView::WriteOne(QChar Ch) {
  // Every character, control codes included, is logged before the screen acts on it; a logging
  // error throws out of WriteBuffer before the rest of the buffer reaches the screen.
  if (logFile_) LogChar(Ch);
  screen_.WriteChar(Ch.unicode());
}

void TCustomTerminalView::UpdateScreen() {
  // The dirty region is in screen lines, so topLine_ is subtracted to get view rows; CellRect
  // clamps rows scrolled out of view to the nearest edge.
  const TDirtyRect& Dirty = screen_.Dirty();
  if (screen_.AllInvalid()) {
    RequestRepaint(CellArea());
  } else if (!Dirty.Empty()) {
    QRect First = CellRect(Dirty.Top - topLine_, Dirty.Left);
    QRect Last = CellRect(Dirty.Bottom - topLine_, Dirty.Right);
    // One rectangle runs from the first dirty cell to the last: dirty rows 3 to 5 and columns 2 to
    // 10 repaint from cell (3, 2) to cell (5, 10).
    RequestRepaint(First.united(Last));
  }
  // The cursor cell is repainted every time, since the cursor may have moved without any cell
  // changing.
  RequestRepaint(CellRect(screen_.CursorRow() - topLine_, screen_.CursorCol()));
  // Cleared so that the next update sees only later changes.
  screen_.ResetDirty();
  if (caretCreated_) ShowCaret();
}

// Logging

void TCustomTerminalView::SetLog(bool Value) {
  // Asking for the state already in force does nothing, so an open file is not reopened.
  if (Value == Log()) return;
  if (!Value) {
    CloseLog();
    return;
  }
  // "a" appends and creates the file when it is missing.
  logFile_ = std::fopen(QFile::encodeName(LogFileName).constData(), "ab");
  // On failure logFile_ stays null, so logging stays off, and the message carries the errno value.
  if (!logFile_) throw EInOutError("I/O error " + std::to_string(errno));
  std::fputs("<Open>", logFile_);
}

void TCustomTerminalView::CloseLog() {
  if (!logFile_) return;
  // logFile_ is cleared before anything can throw, so after a failed close the view has no log and
  // a second call does nothing.
  std::FILE* File = std::exchange(logFile_, nullptr);
  std::fputs("<Close>", File);
  if (std::fclose(File) != 0) throw EInOutError("I/O error " + std::to_string(errno));
}

void TCustomTerminalView::LogChar(QChar Ch) {
  // Only the low byte is written: U+00E9 is logged as 0xE9, and a character above 0xFF loses its
  // high byte.
  std::fputc(Ch.unicode() & 0xFF, logFile_);
  // The file is flushed after each character, so it holds everything up to the last write. errno
  // is read before anything else runs, and the stream's error flag is reset so later writes can
  // still be attempted.
  if (std::fflush(logFile_) != 0) {
    int Error = errno;
    std::clearerr(logFile_);
    throw EInOutError("I/O error " + std::to_string(Error));
  }
}

// Geometry

void TCustomTerminalView::ComputePositions() {
  for (int I = 0; I < ColumnPositions; ++I) colPos_[I] = I * charWidth_;
  for (int J = 0; J < RowPositions; ++J) rowPos_[J] = J * lineHeight_;
}

QRect TCustomTerminalView::CellRect(int ViewRow, int Col) const {
  // Clamped to two below each array size so that Row + 1 and Col + 1 stay in range.
  int Row = std::clamp(ViewRow, 0, RowPositions - 2);
  Col = std::clamp(Col, 0, ColumnPositions - 2);
  // Column 0 starts at x = 0, so its rectangle covers the left margin, which PaintRow fills with
  // the first run's background.
  int Left = Col == 0 ? 0 : colPos_[Col] + leftMargin_;
  int Top = rowPos_[Row] + topMargin_ + internalLeading_;
  // Corners are inclusive: with 8-pixel cells and a left margin of 4, column 2 spans x = 20 to 27.
  return QRect(QPoint(Left, Top),
               QPoint(colPos_[Col + 1] + leftMargin_ - 1, rowPos_[Row + 1] + topMargin_ + internalLeading_ - 1));
}

QRect TCustomTerminalView::CaretRect() const {
  int Row = screen_.CursorRow() - topLine_;
  // When the cursor line is scrolled out of view the rect is empty, so nothing is drawn or
  // repainted for it.
  if (Row < 0 || Row >= RowPositions) return {};
  int Col = std::clamp(screen_.CursorCol(), 0, ColumnPositions - 1);
  // A bar 2 pixels wide and a full line high, 2 pixels right of the cell's left edge and 3 pixels
  // below its top.
  return QRect(colPos_[Col] + leftMargin_ + 2, rowPos_[Row] + topMargin_ + 3, 2, lineHeight_);
}

int TCustomTerminalView::SnapToRow(int Y) const {
  // Picks the last row that starts at or above Y, or row 0 for a Y above them all: with 15-pixel
  // lines, a top margin of 2 and Y = 40, Y becomes 38, which selects row 2, returned as 32.
  // SnapToCol works the same way across.
  int Row = 0;
  for (int I = 0; I < std::min(Rows(), RowPositions); ++I)
    if (rowPos_[I] <= Y - topMargin_) Row = I;
  return rowPos_[Row] + topMargin_;
}

int TCustomTerminalView::SnapToCol(int X) const {
  int Col = 0;
  for (int C = 0; C < std::min(Cols(), ColumnPositions); ++C)
    if (colPos_[C] <= X - leftMargin_) Col = C;
  return colPos_[Col] + leftMargin_;
}

// Properties

void TCustomTerminalView::SetRows(int Value) {
  // The scroll range depends on Rows, so it is re-fitted before the screen is cleared and redrawn;
  // ScreenSizeChanged runs last so an override sees the new size.
  if (Value == Rows()) return;
  screen_.SetRows(Value);
  AdjustScrollBar();
  screen_.ClearScreen();
  repaint();
  ScreenSizeChanged();
}

void TCustomTerminalView::SetCols(int Value) {
  // Columns do not affect the scroll range, so the scroll bar is left alone.
  if (Value == Cols()) return;
  screen_.SetCols(Value);
  screen_.ClearScreen();
  repaint();
  ScreenSizeChanged();
}

void TCustomTerminalView::SetBackRows(int Value) {
  if (Value == BackRows()) return;
  screen_.SetBackRows(Value);
  AdjustScrollBar();
}

void TCustomTerminalView::SetBackColor(TBackColors Value) {
  screen_.BackColor = Value;
  update();
}

void TCustomTerminalView::SetOptions(TScreenOptions Value) {
  screen_.Options = Value;
  update();
}

void TCustomTerminalView::SetXlat(bool Value) {
  // Turning Xlat on turns both screen translations off; with TranslateReceived off, KeyPress maps
  // keys through OutputTable.
  screen_.TranslateSetting = !Value;
  screen_.TranslateReceived = !Value;
}

void TCustomTerminalView::SetMonoChrome(bool Value) {
  monoChrome_ = Value;
  update();
}

void TCustomTerminalView::StoreAndRepaint(int& Field, int Value) {
  Field = Value;
  update();
}

void TCustomTerminalView::SetCharWidth(int Value) {
  // Overrides the width measured from the font until the next SetFont; the atlas is rebuilt so its
  // cells match the grid.
  charWidth_ = std::max(Value, 1);
  ComputePositions();
  RebuildGlyphs();
}

void TCustomTerminalView::SetLineHeight(int Value) {
  lineHeight_ = std::max(Value, 1);
  ComputePositions();
  RebuildGlyphs();
}

void TCustomTerminalView::SetFont(const QFont& Value) {
  font_ = Value;
  // The font's own measures replace any width or height set by hand.
  TFontMeasure Measure = TGlyphAtlas::Measure(font_);
  charWidth_ = Measure.CharWidth;
  lineHeight_ = Measure.LineHeight;
  internalLeading_ = Measure.InternalLeading;
  ComputePositions();
  RebuildGlyphs();
  update();
  // Shown again so the caret takes on the new line height and position.
  if (caretCreated_) ShowCaret();
}

void TCustomTerminalView::RebuildGlyphs() { glyphs_.Build(font_, charWidth_, lineHeight_, internalLeading_); }

void TCustomTerminalView::SetTopLine(int Value) {
  // AdjustScrollBar may clamp the value just stored.
  topLine_ = Value;
  AdjustScrollBar();
  repaint();
}

// Scroll bar

void TCustomTerminalView::AdjustScrollBar() {
  // The rows that fit between the margins, at most Rows(): if 20 of 24 rows fit, the range goes up
  // to 4.
  int Shown = std::min(ShownRows(height() - topMargin_ - bottomMargin_, lineHeight_), Rows());
  // The back-scroll may have gone (a full-screen program's alternate screen
  // has none) while the user was looking at it.
  topLine_ = std::clamp(topLine_, screen_.BackEndRow(), Rows() - Shown);
  // Guards ScrollBarMoved: setRange and setValue emit valueChanged, which would otherwise repaint
  // the view and move focus.
  adjustingScrollBar_ = true;
  scrollBar_->setRange(screen_.BackEndRow(), Rows() - Shown);
  scrollBar_->setValue(topLine_);
  scrollBar_->setSingleStep(1);
  scrollBar_->setPageStep(std::max(Shown, 1));
  // The bar is disabled when everything fits, that is, when the range holds a single value.
  scrollBar_->setEnabled(scrollBar_->minimum() < scrollBar_->maximum());
  adjustingScrollBar_ = false;
}

void TCustomTerminalView::ScrollBarMoved(int Value) {
  // Changes made by AdjustScrollBar itself are ignored here.
  if (adjustingScrollBar_) return;
  HideCaret();
  topLine_ = Value;
  repaint();
  // Focus comes back to the view, so typing after dragging the bar still goes to the terminal.
  setFocus(Qt::OtherFocusReason);
  if (caretCreated_) ShowCaret();
}

void TCustomTerminalView::resizeEvent(QResizeEvent*) {
  scrollBar_->setGeometry(width() - ScrollBarWidth, 0, ScrollBarWidth, height());
  AdjustScrollBar();
}

// Caret

void TCustomTerminalView::HideCaret() {
  // Repainting the old spot erases the caret, since paintEvent draws it only while it is shown.
  if (!caretShown_) return;
  caretShown_ = false;
  RequestRepaint(caretDrawnAt_);
}

void TCustomTerminalView::ShowCaret() {
  // Every call restarts the blink, so the caret is solid after typing even when its place has not
  // changed.
  RestartBlink();
  QRect Now = CaretRect();
  if (caretShown_ && Now == caretDrawnAt_) return;
  // After a move, both the old spot and the new one are repainted.
  if (caretShown_) RequestRepaint(caretDrawnAt_);
  caretShown_ = true;
  caretDrawnAt_ = Now;
  RequestRepaint(Now);
}

// The paint pass decides whether the cursor shows; this only asks for the caret's cell to be
// redrawn.
void TCustomTerminalView::CursorVisibilityChanged() { RequestRepaint(caretDrawnAt_); }

// The caret blinks as the desktop's text cursors do; it is drawn solid again
// whenever it moves, so it never disappears while the user types.
void TCustomTerminalView::RestartBlink() {
  blinkOn_ = true;
  // Each phase lasts half the desktop's flash period: 1000 ms gives a toggle every 500 ms. A
  // period of zero or less starts no timer and leaves the caret solid.
  const int Interval = QApplication::cursorFlashTime() / 2;
  if (Interval > 0 && caretCreated_) blinkTimer_.start(Interval);
}

void TCustomTerminalView::Blink() {
  blinkOn_ = !blinkOn_;
  if (caretShown_) RequestRepaint(caretDrawnAt_);
}

// Focus

void TCustomTerminalView::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // caretCreated_ marks that the view has focus; the caret and its blinking are only active while
  // it is set.
  screen_.Focused = true;
  caretCreated_ = true;
  ShowCaret();
  // The flag keeps repeated focus-ins from installing the filter twice.
  if (!filterInstalled_) {
    // Installed last, so it sees key events before the filters installed
    // earlier, which still get whatever it does not consume.
    qApp->installEventFilter(this);
    filterInstalled_ = true;
  }
}

void TCustomTerminalView::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  screen_.Focused = false;
  // The caret is hidden before caretCreated_ is cleared, so its last spot is repainted.
  HideCaret();
  caretCreated_ = false;
  blinkTimer_.stop();
  // Removing it means the next focus-in installs it afresh, ahead of any filters added in the
  // meantime.
  if (filterInstalled_) {
    qApp->removeEventFilter(this);
    filterInstalled_ = false;
  }
}

// Keyboard

bool TCustomTerminalView::eventFilter(QObject* Watched, QEvent* Event) {
  // Only this view's key presses are handled; every other event, and Alt combinations and F10,
  // pass on untouched.
  if (Watched != this || Event->type() != QEvent::KeyPress) return false;
  auto* Key = static_cast<QKeyEvent*>(Event);
  if (IsSystemKey(*Key)) return false;
  TKeyCodes Codes = KeyCodesFor(Key->key(), Key->modifiers() & Qt::KeypadModifier);
  // Returning true consumes the press; false lets Qt deliver it to keyPressEvent, which sends its
  // text.
  return ProcessKeyDown(Codes.VirtKey, ShiftStateFor(Key->modifiers()), CapsLockFrom(*Key), Codes.ScanCode,
                        Codes.Ext);
}

void TCustomTerminalView::keyPressEvent(QKeyEvent* Event) {
  // System keys go to QWidget's own handling; any other key's text is sent one character at a
  // time.
  if (IsSystemKey(*Event)) {
    QWidget::keyPressEvent(Event);
    return;
  }
  for (QChar Ch : Event->text()) KeyPress(Ch);
}

bool TCustomTerminalView::ProcessKeyDown(int VirtKey, TShiftState Shift, bool ShiftLock, uint16_t ScanCode,
                                         bool Ext) {
  // A key whose VirtKey is 0 once OnKeyDown has run counts as handled and goes no further.
  if (OnKeyDown) {
    OnKeyDown(this, VirtKey, Shift, ShiftLock, ScanCode, Ext);
    if (VirtKey == 0) return true;
  }
  // A modifier key on its own skips the key-definition steps and the function-key lookup, so
  // pressing Ctrl on the way to the next key leaves the display armed.
  if (!IsModifierKey(VirtKey)) {
    if (ScanCode == 0x37 && Shift == (ssCtrl | ssAlt) && !Ext) {
      KeyDefinitionArmed = true;
      return true;
    }
    // The armed key is shown rather than sent, and the flag is reset for every view.
    if (KeyDefinitionArmed) {
      KeyDefinitionArmed = false;
      ShowKeyDefinition(ScanCode, Shift, Ext);
      return true;
    }
    // A key with an entry in the function-key table sends that entry instead of its character.
    if (SendFuncKey(ScanCode, Shift, Ext)) return true;
  }
  // For letter keys, the virtual-key code is the uppercase letter, which the steps below adjust.
  QChar Key(char16_t(VirtKey & 0xFF));
  switch (VirtKey) {
    case VirtualKey::Back:
    case VirtualKey::Tab:
    case VirtualKey::Return:
    case VirtualKey::Escape:
      KeyPress(Key);
      return true;
    case VirtualKey::Prior:
    case VirtualKey::Next:
    case VirtualKey::End:
    case VirtualKey::Home:
    case VirtualKey::Left:
    case VirtualKey::Up:
    case VirtualKey::Right:
    case VirtualKey::Down:
      // The keypad's cursor keys act as the cursor block's.
      return SendFuncKey(ScanCode, Shift, true);
    case VirtualKey::Circumflex:
      // Alt with the dead key is declined. Shift arms the diaeresis instead of the circumflex for
      // the next letter.
      if (Shift & ssAlt) return false;
      (Shift & ssShift ? diaeresisPending_ : circumflexPending_) = true;
      return true;
    default:
      break;
  }
  // Only A to Z are typed from here; other keys are declined and reach keyPressEvent as text.
  if (VirtKey < 'A' || VirtKey > 'Z') return false;
  // Ctrl keeps the low five bits, so C (0x43) becomes 0x03. Without Shift or the lock, setting bit
  // 0x20 gives lowercase, so A becomes a. Shift and the lock together still give uppercase.
  if (Shift & ssCtrl)
    Key = QChar(char16_t(Key.unicode() & 0x1F));
  else if (!ShiftLock && !(Shift & ssShift))
    Key = QChar(char16_t(Key.unicode() | 0x20));
  Key = ApplyDeadKey(Key);
  KeyPress(Key);
  return true;
}

QChar TCustomTerminalView::ApplyDeadKey(QChar Key) {
  // Both pending flags are cleared whatever the key, so a dead key affects only the next letter,
  // and a letter that is not a vowel comes through unchanged.
  if (std::exchange(circumflexPending_, false)) Key = WithAccent(Key, u"\u00E2\u00EA\u00EE\u00F4\u00FB");
  if (std::exchange(diaeresisPending_, false)) Key = WithAccent(Key, u"\u00E4\u00EB\u00EF\u00F6\u00FC");
  return Key;
}

bool TCustomTerminalView::SendFuncKey(uint16_t ScanCode, TShiftState Shift, bool Ext) {
  const TFuncKey* Slot = FindFuncKey(FuncKeyTable(FKeys), ScanCode, Shift, Ext);
  if (!Slot) return false;
  // The entry goes through ProcessKeyBuffer so that OnKeyBuffer can take the whole sequence at
  // once.
  QString Value = QString::fromStdU16String(std::u16string(Slot->Value));
  ProcessKeyBuffer(Value.constData(), int(Value.size()));
  return true;
}

void TCustomTerminalView::ShowKeyDefinition(uint16_t ScanCode, TShiftState Shift, bool Ext) {
  // The definition is also left on the clipboard.
  QString Text = KeyDefinitionText(FuncKeyTable(FKeys), ScanCode, Shift, Ext);
  QGuiApplication::clipboard()->setText(Text);
  ShowMessage(QStringLiteral("Key definition from keymap%1.cfg").arg(FKeys), Text);
}

void TCustomTerminalView::ShowMessage(const QString& Title, const QString& Text) {
  QMessageBox::information(this, Title, Text);
}

void TCustomTerminalView::Beep() { QApplication::beep(); }

void TCustomTerminalView::KeyPress(QChar& Key) {
  // With TranslateReceived off, the key is mapped through OutputTable by its low byte. Key is a
  // reference, so both the caller and OnKeyPress see the mapped value.
  if (!screen_.TranslateReceived) Key = QChar(char16_t((*screen_.OutputTable)[Key.unicode() & 0xFF]));
  if (OnKeyPress) OnKeyPress(this, Key);
  // The echo shows the key as OnKeyPress left it.
  if (localEcho_) WriteChar(Key);
}

void TCustomTerminalView::ProcessKeyBuffer(const QChar* Buffer, int Len) {
  // When a handler is set, it takes the whole buffer instead, so no translation, OnKeyPress or
  // echo happens for these keys.
  if (OnKeyBuffer) {
    OnKeyBuffer(this, Buffer, Len);
    return;
  }
  for (int I = 0; I < Len; ++I) {
    QChar Key = Buffer[I];
    KeyPress(Key);
  }
}

// Mouse

void TCustomTerminalView::mousePressEvent(QMouseEvent* Event) {
  QPoint At = Event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, Event->button(), Event->modifiers(), At.x(), At.y());
  // Only the left button moves focus here.
  if (Event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
}

void TCustomTerminalView::mouseMoveEvent(QMouseEvent* Event) {
  QPoint At = Event->position().toPoint();
  if (OnMouseMove) OnMouseMove(this, Event->modifiers(), At.x(), At.y());
}

void TCustomTerminalView::mouseReleaseEvent(QMouseEvent* Event) {
  QPoint At = Event->position().toPoint();
  if (OnMouseUp) OnMouseUp(this, Event->button(), Event->modifiers(), At.x(), At.y());
  // A release outside the widget does not count as a click.
  if (OnClick && Event->button() == Qt::LeftButton && rect().contains(At)) OnClick(this);
}

// Painting

void TCustomTerminalView::paintEvent(QPaintEvent* Event) {
  // Re-fitted on every paint so the range follows the current height and back-scroll.
  AdjustScrollBar();
  QRect Area = Event->rect();
  if (Area.isEmpty()) return;
  QPainter Painter(this);
  Painter.setClipRect(Area);
  // The colour index wraps into 0 to 15, negatives included: -1 gives ((-1 % 16) + 16) % 16 = 15.
  const QRgb Margin = monoChrome_ ? qRgb(255, 255, 255) : TerminalPalette[((marginColor_ % 16) + 16) % 16];
  // Fills the strip above the first row, including the leading that the rows are shifted down by.
  Painter.fillRect(QRect(0, 0, width(), topMargin_ + internalLeading_), QColor(Margin));
  PaintRows(Painter, Area, Margin);
  // A top of -1 means there is no selection. A black outline inside a white one stays visible on
  // any background.
  if (SelectRect.top() != -1) {
    Painter.setPen(Qt::black);
    DrawOutline(Painter, SelectRect.left(), SelectRect.top(), SelectRect.right() + 1, SelectRect.bottom() - 1);
    Painter.setPen(Qt::white);
    DrawOutline(Painter, SelectRect.left() - 1, SelectRect.top() - 1, SelectRect.right() + 2,
                SelectRect.bottom());
  }
  PaintOverlay(Painter);
  if (CaretShown() && blinkOn_) {
    // XOR with white inverts the pixels under the caret, so the cell beneath it stays readable.
    Painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    Painter.fillRect(CaretRect(), Qt::white);
  }
}

void TCustomTerminalView::PaintRows(QPainter& Painter, const QRect& Area, QRgb Margin) {
  const int Shift = topMargin_ + internalLeading_;
  // Starts one row above the first row the area touches, so a row shifted down into the area is
  // not missed: an area top of 50, a shift of 3 and 15-pixel lines start at row 2.
  int View = std::max(0, (Area.top() - Shift) / lineHeight_ - 1);
  // If no row gets painted, the margin fill below starts here.
  int Bottom = rowPos_[View] + Shift;
  for (; topLine_ + View < Rows() && View < RowPositions - 1; ++View) {
    int Top = rowPos_[View] + Shift;
    if (Top > Area.bottom()) break;
    // A row that would not fit whole above the bottom margin is left to the margin fill.
    if (Top + lineHeight_ > height() - bottomMargin_) break;
    PaintRow(Painter, View, Top, Margin);
    Bottom = Top + lineHeight_;
  }
  // The space below the last painted row is filled with the margin colour.
  Painter.fillRect(QRect(0, Bottom, width(), height() - Bottom), QColor(Margin));
}

// A row is composed in an image one line of cells high, right margin
// included, and drawn in one go; drawing operations taller than a few dozen
// lines are split over worker threads by Qt, which costs more than it saves
// at this size.
void TCustomTerminalView::PaintRow(QPainter& Painter, int ViewRow, int Top, QRgb Margin) {
  const int Count = std::min(Cols(), ColumnPositions - 1);
  // Count caps the columns at the grid's size, and the image is at least as wide as the cell area
  // so that the right margin is painted too.
  const int CellsRight = colPos_[Count] + leftMargin_;
  const int Width = std::max(CellsRight, CellArea().width());
  // The image is reallocated only when the width or the line height changes.
  if (rowImage_.width() != Width || rowImage_.height() != lineHeight_)
    rowImage_ = QImage(Width, lineHeight_, QImage::Format_RGB32);
  QRgb* Pixels = reinterpret_cast<QRgb*>(rowImage_.bits());
  const int Stride = int(rowImage_.bytesPerLine() / sizeof(QRgb));
  const TLine& Line = screen_.LineAt(topLine_ + ViewRow);
  for (int First = 0; First < Count;) {
    int End = First;
    while (End < Count && Line.Attrs[End] == Line.Attrs[First]) ++End;
    TCellColors Colors = CellColors(Line.Attrs[First], monoChrome_);
    if (First == 0)
      for (int Y = 0; Y < lineHeight_; ++Y) std::fill_n(Pixels + Y * Stride, leftMargin_, Colors.Back);
    glyphs_.DrawRun(rowImage_, colPos_[First] + leftMargin_, Line, First, End - First, Colors);
    First = End;
  }
  // Everything to the right of the last cell, on every pixel row, gets the margin colour.
  for (int Y = 0; Y < lineHeight_; ++Y) std::fill(Pixels + Y * Stride + CellsRight, Pixels + (Y + 1) * Stride, Margin);
  Painter.drawImage(0, Top, rowImage_);
}

void TCustomTerminalView::DrawOutline(QPainter& Painter, int Left, int Top, int Right, int Bottom) {
  // The outline is skipped when Right is not past Left or Bottom is not past Top.
  if (Right - Left < 1 || Bottom - Top < 1) return;
  Painter.drawRect(Left, Top, Right - Left - 1, Bottom - Top - 1);
}
