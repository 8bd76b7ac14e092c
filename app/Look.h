#pragma once

// The program's style and window font (a small sans serif 11 pixels high),
// set once on the application before any window is made.
void ApplyProgramLook();
