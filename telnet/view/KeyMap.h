#pragma once
#include <QString>
#include <Qt>
#include <cstdint>
#include <span>
#include <string_view>

// Modifier keys held with a key, as a small bit set.
using TShiftState = uint8_t;
constexpr TShiftState ssNormal = 0;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

// Virtual-key codes the key handling distinguishes; they are the numbers the
// function-key tables and OnKeyDown handlers have always used.
namespace VirtualKey {
constexpr int Back = 8, Tab = 9, Clear = 12, Return = 13, Shift = 16, Control = 17, Menu = 18,
              Pause = 19, Capital = 20, Escape = 27, Space = 32, Prior = 33, Next = 34, End = 35,
              Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46,
              Numpad0 = 96, Multiply = 106, Add = 107, Subtract = 109, Decimal = 110, Divide = 111,
              F1 = 112, NumLock = 144, Scroll = 145, Circumflex = 221;
}

// One slot of a function-key table: a key (PC set-1 scan code, the exact
// modifiers, the extended-key flag) and the string it sends.
struct TFuncKey {
  uint16_t ScanCode;
  TShiftState Shift;
  bool Ext;
  std::u16string_view Value;
};

using TFuncKeyTable = std::span<const TFuncKey>;

// FKeys 0 selects the SCO table, 2 the A11 table, anything else the VT100 one.
TFuncKeyTable FuncKeyTable(int FKeys);
// The first slot matching all three fields, or nullptr.
const TFuncKey* FindFuncKey(TFuncKeyTable Table, uint16_t ScanCode, TShiftState Shift, bool Ext);
// "48, ssNormal, TRUE, '\x1B[A'": what the key-definition display shows.
QString KeyDefinitionText(TFuncKeyTable Table, uint16_t ScanCode, TShiftState Shift, bool Ext);

// A key event as the key handling sees it.
struct TKeyCodes {
  int VirtKey = 0;
  uint16_t ScanCode = 0;
  bool Ext = false;
  bool operator==(const TKeyCodes&) const = default;
};

// Maps a Qt key (with its keypad flag) onto the PC keyboard's virtual-key
// code, set-1 scan code and extended flag. Keys the PC keyboard does not have
// as such (composed or national characters) give VirtKey 0.
TKeyCodes KeyCodesFor(int QtKey, bool Keypad);
TShiftState ShiftStateFor(Qt::KeyboardModifiers Modifiers);
