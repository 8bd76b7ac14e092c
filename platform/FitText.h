#pragma once
#include <QString>

class QWidget;

// The window was laid out for a narrower font than the ones a Linux desktop
// has. A text that would run past the given width in the widget's font is
// set with its letters just close enough together to fit; others keep the
// font as it is.
void FitText(QWidget* widget, const QString& text, int width);

// Pixels a button caption keeps from each edge: the frame and a little air.
inline constexpr int kButtonCaptionInset = 4;
