/*
 * Translates Qt key events into PC keyboard terms and finds the string a function key sends.
 * KeyCodesFor turns a Qt key and its keypad flag into a virtual-key code, set-1 scan code and
 * extended flag, and ShiftStateFor folds Qt modifiers into a TShiftState. FuncKeyTable picks one
 * of three constant tables; FindFuncKey matches a key's scan code, exact shift state and extended
 * flag against it, and KeyDefinitionText formats that lookup for display. All tables here are
 * constant data searched linearly, so no state is kept between calls.
 */
#include "telnet/view/KeyMap.h"

#include <array>

namespace {

// Slots marked X match only a lookup whose Ext is true, which keeps the cursor-block keys apart
// from keypad keys sharing their scan codes.
constexpr bool X = true;  // the extended-key flag: the cursor block, not the keypad

// KeyCodesFor clears Ext for keypad arrows, so keypad 8 with Num Lock off (0x48, Ext false) finds
// no slot here, while the cursor-block Up (0x48, Ext true) finds the first one.
constexpr TFuncKey Vt100[] = {
    {0x48, ssNormal, X, u"\033[A"},  {0x50, ssNormal, X, u"\033[B"},
    {0x4D, ssNormal, X, u"\033[C"},  {0x4B, ssNormal, X, u"\033[D"},
    {0x49, ssNormal, X, u"\033[5~"}, {0x51, ssNormal, X, u"\033[6~"},
    {0x52, ssNormal, X, u"\033[2~"}, {0x53, ssNormal, X, u"\x7F"},
    {0x3B, ssNormal, false, u"\033OP"}, {0x3C, ssNormal, false, u"\033OQ"},
    {0x3D, ssNormal, false, u"\033OR"}, {0x3E, ssNormal, false, u"\033OS"},
    {0x57, ssNormal, false, u"\033[28~"}, {0x58, ssNormal, false, u"\033[29~"},
    {0x1C, ssNormal, false, u"\r\n"},
};

// Shift states are matched exactly, so Shift+F1 (0x3B, ssShift) has its own slot while
// Ctrl+Shift+F1 matches none.
constexpr TFuncKey Sco[] = {
    {0x48, ssNormal, X, u"\033[A"}, {0x50, ssNormal, X, u"\033[B"},
    {0x4D, ssNormal, X, u"\033[C"}, {0x4B, ssNormal, X, u"\033[D"},
    {0x49, ssNormal, X, u"\033[I"}, {0x51, ssNormal, X, u"\033[G"},
    {0x47, ssNormal, X, u"\033[H"}, {0x4F, ssNormal, X, u"\033[F"},
    {0x52, ssNormal, X, u"\033[L"}, {0x53, ssNormal, X, u"\x7F"},
    {0x0F, ssNormal, false, u"\033[Z"},
    {0x3B, ssNormal, false, u"\033[M"}, {0x3C, ssNormal, false, u"\033[N"},
    {0x3D, ssNormal, false, u"\033[O"}, {0x3E, ssNormal, false, u"\033[P"},
    {0x3F, ssNormal, false, u"\033[Q"}, {0x40, ssNormal, false, u"\033[R"},
    {0x41, ssNormal, false, u"\033[S"}, {0x42, ssNormal, false, u"\033[T"},
    {0x43, ssNormal, false, u"\033[U"}, {0x44, ssNormal, false, u"\033[V"},
    {0x3B, ssShift, false, u"\033[V"}, {0x3C, ssShift, false, u"\033[Z"},
    {0x3D, ssShift, false, u"\033[a"}, {0x3E, ssShift, false, u"\033[b"},
    {0x3F, ssShift, false, u"\033[c"}, {0x40, ssShift, false, u"\033[d"},
    {0x41, ssShift, false, u"\033[e"}, {0x42, ssShift, false, u"\033[f"},
    {0x43, ssShift, false, u"\033[g"}, {0x44, ssShift, false, u"\033[h"},
    {0x3B, ssCtrl, false, u"\033[k"}, {0x3C, ssCtrl, false, u"\033[l"},
    {0x3D, ssCtrl, false, u"\033[m"}, {0x3E, ssCtrl, false, u"\033[n"},
    {0x3F, ssCtrl, false, u"\033[o"}, {0x40, ssCtrl, false, u"\033[p"},
    {0x41, ssCtrl, false, u"\033[q"}, {0x42, ssCtrl, false, u"\033[r"},
    {0x43, ssCtrl, false, u"\033[s"}, {0x44, ssCtrl, false, u"\033[t"},
    {0x1C, ssNormal, false, u"\r\n"},
};

// The F10 slot (0x44) exists with an empty value, so FindFuncKey still returns it and the
// definition text ends in two quotes with nothing between.
constexpr TFuncKey A11[] = {
    {0x48, ssNormal, X, u"\033[A"}, {0x50, ssNormal, X, u"\033[B"},
    {0x4D, ssNormal, X, u"\033[C"}, {0x4B, ssNormal, X, u"\033[D"},
    {0x49, ssNormal, X, u"\033-"},  {0x51, ssNormal, X, u"\033+"},
    {0x47, ssNormal, X, u"\033H"},  {0x47, ssCtrl, X, u"\033C"},
    {0x4F, ssNormal, X, u"\033R"},  {0x52, ssNormal, X, u"\033I"},
    {0x52, ssCtrl, X, u"\033L"},    {0x53, ssNormal, X, u"\x7F"},
    {0x53, ssCtrl, X, u"\033D"},
    {0x3B, ssNormal, false, u"\033OP"}, {0x3C, ssNormal, false, u"\033OQ"},
    {0x3D, ssNormal, false, u"\033OR"}, {0x3E, ssNormal, false, u"\033OS"},
    {0x40, ssNormal, false, u"\033K"},  {0x43, ssNormal, false, u"\033OP"},
    {0x44, ssNormal, false, u""},
    {0x57, ssNormal, false, u"\033OQ"}, {0x58, ssNormal, false, u"\033OS"},
    {0x0F, ssNormal, false, u"\033Z"},
    {0x1C, ssNormal, false, u"\r\n"},
};

// Each set bit appends its name and a space, so ssShift|ssCtrl gives "ssShift ssCtrl " with a
// trailing space; Alt is listed between them when present.
QString ShiftNames(TShiftState Shift) {
  if (Shift == ssNormal) return QStringLiteral("ssNormal");
  QString Names;
  if (Shift & ssShift) Names += QStringLiteral("ssShift ");
  if (Shift & ssAlt) Names += QStringLiteral("ssAlt ");
  if (Shift & ssCtrl) Names += QStringLiteral("ssCtrl ");
  return Names;
}

// Printable characters as they are; the rest, and the two characters that
// would be ambiguous inside quotes, as \xHH.
QString Escaped(std::u16string_view Value) {
  QString Text;
  for (char16_t Ch : Value) {
    // ESC (0x1B) comes out as \x1B and DEL as \x7F; rightJustified only pads, so a value above
    // 0xFF keeps all its hex digits.
    if (Ch < u' ' || Ch > u'~' || Ch == u'\'' || Ch == u'\\')
      Text += QStringLiteral("\\x") + QString::number(unsigned(Ch), 16).toUpper().rightJustified(2, u'0');
    else
      Text += QChar(Ch);
  }
  return Text;
}

// Pairs a Qt key code with the PC codes it stands for; tables of these are searched by Lookup.
struct TQtKey {
  int QtKey;
  TKeyCodes Codes;
};

// Keys whose scan code does not depend on the keypad flag.
constexpr TQtKey MainKeys[] = {
    {Qt::Key_Escape, {VirtualKey::Escape, 0x01, false}},
    {Qt::Key_Backspace, {VirtualKey::Back, 0x0E, false}},
    {Qt::Key_Tab, {VirtualKey::Tab, 0x0F, false}},
    {Qt::Key_Backtab, {VirtualKey::Tab, 0x0F, false}},
    {Qt::Key_Space, {VirtualKey::Space, 0x39, false}},
    {Qt::Key_Shift, {VirtualKey::Shift, 0x2A, false}},
    {Qt::Key_Control, {VirtualKey::Control, 0x1D, false}},
    {Qt::Key_Alt, {VirtualKey::Menu, 0x38, false}},
    {Qt::Key_CapsLock, {VirtualKey::Capital, 0x3A, false}},
    {Qt::Key_NumLock, {VirtualKey::NumLock, 0x45, false}},
    {Qt::Key_ScrollLock, {VirtualKey::Scroll, 0x46, false}},
    {Qt::Key_Pause, {VirtualKey::Pause, 0x45, true}},
    {Qt::Key_F11, {VirtualKey::F1 + 10, 0x57, false}},
    {Qt::Key_F12, {VirtualKey::F1 + 11, 0x58, false}},
    {Qt::Key_Semicolon, {186, 0x27, false}}, {Qt::Key_Colon, {186, 0x27, false}},
    {Qt::Key_Equal, {187, 0x0D, false}},
    {Qt::Key_Comma, {188, 0x33, false}}, {Qt::Key_Less, {188, 0x33, false}},
    {Qt::Key_Period, {190, 0x34, false}}, {Qt::Key_Greater, {190, 0x34, false}},
    {Qt::Key_Slash, {191, 0x35, false}}, {Qt::Key_Question, {191, 0x35, false}},
    {Qt::Key_QuoteLeft, {192, 0x29, false}}, {Qt::Key_AsciiTilde, {192, 0x29, false}},
    {Qt::Key_BracketLeft, {219, 0x1A, false}}, {Qt::Key_BraceLeft, {219, 0x1A, false}},
    {Qt::Key_Backslash, {220, 0x2B, false}}, {Qt::Key_Bar, {220, 0x2B, false}},
    {Qt::Key_BracketRight, {221, 0x1B, false}}, {Qt::Key_BraceRight, {221, 0x1B, false}},
    {Qt::Key_Apostrophe, {222, 0x28, false}}, {Qt::Key_QuoteDbl, {222, 0x28, false}},
    // The circumflex key of a French layout, which is where the dead-key
    // handling comes from; with Shift it is the diaeresis.
    {Qt::Key_Dead_Circumflex, {VirtualKey::Circumflex, 0x1A, false}},
    {Qt::Key_Dead_Diaeresis, {VirtualKey::Circumflex, 0x1A, false}},
    {Qt::Key_AsciiCircum, {VirtualKey::Circumflex, 0x1A, false}},
};

// Keys present both in the cursor block (extended) and on the keypad with
// Num Lock off; the scan code is shared.
constexpr TQtKey CursorKeys[] = {
    {Qt::Key_PageUp, {VirtualKey::Prior, 0x49, true}},
    {Qt::Key_PageDown, {VirtualKey::Next, 0x51, true}},
    {Qt::Key_End, {VirtualKey::End, 0x4F, true}},
    {Qt::Key_Home, {VirtualKey::Home, 0x47, true}},
    {Qt::Key_Left, {VirtualKey::Left, 0x4B, true}},
    {Qt::Key_Up, {VirtualKey::Up, 0x48, true}},
    {Qt::Key_Right, {VirtualKey::Right, 0x4D, true}},
    {Qt::Key_Down, {VirtualKey::Down, 0x50, true}},
    {Qt::Key_Insert, {VirtualKey::Insert, 0x52, true}},
    {Qt::Key_Delete, {VirtualKey::Delete, 0x53, true}},
};

// Keypad-only keys (Num Lock on for the digits).
constexpr TQtKey KeypadKeys[] = {
    {Qt::Key_0, {VirtualKey::Numpad0 + 0, 0x52, false}}, {Qt::Key_1, {VirtualKey::Numpad0 + 1, 0x4F, false}},
    {Qt::Key_2, {VirtualKey::Numpad0 + 2, 0x50, false}}, {Qt::Key_3, {VirtualKey::Numpad0 + 3, 0x51, false}},
    {Qt::Key_4, {VirtualKey::Numpad0 + 4, 0x4B, false}}, {Qt::Key_5, {VirtualKey::Numpad0 + 5, 0x4C, false}},
    {Qt::Key_6, {VirtualKey::Numpad0 + 6, 0x4D, false}}, {Qt::Key_7, {VirtualKey::Numpad0 + 7, 0x47, false}},
    {Qt::Key_8, {VirtualKey::Numpad0 + 8, 0x48, false}}, {Qt::Key_9, {VirtualKey::Numpad0 + 9, 0x49, false}},
    {Qt::Key_Clear, {VirtualKey::Clear, 0x4C, false}},
    {Qt::Key_Asterisk, {VirtualKey::Multiply, 0x37, false}},
    {Qt::Key_Plus, {VirtualKey::Add, 0x4E, false}},
    {Qt::Key_Minus, {VirtualKey::Subtract, 0x4A, false}},
    {Qt::Key_Period, {VirtualKey::Decimal, 0x53, false}},
    {Qt::Key_Comma, {VirtualKey::Decimal, 0x53, false}},
    {Qt::Key_Slash, {VirtualKey::Divide, 0x35, true}},
    // X keymaps give Ctrl+Alt+keypad-* the grab-breaking keysym; where it
    // reaches the window at all, it is still the keypad's '*'.
    {Qt::Key_ClearGrab, {VirtualKey::Multiply, 0x37, false}},
    {Qt::Key_Enter, {VirtualKey::Return, 0x1C, true}},
    {Qt::Key_Return, {VirtualKey::Return, 0x1C, true}},
};

// Indexed by the letter's offset from Qt::Key_A, so Key_C reads element 2.
constexpr uint8_t LetterScanCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Returns the first matching entry or nullptr; the pointer is into a static table and stays valid.
const TKeyCodes* Lookup(std::span<const TQtKey> Keys, int QtKey) {
  for (const TQtKey& Key : Keys)
    if (Key.QtKey == QtKey) return &Key.Codes;
  return nullptr;
}

}  // namespace

// Any value other than 0 and 2, negatives included, gives the VT100 table.
TFuncKeyTable FuncKeyTable(int FKeys) {
  if (FKeys == 0) return Sco;
  if (FKeys == 2) return A11;
  return Vt100;
}

// Shift is compared for equality, not as a mask, so a key held with an unlisted extra modifier
// matches no slot.
const TFuncKey* FindFuncKey(TFuncKeyTable Table, uint16_t ScanCode, TShiftState Shift, bool Ext) {
  for (const TFuncKey& Slot : Table)
    if (Slot.ScanCode == ScanCode && Slot.Shift == Shift && Slot.Ext == Ext) return &Slot;
  return nullptr;
}

// The scan code is printed in upper-case hex padded to two digits, so 0x4B shows as "4B"; with no
// matching slot the text ends after the TRUE/FALSE flag.
QString KeyDefinitionText(TFuncKeyTable Table, uint16_t ScanCode, TShiftState Shift, bool Ext) {
  QString Text = QStringLiteral("%1, %2, %3")
                     .arg(QString::number(ScanCode, 16).toUpper().rightJustified(2, '0'),
                          ShiftNames(Shift), Ext ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
  if (const TFuncKey* Slot = FindFuncKey(Table, ScanCode, Shift, Ext))
    Text += QStringLiteral(", '") + Escaped(Slot->Value) + QStringLiteral("'");
  return Text;
}

// Letters come first whatever the keypad flag, their virtual-key code being the Qt key value
// itself.
TKeyCodes KeyCodesFor(int QtKey, bool Keypad) {
  if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z)
    return {QtKey, LetterScanCodes[QtKey - Qt::Key_A], false};
  // For a keypad key, KeypadKeys are taken as they stand, then CursorKeys with Ext cleared, so
  // keypad Home with Num Lock off gives 0x47 non-extended, unlike the cursor-block Home.
  if (Keypad) {
    if (const TKeyCodes* Codes = Lookup(KeypadKeys, QtKey)) return *Codes;
    if (const TKeyCodes* Codes = Lookup(CursorKeys, QtKey)) return {Codes->VirtKey, Codes->ScanCode, false};
  }
  // Only reached without the keypad flag, so a non-keypad Enter is non-extended; with the flag it
  // got Ext true from KeypadKeys.
  if (QtKey == Qt::Key_Return || QtKey == Qt::Key_Enter) return {VirtualKey::Return, 0x1C, false};
  // Digits 1 to 9 sit on consecutive scan codes, so Key_5 gives 0x02 + 4 = 0x06.
  if (QtKey >= Qt::Key_1 && QtKey <= Qt::Key_9) return {QtKey, uint16_t(0x02 + QtKey - Qt::Key_1), false};
  // Zero follows nine on the top row, hence 0x0B rather than a code before 0x02.
  if (QtKey == Qt::Key_0) return {QtKey, 0x0B, false};
  // Minus and underscore are one physical key and share 189 and 0x0C.
  if (QtKey == Qt::Key_Minus || QtKey == Qt::Key_Underscore) return {189, 0x0C, false};
  if (QtKey == Qt::Key_Plus) return {187, 0x0D, false};
  // F3 gives virtual key F1 + 2 and scan code 0x3B + 2 = 0x3D; F11 and F12 are not consecutive
  // with F10 and come from MainKeys.
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F10)
    return {VirtualKey::F1 + (QtKey - Qt::Key_F1), uint16_t(0x3B + QtKey - Qt::Key_F1), false};
  // Searched before MainKeys; without the keypad flag the cursor keys keep Ext true.
  if (const TKeyCodes* Codes = Lookup(CursorKeys, QtKey)) return *Codes;
  if (const TKeyCodes* Codes = Lookup(MainKeys, QtKey)) return *Codes;
  // Keys not found anywhere get VirtKey 0, as the header promises for composed or national
  // characters.
  return {};
}

// Only Shift, Alt and Control are folded in; any other modifier Qt reports is dropped.
TShiftState ShiftStateFor(Qt::KeyboardModifiers Modifiers) {
  TShiftState Shift = ssNormal;
  if (Modifiers & Qt::ShiftModifier) Shift |= ssShift;
  if (Modifiers & Qt::AltModifier) Shift |= ssAlt;
  if (Modifiers & Qt::ControlModifier) Shift |= ssCtrl;
  return Shift;
}
