/*
 * Tests how the terminal view turns key events into output. Events are delivered through
 * QApplication::sendEvent, as the window system would deliver them. The view reports typed
 * characters through OnKeyPress and function-key strings through OnKeyBuffer. Both go into one
 * string, with each buffer wrapped in angle brackets, so one comparison shows which path each key
 * took. Parameterised cases cover the key tables, modifiers and dead keys. Separate tests cover
 * OnKeyDown, the key-definition display, Xlat, local echo and focus.
 */
#include "telnet/view/TerminalView.h"
#include "tests/terminal_view/ViewHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct KeyStroke {
  int Key;
  Qt::KeyboardModifiers Mods;
  const char16_t* Text;
};

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Keypad = Qt::KeypadModifier;

// Stores the message box title and text for inspection instead of showing a dialog.
class KeyRecordingView : public TTerminalView {
 public:
  QString Title, Message;

 protected:
  void ShowMessage(const QString& BoxTitle, const QString& Text) override {
    Title = BoxTitle;
    Message = Text;
  }
};

// Keys go through the application as the window system delivers them; the
// view's output is recorded as typed characters, with function-key strings
// in angle brackets.
class TerminalKeyboard : public testing::Test {
 protected:
  KeyRecordingView View;
  QString Output;

  // Both handlers are set before the view is shown. Focus is asserted because the view handles
  // keys only while it has focus, as the last test shows.
  void SetUp() override {
    View.OnKeyPress = [this](TCustomTerminalView*, QChar& Key) { Output += Key; };
    View.OnKeyBuffer = [this](TCustomTerminalView*, const QChar* Buffer, int Len) {
      Output += '<' + QString(Buffer, Len) + '>';
    };
    View.show();
    View.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&View));
    View.setFocus();
    ASSERT_TRUE(View.hasFocus());
  }

  void Press(const KeyStroke& Stroke) { Press(&View, Stroke); }
  // The static form can target another widget. sendEvent delivers synchronously, so the event can
  // live on the stack.
  static void Press(QObject* Target, const KeyStroke& Stroke) {
    QKeyEvent Event(QEvent::KeyPress, Stroke.Key, Stroke.Mods, QString::fromUtf16(Stroke.Text));
    QApplication::sendEvent(Target, &Event);
  }
};

struct KeyCase {
  const char* Name;
  int FKeys;
  std::vector<KeyStroke> Strokes;
  const char16_t* Output;
};

void PrintTo(const KeyCase& Case, std::ostream* Out) { *Out << Case.Name << " (FKeys " << Case.FKeys << ")"; }

class KeyMapping : public TerminalKeyboard, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMapping, TurnsKeysIntoCharactersOrFunctionKeyStrings) {
  // FKeys selects the key table. With 0, Tab gives "\x1B[Z" instead of a typed tab.
  View.FKeys = GetParam().FKeys;
  for (const KeyStroke& Stroke : GetParam().Strokes) Press(Stroke);
  EXPECT_EQ(Output, QString::fromUtf16(GetParam().Output));
}

// A dead key combines with the next letter into a single translated code. A letter that cannot
// take the accent clears the pending accent and is typed plain. Home and F5 give nothing in table
// 1, keypad Enter types a bare CR, and Alt combinations produce no output.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapping,
    testing::Values(
        KeyCase{"Up", 1, {{Qt::Key_Up, None, u""}}, u"<\x1B[A>"},
        KeyCase{"KeypadEightWithoutNumLock", 1, {{Qt::Key_Up, Keypad, u""}}, u"<\x1B[A>"},
        KeyCase{"HomeHasNoVt100String", 1, {{Qt::Key_Home, None, u""}}, u""},
        KeyCase{"F5HasNoVt100String", 1, {{Qt::Key_F5, None, u""}}, u""},
        KeyCase{"F11", 1, {{Qt::Key_F11, None, u""}}, u"<\x1B[28~>"},
        KeyCase{"EnterSendsCrLf", 1, {{Qt::Key_Return, None, u"\r"}}, u"<\r\n>"},
        KeyCase{"KeypadEnterTypesCr", 1, {{Qt::Key_Enter, Keypad, u"\r"}}, u"\r"},
        KeyCase{"Backspace", 1, {{Qt::Key_Backspace, None, u"\b"}}, u"\b"},
        KeyCase{"DeleteSendsDel", 1, {{Qt::Key_Delete, None, u"\x7F"}}, u"<\x7F>"},
        KeyCase{"Tab", 1, {{Qt::Key_Tab, None, u"\t"}}, u"\t"},
        KeyCase{"TabInTheScoTable", 0, {{Qt::Key_Tab, None, u"\t"}}, u"<\x1B[Z>"},
        KeyCase{"Escape", 1, {{Qt::Key_Escape, None, u"\x1B"}}, u"\x1B"},
        KeyCase{"CtrlC", 1, {{Qt::Key_C, Qt::ControlModifier, u"\x03"}}, u"\x03"},
        KeyCase{"Letter", 1, {{Qt::Key_A, None, u"a"}}, u"a"},
        KeyCase{"ShiftLetter", 1, {{Qt::Key_A, Qt::ShiftModifier, u"A"}}, u"A"},
        KeyCase{"CapsLockLetter", 1, {{Qt::Key_A, None, u"A"}}, u"A"},
        KeyCase{"CapsLockShiftLetter", 1, {{Qt::Key_A, Qt::ShiftModifier, u"a"}}, u"A"},
        KeyCase{"KeypadDigitWithNumLock", 1, {{Qt::Key_5, Keypad, u"5"}}, u"5"},
        KeyCase{"PunctuationComesAsText", 1, {{Qt::Key_Slash, None, u"/"}}, u"/"},
        KeyCase{"AltKeysAreLeftToTheWindow", 1, {{Qt::Key_X, Qt::AltModifier, u"x"}}, u""},
        KeyCase{"CircumflexE", 1, {{Qt::Key_Dead_Circumflex, None, u""}, {Qt::Key_E, None, u"e"}}, u"\x88"},
        KeyCase{"DiaeresisU",
                1,
                {{Qt::Key_Dead_Diaeresis, Qt::ShiftModifier, u""}, {Qt::Key_U, None, u"u"}},
                u"\x9A"},
        KeyCase{"CircumflexXClearsThePendingAccent",
                1,
                {{Qt::Key_Dead_Circumflex, None, u""}, {Qt::Key_X, None, u"x"}, {Qt::Key_E, None, u"e"}},
                u"xe"}),
    [](const testing::TestParamInfo<KeyCase>& Info) { return Info.param.Name; });

TEST_F(TerminalKeyboard, OnKeyDownSeesTheCodesAndCanConsumeTheKey) {
  std::vector<TKeyCodes> Seen;
  // OnKeyDown receives the virtual key, scan code and extended flag. Setting VirtKey to 0 consumes
  // the key, so nothing is output. Up arrives as 38, 0x48, extended, and A as 65, 0x1E, not
  // extended.
  View.OnKeyDown = [&](TCustomTerminalView*, int& VirtKey, TShiftState&, bool&, uint16_t& ScanCode, bool& Ext) {
    Seen.push_back({VirtKey, ScanCode, Ext});
    VirtKey = 0;
  };
  Press({Qt::Key_Up, None, u""});
  Press({Qt::Key_A, None, u"a"});
  EXPECT_EQ(Output, "");
  EXPECT_EQ(Seen, (std::vector<TKeyCodes>{{38, 0x48, true}, {65, 0x1E, false}}));
}

TEST_F(TerminalKeyboard, OnKeyDownMayTurnOneKeyIntoAnother) {
  View.OnKeyDown = [](TCustomTerminalView*, int& VirtKey, TShiftState&, bool&, uint16_t& ScanCode, bool& Ext) {
    // F1 + 4 is F5. Rewriting it to Up, with Up's scan code and extended flag, makes F5 send Up's
    // string.
    if (VirtKey != VirtualKey::F1 + 4) return;
    VirtKey = VirtualKey::Up;
    ScanCode = 0x48;
    Ext = true;
  };
  Press({Qt::Key_F5, None, u""});
  EXPECT_EQ(Output, u"<\x1B[A>");
}

TEST_F(TerminalKeyboard, CtrlAltKeypadStarShowsTheNextKeysDefinition) {
  // Ctrl+Alt+keypad * arms a display for the next key only. That key is described in a message and
  // on the clipboard, and is not sent.
  Press({Qt::Key_Asterisk, Keypad | Qt::ControlModifier | Qt::AltModifier, u"*"});
  Press({Qt::Key_Up, None, u""});
  EXPECT_EQ(View.Title, "Key definition from keymap1.cfg");
  EXPECT_EQ(View.Message, "48, ssNormal, TRUE, '\\x1B[A'");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), View.Message);
  EXPECT_EQ(Output, "") << "the key itself is not sent";
  Press({Qt::Key_Up, None, u""});
  EXPECT_EQ(Output, u"<\x1B[A>") << "the display is armed for one key only";
}

TEST_F(TerminalKeyboard, XlatOffTypesCharactersUntranslated) {
  // Turning Xlat off sets the screen's TranslateReceived, so the dead-key combination comes out as
  // the composed character itself.
  View.SetXlat(false);
  EXPECT_TRUE(View.Screen().TranslateReceived);
  Press({Qt::Key_Dead_Circumflex, None, u""});
  Press({Qt::Key_E, None, u"e"});
  EXPECT_EQ(Output, u"\u00EA");
}

TEST_F(TerminalKeyboard, LocalEchoWritesTypedCharactersOnTheScreen) {
  View.SetLocalEcho(true);
  Press({Qt::Key_O, None, u"o"});
  Press({Qt::Key_K, None, u"k"});
  // The text lands on row 1 because row 0 holds the view's starting word.
  EXPECT_EQ(RowText(View.Screen(), 1), "ok");
}

TEST_F(TerminalKeyboard, KeysOfOtherWindowsAndAfterFocusLossPassUntouched) {
  QLineEdit Other;
  // Keys sent to another widget reach it unchanged and produce no output from the view.
  Press(&Other, {Qt::Key_Up, None, u""});
  Press(&Other, {Qt::Key_X, None, u"x"});
  EXPECT_EQ(Other.text(), "x");
  EXPECT_EQ(Output, "");

  EXPECT_TRUE(View.Screen().Focused);
  // Clearing focus also clears Screen().Focused, and keys are no longer handled.
  View.clearFocus();
  EXPECT_FALSE(View.Screen().Focused);
  Press({Qt::Key_Up, None, u""});
  EXPECT_EQ(Output, "") << "the key pre-processor is gone with the focus";
}

}  // namespace
