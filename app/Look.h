#pragma once
#include <QProxyStyle>

// The program's style: Fusion, except that a group box is drawn as the
// layout was designed for: its title sits on the frame's top edge, which runs
// through the middle of the title text, and the box's controls, placed just
// under the title, lie inside the frame instead of across it.
class TProgramStyle : public QProxyStyle {
 public:
  TProgramStyle();
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
};

// The program's style and window font (a small sans serif 11 pixels high),
// set once on the application before any window is made.
void ApplyProgramLook();
