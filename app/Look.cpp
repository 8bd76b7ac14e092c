#include "app/Look.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

#include "app/Texts.h"

namespace {

// Space between the frame's left edge and the title, and around the title
// text where the frame line is left out.
constexpr int kTitleIndent = 8;
constexpr int kTitlePadding = 2;

QRect TitleRect(const QStyleOptionComplex* option) {
  const auto* box = static_cast<const QStyleOptionGroupBox*>(option);
  if (box->text.isEmpty()) return {};
  const int width = option->fontMetrics.horizontalAdvance(box->text) + 2 * kTitlePadding;
  return {option->rect.left() + kTitleIndent, option->rect.top(), width, option->fontMetrics.height()};
}

QRect FrameRect(const QStyleOptionComplex* option) {
  return option->rect.adjusted(0, option->fontMetrics.height() / 2, 0, 0);
}

// The etched line of a group box: a shadow line with a light line beside it.
void DrawEtchedFrame(QPainter* painter, const QRect& frame, const QPalette& palette) {
  const QRect line = frame.adjusted(0, 0, -1, -1);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(palette.color(QPalette::Light));
  painter->drawRect(line.translated(1, 1).adjusted(0, 0, -1, -1));
  painter->setPen(palette.color(QPalette::Mid));
  painter->drawRect(line.adjusted(0, 0, -1, -1));
}

}  // namespace

TProgramStyle::TProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QRect TProgramStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                    const QWidget* widget) const {
  if (control != CC_GroupBox) return QProxyStyle::subControlRect(control, option, part, widget);
  switch (part) {
    case SC_GroupBoxLabel: return TitleRect(option);
    case SC_GroupBoxFrame: return FrameRect(option);
    case SC_GroupBoxContents: return option->rect.adjusted(2, option->fontMetrics.height(), -2, -2);
    default: return {};
  }
}

void TProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
  if (control != CC_GroupBox) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const auto* box = static_cast<const QStyleOptionGroupBox*>(option);
  const QRect title = TitleRect(option);
  painter->save();
  painter->setClipRegion(QRegion(option->rect) - QRegion(title));
  DrawEtchedFrame(painter, FrameRect(option), option->palette);
  painter->restore();
  if (!title.isEmpty())
    drawItemText(painter, title, Qt::AlignCenter | Qt::TextShowMnemonic, option->palette,
                 option->state & State_Enabled, box->text, QPalette::WindowText);
}

void ApplyProgramLook() {
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  QApplication::setStyle(new TProgramStyle);
  // Liberation Sans has the narrow metrics the 105-pixel buttons were laid
  // out for; DejaVu Sans stands in where it is missing.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  QApplication::setFont(font);
}
