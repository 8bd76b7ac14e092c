#include "ftp/listing/ListParsers.h"
#include "ftp/listing/ListingText.h"

#include <limits>

using namespace ListingText;

namespace {

char16_t Upper(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') ? u - 32 : u;
}

bool OneOf(QChar c, const char16_t* set) {
  const char16_t u = Upper(c);
  for (; *set; ++set)
    if (*set == u) return true;
  return false;
}

// The ten-character mode column of ls -l, accepting the letters that the
// various ls flavours and servers put there (ACL, hidden, ...).
bool IsPermissionField(QStringView text) {
  if (text.size() < 10) return false;
  static const char16_t* const allowed[10] = {u"LD-BCPS", u"TSRWX-",  u"TSRWX-A", u"TSRWX-",
                                               u"TSRWX-H", u"TSRWX-",  u"TSRWX-Y", u"TSRWX-A",
                                               u"TSRWX-",  u"TSRWX-"};
  for (int i = 0; i < 10; ++i)
    if (!OneOf(text[i], allowed[i])) return false;
  return true;
}

// Lines led by an inode number and a block count before the mode column.
bool IsInodeLedLine(QStringView line) {
  QStringView fields[4];
  if (SplitFields(line, fields, 4) <= 3) return false;
  if (!IsNumber(fields[0])) return false;
  return IsPermissionField(fields[1]) || (IsNumber(fields[1]) && IsPermissionField(fields[2]));
}

// The test used to recognise the format: stricter than the shape of an
// entry, since other formats also start with a mode column.
bool IsUnixEntryLine(QStringView line) {
  if (!IsPermissionField(line)) return IsInodeLedLine(line);
  const char16_t type = Upper(line[0]);
  if (type == u'C' || type == u'B') return true;
  QStringView fields[10];
  if (SplitFields(line, fields, 10) <= 9) return true;
  const bool clockSuffix = EqualsIgnoreCase(fields[9], QLatin1StringView("AM")) ||
                           EqualsIgnoreCase(fields[9], QLatin1StringView("PM"));
  return !clockSuffix && (fields[8].contains(u':') || MonthNumber(fields[6].left(3)) == 0);
}

// Once the format is known, every line with a mode column is an entry.
bool HasEntryShape(QStringView line) { return IsPermissionField(line) || IsInodeLedLine(line); }

bool IsTotalLine(QStringView line) {
  return StartsWithIgnoreCase(line, QLatin1StringView("TOTAL")) && !line.endsWith(u':');
}

bool IsFolderHeading(QStringView line) {
  return line.endsWith(u':') && !IsPermissionField(line);
}

bool IsUnitreeHeader(QStringView line) {
  return line.startsWith(u'/') && line.endsWith(u").") && line.contains(u'(');
}

bool IsMigrationStatus(QStringView field) { return field == u"AR" || field == u"DK"; }

bool IsUnitreeLine(QStringView line) {
  QStringView fields[5];
  if (SplitFields(line, fields, 5) >= 5 && IsMigrationStatus(fields[4])) return true;
  return IsUnitreeHeader(line);
}

bool AcceptsListing(const QStringList& lines, bool unitree) {
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    if (IsUnixEntryLine(line)) return IsUnitreeLine(line) == unitree;
    if (!IsTotalLine(line) && !IsFolderHeading(line)) return false;
  }
  return false;
}

// Lines such as "-rw-r--r-- 1 1234 Jan 10 12:00 name" (optionally led by
// inode and block columns) carry neither owner nor group.
bool HasOwnerAndGroup(QStringView line) {
  QStringView fields[8];
  const int count = SplitFields(line, fields, 8);
  int first = 0;
  if (first < count && IsNumber(fields[first])) {
    ++first;
    if (first < count && IsNumber(fields[first])) ++first;
  }
  if (count - first <= 5) return true;
  const QStringView* f = fields + first;
  const bool dateFollowsSize = MonthNumber(f[3]) != 0 && IsNumber(f[4]) &&
                               (IsNumber(f[5]) || f[5].contains(u':'));
  return !dateFollowsSize;
}

// Walks a line field by field. Text put back in front of the rest lives in
// an own buffer, so views handed out before a put-back must be used up
// before it.
class FieldCursor {
 public:
  explicit FieldCursor(const QString& line) : rest_(line) {
    while (!rest_.isEmpty() && IsBlank(rest_.front())) rest_ = rest_.mid(1);
  }

  QStringView Rest() const { return rest_; }

  QStringView PeekNext() const {
    const qsizetype blank = rest_.indexOf(u' ');
    return blank < 0 ? rest_ : rest_.left(blank);
  }

  QStringView Next() {
    const QStringView field = PeekNext();
    qsizetype pos = field.size();
    while (pos < rest_.size() && IsBlank(rest_[pos])) ++pos;
    rest_ = rest_.mid(pos);
    return field;
  }

  void PutBack(QStringView text) {
    QString joined;
    joined.reserve(text.size() + 1 + rest_.size());
    joined.append(text).append(u' ').append(rest_);
    buffer_ = std::move(joined);
    rest_ = buffer_;
  }

  // Splits a date such as 2011-01-10 or 01/10/2011 into separate fields.
  void SplitNextFieldAtDateSeparators() {
    const QStringView field = PeekNext();
    if (!field.contains(u'-') && !field.contains(u'/')) return;
    QString split = field.toString();
    split.replace(u'-', u' ').replace(u'/', u' ');
    const QStringView after = rest_.mid(field.size());
    buffer_ = split.append(after);
    rest_ = buffer_;
  }

 private:
  QString buffer_;
  QStringView rest_;
};

struct DateParts {
  int year, month, day;
  int hour = 0, minute = 0, second = 0;
};

// Today's date split once per listing rather than once per line.
struct Today {
  explicit Today(QDate date) { date.getDate(&year, &month, &day); }
  int year, month, day;
};

// Owner, group and permission columns repeat from line to line; sharing the
// text of the previous line keeps a large listing from allocating them anew.
class ColumnTexts {
 public:
  QString Owner(QStringView text) { return Share(owner_, text); }
  QString Group(QStringView text) { return Share(group_, text); }
  QString Permissions(QStringView text) { return Share(permissions_, text); }

 private:
  static QString Share(QString& last, QStringView text) {
    if (last != text) last = text.toString();
    return last;
  }
  QString owner_, group_, permissions_;
};

// Day, month and an optional leading year: "Jan 10", "2011-01-10",
// "10-01-2011" (month first while it can be one), "31-01-2011".
bool TakeMonthAndDay(FieldCursor& cursor, DateParts& date) {
  bool yearWritten = false;
  QStringView field = cursor.Next();
  if (field.size() > 3) {
    yearWritten = ToInt(field, date.year);
    field = cursor.Next();
  }
  if (IsNumber(field)) {
    const int value = ToIntDef(field, std::numeric_limits<int>::max());
    if (value <= 12) {
      date.month = value;
      date.day = ToIntDef(cursor.Next(), date.day);
    } else {
      date.day = value;
      date.month = ToIntDef(cursor.Next(), date.month);
    }
  } else {
    date.month = MonthNumber(field);
    date.day = ToIntDef(cursor.Next(), date.day);
  }
  return yearWritten;
}

// A time stands for the most recent such day: ls shows times instead of
// years for entries of the last months. A year written in the date wins.
void TakeYearOrTime(FieldCursor& cursor, DateParts& date, bool yearWritten, const Today& today) {
  const QStringView field = cursor.Next();
  if (!field.contains(u':')) {
    date.year = ToIntDef(field, date.year);
    return;
  }
  if (!yearWritten) {
    const bool notLater =
        date.month < today.month || (date.month == today.month && date.day <= today.day);
    date.year = notLater ? today.year : today.year - 1;
  }
  int* const parts[3] = {&date.hour, &date.minute, &date.second};
  int index = 0;
  for (QStringView part : field.tokenize(u':')) {
    if (index < 3) *parts[index] = ToIntDef(part, 0);
    ++index;
  }
  if (index >= 3 && IsNumber(cursor.PeekNext())) date.year = ToIntDef(cursor.Next(), date.year);
}

TFtpEntryType TypeFromLetter(char16_t letter) {
  switch (letter) {
    case u'B': return etBlockDevice;
    case u'C': return etCharDevice;
    case u'D': return etDirectory;
    case u'L': return etSymbolicLink;
    case u'P': return etFifo;
    case u'S': return etSocket;
    default: return etFile;
  }
}

// False when the line names nothing.
bool SetNameAndLink(TUnixFTPListItem& item, QString name, const QString& path) {
  if (item.EntryType() == etSymbolicLink) {
    const qsizetype arrow = name.indexOf(QLatin1StringView(" -> "));
    if (arrow >= 0) {
      QString target = name.mid(arrow + 4);
      name.truncate(arrow);
      if (target.endsWith(u'/')) {
        target.chop(1);
        item.SetEntryType(etSymbolicLinkDir);
      }
      item.SetLinkTarget(target);
    }
  }
  if (name.endsWith(u'/') || name.endsWith(u'*')) name.chop(1);
  if (path.isEmpty()) {
    item.SetEntryName(name);
    return !name.isEmpty();
  }
  QString full = path + u'/' + name;
  if (full.startsWith(QLatin1StringView("./"))) full.remove(0, 2);
  if (full.startsWith(u'/')) full.remove(0, 1);
  item.SetEntryName(full);
  return !name.isEmpty();
}

// Owner, group and size; `cursor` stands at the owner column. Unitree puts
// its migration status (AR or DK) before the size.
void TakeOwnerGroupSize(FieldCursor& cursor, TUnixFTPListItem& item, bool hasOwnerGroup,
                        ColumnTexts& texts) {
  QStringView owner, group, size;
  if (hasOwnerGroup) {
    owner = cursor.Next();
    group = cursor.Next();
  }
  if (IsMigrationStatus(cursor.PeekNext())) cursor.Next();
  if (!cursor.Rest().isEmpty() && cursor.Rest().front().isLetter()) {
    size = group;
    group = owner;
    owner = QStringView();
  } else {
    size = cursor.Next();
    if (size.contains(u',')) {
      // Major and minor device numbers, "1, 3" (or "1,3" in one column).
      if (size.endsWith(u',')) cursor.Next();
      size = QStringView();
    }
  }
  item.SetOwner(texts.Owner(owner));
  item.SetGroup(texts.Group(group));
  item.SetByteSize(ToInt64Def(size, 0));
}

// False when the line names nothing; EDateConvertError for a date that
// does not exist.
bool ParseUnixLine(TUnixFTPListItem& item, const QString& path, const Today& today,
                   ColumnTexts& texts) {
  const QString& line = item.SourceLine();
  FieldCursor cursor(line);
  if (!IsPermissionField(cursor.PeekNext())) {
    item.SetInode(ToInt64Def(cursor.Next(), 0));
    if (!IsPermissionField(cursor.PeekNext())) item.SetBlocks(ToInt64Def(cursor.Next(), 0));
  }
  const QStringView permissions = cursor.Next();
  item.SetPermissionField(texts.Permissions(permissions));
  item.SetEntryType(TypeFromLetter(permissions.isEmpty() ? 0 : Upper(permissions.front())));

  const QStringView links = cursor.Next();
  bool hasOwnerGroup = false;
  if (!EqualsIgnoreCase(links, QLatin1StringView("FOLDER"))) {
    if (links.size() >= 4 && links.startsWith(u'0')) {
      // The link count ran into the next column ("0root").
      item.SetLinkCount(0);
      cursor.PutBack(links.mid(1));
    } else {
      item.SetLinkCount(ToInt64Def(links, 0));
    }
    hasOwnerGroup = HasOwnerAndGroup(line);
  }
  TakeOwnerGroupSize(cursor, item, hasOwnerGroup, texts);

  cursor.SplitNextFieldAtDateSeparators();
  DateParts date{today.year, today.month, today.day};
  const bool yearWritten = TakeMonthAndDay(cursor, date);
  TakeYearOrTime(cursor, date, yearWritten, today);
  const bool named = SetNameAndLink(item, cursor.Rest().toString(), path);
  item.SetModifiedTime(EncodeDate(date.year, date.month, date.day),
                       EncodeTime(date.hour, date.minute, date.second, 999));
  return named;
}

// Reads a listing line by line. Recursive listings (ls -R) name each folder
// in a heading line; the entries below it are named with that folder in
// front.
class UnixListingReader {
 public:
  UnixListingReader(TFtpSessionListItems& items, QDate today, QStringList& skipped)
      : today_(today), gatherer_(items, skipped) {}

  void Read(const QString& line) {
    if (HasEntryShape(line)) {
      gatherer_.AddEntry(std::make_unique<TUnixFTPListItem>(), line, [this](TFtpSessionListItem& item) {
        return ParseUnixLine(static_cast<TUnixFTPListItem&>(item), path_, today_, texts_);
      });
      return;
    }
    if (line.isEmpty() || line.startsWith(QLatin1StringView("/bin/ls:")) || IsUnitreeHeader(line)) {
      gatherer_.EndRun();
      return;
    }
    if (gatherer_.TakeNameRest(line) || IsTotalLine(line)) return;
    if (!IsFolderHeading(line)) {
      gatherer_.Skip(line);
      return;
    }
    path_ = line.left(line.size() - 1);
    gatherer_.EndRun();
  }

 private:
  QString path_;
  const Today today_;
  ColumnTexts texts_;
  TListingGatherer gatherer_;
};

class TUnixListParser : public TFtpListParser {
 public:
  QString Identifier() const override { return QStringLiteral("Unix"); }

  bool CheckListing(const QStringList& lines, const QString&, bool) const override {
    return AcceptsListing(lines, false);
  }

  bool ParseListing(const QStringList& lines, TFtpSessionListItems& items, QDate today,
                    QStringList& skipped) const override {
    items.Reserve(items.Count() + static_cast<int>(lines.size()));
    UnixListingReader reader(items, today, skipped);
    for (const QString& line : lines) reader.Read(line);
    return true;
  }

  bool ParseLine(TFtpSessionListItem& item, const QString& path, QDate today) const override {
    auto* unixItem = dynamic_cast<TUnixFTPListItem*>(&item);
    if (!unixItem) return false;
    ColumnTexts texts;
    ParseUnixLine(*unixItem, path, Today(today), texts);
    return true;
  }

  std::unique_ptr<TFtpSessionListItem> MakeItem() const override {
    return std::make_unique<TUnixFTPListItem>();
  }
};

class TUnitreeListParser : public TUnixListParser {
 public:
  QString Identifier() const override { return QStringLiteral("Unitree"); }
  bool CheckListing(const QStringList& lines, const QString&, bool) const override {
    return AcceptsListing(lines, true);
  }
};

}  // namespace

const TFtpListParser& UnixListParser() {
  static const TUnixListParser parser;
  return parser;
}

const TFtpListParser& UnitreeListParser() {
  static const TUnitreeListParser parser;
  return parser;
}
