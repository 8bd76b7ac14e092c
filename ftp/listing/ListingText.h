#pragma once

#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>

// Small text and number rules shared by the listing parsers. Numbers are
// never parsed by a routine that could overflow: whatever a server sends
// either converts or is treated as "not a number".
namespace ListingText {

inline bool IsBlank(QChar c) { return c == u' '; }
// Trims control characters and blanks, as listing columns are separated by
// them; a non-breaking space belongs to a name and is kept.
QStringView Trimmed(QStringView text);

// Cuts a trimmed line at runs of blanks into at most `max` fields; returns
// how many it filled (so `max` when the line has that many or more).
int SplitFields(QStringView line, QStringView* fields, int max);

bool EqualsIgnoreCase(QStringView text, QLatin1StringView upperAscii);
bool StartsWithIgnoreCase(QStringView text, QLatin1StringView upperAscii);

// Digits only, at least one.
bool IsNumber(QStringView text);
// A digits-only text that fits an int.
bool ToInt(QStringView text, int& value);
int ToIntDef(QStringView text, int fallback);
// Optional sign and digits that fit 64 bits, else the fallback.
qint64 ToInt64Def(QStringView text, qint64 fallback);

// 1 to 12 for "JAN" to "DEC" in any letter case, 0 for anything else.
int MonthNumber(QStringView text);

// Raise EDateConvertError for a date or time that does not exist, with the
// texts the user sees for such an error.
QDate EncodeDate(int year, int month, int day);
QTime EncodeTime(int hour, int minute, int second, int msec);

}  // namespace ListingText
