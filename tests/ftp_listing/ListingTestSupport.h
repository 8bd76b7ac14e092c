#pragma once

#include <QDate>
#include <QStringList>

#include "ftp/listing/DirectoryListing.h"

// Every test parses against the same "today", so that dates shown without a
// year resolve the same on any day the tests run.
inline const QDate kToday(2026, 6, 15);

inline TDirectoryListing MakeListing(const QStringList& lines, bool detailed = true,
                                     bool fromMLSD = false, QDate today = kToday) {
  return TDirectoryListing({lines, detailed, fromMLSD, QStringLiteral("UNIX Type: L8")},
                           [today] { return today; });
}

inline QDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 999) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
