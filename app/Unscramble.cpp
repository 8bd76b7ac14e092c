/*
 * Restores a scrambled text unit by unit, dropping each high byte, so every result is below 256.
 */
#include "app/Unscramble.h"

QString Unscramble(const QString& stored) {
  QString plain(stored.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < stored.size(); ++i)
    plain[i] = QChar(static_cast<char16_t>((stored[i].unicode() & 0xFF) ^ 0x1A));
  return plain;
}
