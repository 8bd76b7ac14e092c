/*
 * Narrows a widget's letter spacing step by step until a text fits a width, then gives the widget
 * that font.
 */
#include "platform/FitText.h"

#include <QFontMetrics>
#include <QWidget>

namespace {

// Tighter than this and letters begin to touch.
constexpr double kTightestSpacing = -1.0;
constexpr double kSpacingStep = 0.1;

}  // namespace

void FitText(QWidget* widget, const QString& text, int width) {
  QFont font = widget->font();
  // Spacing falls by kSpacingStep from 0 and stops as soon as the text fits or once it is no
  // longer above kTightestSpacing. A text that still does not fit keeps the tightest spacing that
  // was reached.
  for (double spacing = 0; QFontMetrics(font).horizontalAdvance(text) > width && spacing > kTightestSpacing;) {
    spacing -= kSpacingStep;
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  }
  widget->setFont(font);
}
