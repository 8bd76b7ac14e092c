/*
 * Checks the function-key tables and Qt key translation. FindFuncKey must find a slot only when
 * the scan code, the exact shift state and the extended flag all match in the table chosen by
 * number; KeyDefinitionText prints a key and its slot as text; KeyCodesFor turns a Qt key and a
 * keypad flag into a virtual key, a scan code and an extended flag. Rows name the tables 0 Sco, 2
 * A11 and 1 Vt100, and any other number also gives Vt100.
 */
#include "telnet/view/KeyMap.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// Sends being nullopt means no slot exists, while an empty string means a slot exists that sends
// nothing, as in A11F10SendsNothing.
struct SlotCase {
  const char* Name;
  int FKeys;
  uint16_t ScanCode;
  TShiftState Shift;
  bool Ext;
  std::optional<std::u16string> Sends;
};

void PrintTo(const SlotCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FuncKeyTableTest : public testing::TestWithParam<SlotCase> {};

TEST_P(FuncKeyTableTest, MatchesScanCodeExactShiftAndExtendedFlag) {
  const SlotCase& Case = GetParam();
  const TFuncKey* Slot = FindFuncKey(FuncKeyTable(Case.FKeys), Case.ScanCode, Case.Shift, Case.Ext);
  // A missing slot is checked first; the value is dereferenced only when a slot is expected.
  if (!Case.Sends) {
    EXPECT_EQ(Slot, nullptr);
    return;
  }
  ASSERT_NE(Slot, nullptr);
  EXPECT_EQ(std::u16string(Slot->Value), *Case.Sends);
}

// Scan code 0x48 with Ext set is the cursor-block Up and with Ext clear the keypad Up, which has
// no slot; ssShift with Up finds nothing because the shift state must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Tables, FuncKeyTableTest,
    testing::Values(
        SlotCase{"Vt100Up", 1, 0x48, ssNormal, true, u"\x1B[A"},
        SlotCase{"Vt100KeypadUpIsNotTheCursorBlock", 1, 0x48, ssNormal, false, std::nullopt},
        SlotCase{"Vt100ShiftUpNeedsExactShift", 1, 0x48, ssShift, true, std::nullopt},
        SlotCase{"Vt100Home", 1, 0x47, ssNormal, true, std::nullopt},
        SlotCase{"Vt100F5", 1, 0x3F, ssNormal, false, std::nullopt},
        SlotCase{"Vt100F11", 1, 0x57, ssNormal, false, u"\x1B[28~"},
        SlotCase{"Vt100Delete", 1, 0x53, ssNormal, true, u"\x7F"},
        SlotCase{"Vt100Enter", 1, 0x1C, ssNormal, false, u"\r\n"},
        SlotCase{"Vt100KeypadEnter", 1, 0x1C, ssNormal, true, std::nullopt},
        SlotCase{"Vt100Tab", 1, 0x0F, ssNormal, false, std::nullopt},
        SlotCase{"AnyOtherNumberIsVt100", 7, 0x58, ssNormal, false, u"\x1B[29~"},
        SlotCase{"ScoTab", 0, 0x0F, ssNormal, false, u"\x1B[Z"},
        SlotCase{"ScoShiftF2", 0, 0x3C, ssShift, false, u"\x1B[Z"},
        SlotCase{"ScoCtrlF10", 0, 0x44, ssCtrl, false, u"\x1B[t"},
        SlotCase{"ScoHasNoF11", 0, 0x57, ssNormal, false, std::nullopt},
        SlotCase{"A11CtrlHome", 2, 0x47, ssCtrl, true, u"\x1B" u"C"},
        SlotCase{"A11CtrlDelete", 2, 0x53, ssCtrl, true, u"\x1B" u"D"},
        SlotCase{"A11PageUp", 2, 0x49, ssNormal, true, u"\x1B-"},
        SlotCase{"A11F10SendsNothing", 2, 0x44, ssNormal, false, u""}),
    [](const testing::TestParamInfo<SlotCase>& Info) { return Info.param.Name; });

// Format: hex scan code, shift state, TRUE or FALSE for Ext, then the value quoted with control
// bytes as \xHH, so Enter's "\r\n" prints as '\x0D\x0A'.
TEST(KeyDefinitionText, ShowsScanShiftExtAndTheEscapedString) {
  EXPECT_EQ(KeyDefinitionText(FuncKeyTable(1), 0x48, ssNormal, true), "48, ssNormal, TRUE, '\\x1B[A'");
  EXPECT_EQ(KeyDefinitionText(FuncKeyTable(1), 0x1C, ssNormal, false), "1C, ssNormal, FALSE, '\\x0D\\x0A'");
  // A key without a slot: no string part; every held modifier is named.
  EXPECT_EQ(KeyDefinitionText(FuncKeyTable(1), 0x0F, ssShift | ssAlt | ssCtrl, false),
            "0F, ssShift ssAlt ssCtrl , FALSE");
}

// Codes is compared field by field as virtual key, scan code and extended flag.
struct QtKeyCase {
  const char* Name;
  int QtKey;
  bool Keypad;
  TKeyCodes Codes;
};

void PrintTo(const QtKeyCase& Case, std::ostream* Out) { *Out << Case.Name; }

class KeyCodesTest : public testing::TestWithParam<QtKeyCase> {};

TEST_P(KeyCodesTest, GivesVirtualKeyScanCodeAndExtendedFlag) {
  const QtKeyCase& Case = GetParam();
  TKeyCodes Got = KeyCodesFor(Case.QtKey, Case.Keypad);
  EXPECT_EQ(Got.VirtKey, Case.Codes.VirtKey);
  EXPECT_EQ(Got.ScanCode, Case.Codes.ScanCode);
  EXPECT_EQ(Got.Ext, Case.Codes.Ext);
}

// The keypad flag decides Ext: the cursor Up is extended and the keypad Up is not, while Enter is
// the other way round; keypad 8 shares scan code 0x48 with Up but has virtual key 104, and a
// composed letter gives all zeros.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodesTest,
    testing::Values(QtKeyCase{"CursorUp", Qt::Key_Up, false, {38, 0x48, true}},
                    QtKeyCase{"KeypadUpWithoutNumLock", Qt::Key_Up, true, {38, 0x48, false}},
                    QtKeyCase{"KeypadEightWithNumLock", Qt::Key_8, true, {104, 0x48, false}},
                    QtKeyCase{"MainEight", Qt::Key_8, false, {56, 0x09, false}},
                    QtKeyCase{"MainEnter", Qt::Key_Return, false, {13, 0x1C, false}},
                    QtKeyCase{"KeypadEnter", Qt::Key_Enter, true, {13, 0x1C, true}},
                    QtKeyCase{"Delete", Qt::Key_Delete, false, {46, 0x53, true}},
                    QtKeyCase{"KeypadStar", Qt::Key_Asterisk, true, {106, 0x37, false}},
                    QtKeyCase{"CtrlAltKeypadStarOnX", Qt::Key_ClearGrab, true, {106, 0x37, false}},
                    QtKeyCase{"F1", Qt::Key_F1, false, {112, 0x3B, false}},
                    QtKeyCase{"F11", Qt::Key_F11, false, {122, 0x57, false}},
                    QtKeyCase{"LetterQ", Qt::Key_Q, false, {81, 0x10, false}},
                    QtKeyCase{"ShiftTab", Qt::Key_Backtab, false, {9, 0x0F, false}},
                    QtKeyCase{"DeadCircumflex", Qt::Key_Dead_Circumflex, false, {221, 0x1A, false}},
                    QtKeyCase{"ComposedLetterHasNoVirtualKey", Qt::Key_Eacute, false, {0, 0, false}}),
    [](const testing::TestParamInfo<QtKeyCase>& Info) { return Info.param.Name; });

}  // namespace
