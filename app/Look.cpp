#include "app/Look.h"

#include <QApplication>
#include <QFont>

#include "app/Texts.h"

void ApplyProgramLook() {
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  QApplication::setStyle(QStringLiteral("Fusion"));
  // Liberation Sans has the narrow metrics the 105-pixel buttons were laid
  // out for; DejaVu Sans stands in where it is missing.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  QApplication::setFont(font);
}
