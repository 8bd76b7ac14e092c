#include "app/Look.h"

#include <QApplication>
#include <QFont>

#include "app/Texts.h"

void ApplyProgramLook() {
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  QApplication::setStyle(QStringLiteral("Fusion"));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  QApplication::setFont(font);
}
