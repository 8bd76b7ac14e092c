/*
 * Shows a Telnet terminal for the receiver and logs in to it by typing. OpenSession drops any
 * typing left over and aims the terminal at the receiver held in state_, then connects. Once a
 * connection succeeds, typing_ sends the texts of state_'s Edit2 and Edit3 fields, each after a
 * pause, then "cd /", arranged by StepsAfterLogin. Ctrl+V or a right click pastes the clipboard
 * into the session. Shutdown cancels the typing before disconnecting.
 */
#include "app/TelnetConsolePanel.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>

#include "tasks/ProgramTerminal.h"
#include "telnet/view/TelnetTerminal.h"

namespace {

// The wait in milliseconds before each typed line.
constexpr int kLoginPauseMs = 3000;
// The character code the terminal reports for Ctrl+V.
constexpr char16_t kCtrlV = 22;

}  // namespace

TTelnetConsolePanel::TTelnetConsolePanel(QWidget* parent, TReceiverState& state)
    : QWidget(parent), state_(state), typing_(this) {
  GroupBox4 = new QGroupBox(QStringLiteral("Telnet"), this);
  GroupBox4->setGeometry(0, 0, 657, 345);
  TelnetTerminal1 = new TTelnetTerminal(this);
  TelnetTerminal1->setGeometry(7, 16, 646, 321);
  SetUpProgramTerminal(*TelnetTerminal1, 20, 20, vtsGreen);
  TelnetTerminal1->OnSessionConnected = [this](TTelnetTerminal*) { TelnetTerminal1SessionConnected(); };
  TelnetTerminal1->OnKeyPress = [this](TCustomTerminalView*, QChar& key) { TelnetTerminal1KeyPress(key); };
  TelnetTerminal1->OnMouseDown = [this](TCustomTerminalView*, Qt::MouseButton button, Qt::KeyboardModifiers, int,
                                        int) { TelnetTerminal1MouseDown(button); };
}

void TTelnetConsolePanel::OpenSession() {
  // Nothing of the login into an earlier session may reach the new one.
  typing_.Cancel();
  AimAtReceiver(*TelnetTerminal1, state_);
  TelnetTerminal1->Screen().AutoWrap = true;
  TelnetTerminal1->Connect();
}

void TTelnetConsolePanel::TelnetTerminal1SessionConnected() {
  // A failed attempt has no session to log in to.
  if (TelnetTerminal1->Error != 0) return;
  TTelnetTerminal* terminal = TelnetTerminal1;
  // The sender captures the terminal, not the panel, and every typed line ends in CR as if Enter
  // was pressed.
  typing_.Start(*state_.Clock, [terminal](const QString& text) { terminal->SendText(text); },
                StepsAfterLogin(state_,
                                {{kLoginPauseMs, state_.Edit2->text() + "\r"}, {kLoginPauseMs, state_.Edit3->text() + "\r"}},
                                {{kLoginPauseMs, QStringLiteral("cd /\r")}}));
}

void TTelnetConsolePanel::TelnetTerminal1KeyPress(QChar& key) {
  if (key.unicode() == kCtrlV) PasteClipboard();
}

void TTelnetConsolePanel::TelnetTerminal1MouseDown(Qt::MouseButton button) {
  if (button == Qt::RightButton) PasteClipboard();
}

void TTelnetConsolePanel::PasteClipboard() {
  const QString text = QGuiApplication::clipboard()->text();
  // An empty clipboard sends nothing.
  if (text.isEmpty()) return;
  try {
    TelnetTerminal1->SendText(text);
  } catch (const std::exception& error) {
    state_.ShowError(error);
  }
}

void TTelnetConsolePanel::Shutdown() {
  // Canceling first keeps a queued login line from reaching the session being closed.
  typing_.Cancel();
  TelnetTerminal1->Disconnect();
}
