#pragma once
#include "telnet/screen/Screen.h"

class TTelnetTerminal;

// Gives one of the program's terminals the settings the three share: 80
// columns of 8 × 15 cells in the console's margins, VT100 keys, Latin-1 typed
// as code page 437, no echo or log; each has its own height, back-scroll and
// background.
void SetUpProgramTerminal(TTelnetTerminal& terminal, int rows, int backRows, TBackColors backColor);

