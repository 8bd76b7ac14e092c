/*
 * Hand-written loops over UTF-16 units for trimming, field splitting, ASCII-only case-insensitive
 * matching, overflow-checked decimal conversion, month names and checked date and time building.
 */
#include "ftp/listing/ListingText.h"

#include <limits>

#include "ftp/listing/ListingErrors.h"

namespace ListingText {

QStringView Trimmed(QStringView text) {
  // Any unit at or below U+0020 is trimmed, so tabs and CR go too while U+00A0 stays.
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= u' ') ++begin;
  while (end > begin && text[end - 1].unicode() <= u' ') --end;
  return text.mid(begin, end - begin);
}

int SplitFields(QStringView line, QStringView* fields, int max) {
  const QStringView text = Trimmed(line);
  int count = 0;
  qsizetype pos = 0;
  // Stops once `max` fields are filled and drops the rest: "a  b c" with max 2 gives "a" and "b".
  while (pos < text.size() && count < max) {
    qsizetype end = pos;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    // On the second blank of a run end equals pos, so runs add no empty fields.
    if (end > pos) fields[count++] = Trimmed(text.mid(pos, end - pos));
    pos = end + 1;
  }
  return count;
}

// Only a to z are raised, so patterns must be upper-case ASCII to ever match.
static char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 32 : c; }

bool StartsWithIgnoreCase(QStringView text, QLatin1StringView upperAscii) {
  if (text.size() < upperAscii.size()) return false;
  for (qsizetype i = 0; i < upperAscii.size(); ++i)
    if (UpperAscii(text[i].unicode()) != static_cast<char16_t>(upperAscii[i].unicode())) return false;
  return true;
}

bool EqualsIgnoreCase(QStringView text, QLatin1StringView upperAscii) {
  return text.size() == upperAscii.size() && StartsWithIgnoreCase(text, upperAscii);
}

bool IsNumber(QStringView text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

static bool ToUnsigned(QStringView digits, quint64 limit, quint64& value) {
  if (!IsNumber(digits)) return false;
  value = 0;
  for (QChar c : digits) {
    const quint64 digit = c.unicode() - u'0';
    // Checks value * 10 + digit <= limit before multiplying: with the int limit 2147483647,
    // "2147483648" fails at its last digit since 214748364 > (2147483647 - 8) / 10 = 214748363.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ToInt(QStringView text, int& value) {
  quint64 parsed = 0;
  if (!ToUnsigned(text, std::numeric_limits<int>::max(), parsed)) return false;
  value = static_cast<int>(parsed);
  return true;
}

int ToIntDef(QStringView text, int fallback) {
  int value = 0;
  return ToInt(text, value) ? value : fallback;
}

qint64 ToInt64Def(QStringView text, qint64 fallback) {
  // The sign is cut off first and the digits are limited to the qint64 maximum, so a lone sign
  // gives the fallback.
  const bool negative = text.startsWith(u'-');
  if (negative || text.startsWith(u'+')) text = text.mid(1);
  quint64 parsed = 0;
  if (!ToUnsigned(text, std::numeric_limits<qint64>::max(), parsed)) return fallback;
  const auto value = static_cast<qint64>(parsed);
  return negative ? -value : value;
}

int MonthNumber(QStringView text) {
  static const QLatin1StringView months[] = {
      QLatin1StringView("JAN"), QLatin1StringView("FEB"), QLatin1StringView("MAR"),
      QLatin1StringView("APR"), QLatin1StringView("MAY"), QLatin1StringView("JUN"),
      QLatin1StringView("JUL"), QLatin1StringView("AUG"), QLatin1StringView("SEP"),
      QLatin1StringView("OCT"), QLatin1StringView("NOV"), QLatin1StringView("DEC")};
  // Only exactly three letters can match; "June" gives 0.
  if (text.size() != 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (EqualsIgnoreCase(text, months[i])) return i + 1;
  return 0;
}

QDate EncodeDate(int year, int month, int day) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year and 1900 is not, so 29 February 1900 raises.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
      day <= days[month - 1] + (month == 2 && leap))
    return QDate(year, month, day);
  throw EDateConvertError(QStringLiteral("Invalid argument to date encode"));
}

QTime EncodeTime(int hour, int minute, int second, int msec) {
  // Second 60 is refused too, so a leap second raises.
  if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
      msec >= 0 && msec < 1000)
    return QTime(hour, minute, second, msec);
  throw EDateConvertError(QStringLiteral("Invalid argument to time encode"));
}

}  // namespace ListingText
