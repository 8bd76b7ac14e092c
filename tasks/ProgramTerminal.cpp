/*
 * Shared setup for the program's telnet terminals. SetUpProgramTerminal fixes their common look
 * and behaviour, AimAtReceiver points one at the connected receiver, and StepsAfterLogin builds
 * what it types once connected.
 */
#include "tasks/ProgramTerminal.h"

#include <QLineEdit>

#include "tasks/ReceiverState.h"
#include "tasks/SshTerminalChannel.h"
#include "telnet/view/TelnetTerminal.h"

void SetUpProgramTerminal(TTelnetTerminal& terminal, int rows, int backRows, TBackColors backColor) {
  terminal.SetCols(80);
  terminal.SetRows(rows);
  terminal.SetBackRows(backRows);
  terminal.SetBackColor(backColor);
  terminal.SetOptions({vtoBackColor});
  terminal.SetLineHeight(15);
  terminal.SetCharWidth(8);
  terminal.SetTopMargin(4);
  terminal.SetBottomMargin(4);
  terminal.SetLeftMargin(6);
  terminal.SetRightMargin(6);
  terminal.SetMarginColor(0);
  terminal.BorderStyle = bsSingle;
  terminal.AutoRepaint = true;
  terminal.SetLocalEcho(false);
  terminal.SetAutoLF(false);
  terminal.SetAutoCR(false);
  terminal.SetMonoChrome(false);
  terminal.UpperLock = false;
  terminal.SetLog(false);
  terminal.SetXlat(true);
  terminal.FKeys = 1;
  terminal.Port = QStringLiteral("telnet");
  terminal.SetLocation(QStringLiteral("TELNET"));
}

void AimAtReceiver(TTelnetTerminal& terminal, const TReceiverState& state) {
  terminal.HostName = state.Edit1->text();
  terminal.Port = state.TelnetPortText;
  // Over telnet no channel is passed; over SSH a new channel is made from the endpoint that
  // Connect set.
  terminal.UseChannel(state.UseSsh ? std::make_unique<TSshTerminalChannel>(state.SshEndpoint) : nullptr);
}

std::vector<TTypedStep> StepsAfterLogin(const TReceiverState& state, std::vector<TTypedStep> login,
                                        std::vector<TTypedStep> rest) {
  if (state.UseSsh) {
    // E.g. login pauses of 2000 and 500 ms and a rest starting at 100 ms: over SSH the rest is
    // returned with its first pause at 2000 ms. With either list empty, no pause is moved.
    if (!rest.empty() && !login.empty()) rest.front().PauseMs = login.front().PauseMs;
    return rest;
  }
  login.insert(login.end(), rest.begin(), rest.end());
  return login;
}
