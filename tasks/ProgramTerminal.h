#pragma once
#include <vector>

#include "tasks/TypedSequence.h"
#include "telnet/screen/Screen.h"

class TTelnetTerminal;
struct TReceiverState;

// Gives one of the program's terminals the settings the three share: 80
// columns of 8 × 15 cells in the console's margins, VT100 keys, Latin-1 typed
// as code page 437, no echo or log; each has its own height, back-scroll and
// background.
void SetUpProgramTerminal(TTelnetTerminal& terminal, int rows, int backRows, TBackColors backColor);


// Points a terminal at the receiver as Connect reached it: its telnet port,
// or an SSH shell.
void AimAtReceiver(TTelnetTerminal& terminal, const TReceiverState& state);

// What a terminal types once connected: the login steps, then the rest.
// Over SSH, which has logged in, the login is left out and its first pause,
// the wait for the receiver's prompt, goes to the first step of the rest.
std::vector<TTypedStep> StepsAfterLogin(const TReceiverState& state, std::vector<TTypedStep> login,
                                        std::vector<TTypedStep> rest);
