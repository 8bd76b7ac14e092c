/*
 * Reads MLSD lines, each a run of semicolon-separated name=value facts, one blank, then the name.
 * ParseListing sorts each line into entry, run end, rest of a cut name or skipped line through
 * TListingGatherer. ParseLine splits the facts from the name, ReadFacts picks the known ones, and
 * the Take helpers fill a TMLSTFTPListItem.
 */
#include "ftp/listing/ListParsers.h"
#include "ftp/listing/ListingText.h"

using namespace ListingText;

namespace {

struct Facts {
  QStringView type, size, sizd, modify, create, lastAccess, perm, unixMode, unique, win32Ea;
  // These tell an absent fact from one sent empty, as "size=;", which the views alone cannot.
  bool hasSize = false, hasSizd = false, hasPerm = false;
};

Facts ReadFacts(QStringView text) {
  Facts facts;
  for (QStringView fact : text.tokenize(u';', Qt::SkipEmptyParts)) {
    const qsizetype equals = fact.indexOf(u'=');
    // A fact without '=' is ignored; a fact named twice keeps its last value, and unknown names
    // are dropped.
    if (equals < 0) continue;
    const QStringView name = fact.left(equals), value = fact.mid(equals + 1);
    auto is = [name](const char* upper) { return EqualsIgnoreCase(name, QLatin1StringView(upper)); };
    if (is("TYPE")) facts.type = value;
    else if (is("SIZE")) facts.size = value, facts.hasSize = true;
    else if (is("SIZD")) facts.sizd = value, facts.hasSizd = true;
    else if (is("MODIFY")) facts.modify = value;
    else if (is("CREATE")) facts.create = value;
    else if (is("WINDOWS.LASTACCESSTIME")) facts.lastAccess = value;
    else if (is("PERM")) facts.perm = value, facts.hasPerm = true;
    else if (is("UNIX.MODE")) facts.unixMode = value;
    else if (is("UNIQUE")) facts.unique = value;
    else if (is("WIN32.EA")) facts.win32Ea = value;
  }
  return facts;
}

// YYYYMMDDHHMMSS with optional fractions of a second, in UTC. A text not of
// that form gives an invalid value; a form naming an impossible date raises
// the date error as the Unix dates do.
QDateTime ParseTimeVal(QStringView text) {
  // The first 14 units must be digits, else the value is invalid rather than an error.
  if (text.size() < 14 || !IsNumber(text.left(14))) return {};
  QStringView fraction = text.mid(14);
  if (!fraction.isEmpty()) {
    if (!fraction.startsWith(u'.') || !IsNumber(fraction.mid(1))) return {};
    fraction = fraction.mid(1);
  }
  auto number = [text](int pos, int len) { return ToIntDef(text.mid(pos, len), 0); };
  // The fraction is cut or padded to three digits: ".5" gives 500 ms, ".123456" gives 123.
  const int msec = fraction.isEmpty() ? 0 : ToIntDef((fraction.left(3).toString() + "00").left(3), 0);
  // A well-formed text with month 13 raises EDateConvertError here instead of giving an invalid
  // value.
  const QDate date = EncodeDate(number(0, 4), number(4, 2), number(6, 2));
  const QTime time = EncodeTime(number(8, 2), number(10, 2), number(12, 2), msec);
  return QDateTime(date, time, Qt::UTC);
}

bool IsFolderType(QStringView type) {
  return EqualsIgnoreCase(type, QLatin1StringView("CDIR")) ||
         EqualsIgnoreCase(type, QLatin1StringView("PDIR")) ||
         EqualsIgnoreCase(type, QLatin1StringView("DIR"));
}

// proftpd writes "OS.unix=symlink", pure-ftpd "OS.unix=slink:<target>".
bool IsLinkType(QStringView type) {
  // The slink form needs its 13 letters followed by the end or a colon, so "OS.unix=slinky" is a
  // file.
  return EqualsIgnoreCase(type, QLatin1StringView("OS.UNIX=SYMLINK")) ||
         (EqualsIgnoreCase(type.left(13), QLatin1StringView("OS.UNIX=SLINK")) &&
          (type.size() == 13 || type[13] == u':'));
}

TFtpEntryType EntryTypeOf(QStringView type) {
  if (IsFolderType(type)) return etDirectory;
  return IsLinkType(type) ? etSymbolicLink : etFile;
}

char TypeLetterOfMode(quint32 mode, TFtpEntryType type) {
  // 0170000 masks the Unix file-type bits; a mode without them, as 0755, falls back on the type
  // from the type fact.
  switch (mode & 0170000) {
    case 0040000: return 'd';
    case 0100000: return '-';
    case 0060000: return 'b';
    case 0020000: return 'c';
    case 0010000: return 'p';
    case 0140000: return 's';
    case 0120000: return 'l';
    default: return type == etDirectory ? 'd' : type == etSymbolicLink ? 'l' : '-';
  }
}

// "drwxr-xr-x" from an octal mode such as 0755, with set-id and sticky bits.
QString UnixModeText(quint32 mode, TFtpEntryType type) {
  QString text(10, u'-');
  text[0] = QLatin1Char(TypeLetterOfMode(mode, type));
  const char* const letters = "rwxrwxrwx";
  // Bit 0 tests 0400 (owner read) down to bit 8 testing 0001, so 0755 gives "rwxr-xr-x".
  for (int bit = 0; bit < 9; ++bit)
    if (mode & (0400u >> bit)) text[1 + bit] = QLatin1Char(letters[bit]);
  // Set-id and sticky bits take the exec place, lower case over an x and upper case over a dash:
  // 04644 gives "-rwSr--r--".
  auto special = [&text](int pos, bool set, char16_t withExec, char16_t withoutExec) {
    if (set) text[pos] = text[pos] == u'-' ? withoutExec : withExec;
  };
  special(3, mode & 04000, u's', u'S');
  special(6, mode & 02000, u's', u'S');
  special(9, mode & 01000, u't', u'T');
  return text;
}

bool ParseOctal(QStringView text, quint32& value) {
  if (text.isEmpty() || text.size() > 7) return false;
  value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'7') return false;
    value = value * 8 + (c.unicode() - u'0');
  }
  return true;
}

void TakeSize(TMLSTFTPListItem& item, const Facts& facts) {
  QStringView size;
  bool present = facts.hasSize;
  if (present) size = facts.size;
  else if (item.EntryType() == etDirectory && facts.hasSizd) size = facts.sizd, present = true;
  const qint64 value = ToInt64Def(size, -1);
  // A signed, empty or missing value leaves the size unknown and the byte size 0.
  item.SetSizeKnown(present && IsNumber(size));
  item.SetByteSize(item.SizeKnown() ? value : 0);
}

void TakeDates(TMLSTFTPListItem& item, const Facts& facts) {
  const QDateTime modified = ParseTimeVal(facts.modify);
  item.SetModifiedKnown(modified.isValid());
  if (modified.isValid()) {
    const QDateTime local = modified.toLocalTime();
    item.SetModifiedTime(local.date(), local.time());
    item.SetModifiedTimeGmt(modified);
  }
  item.SetCreationDateGmt(ParseTimeVal(facts.create));
  item.SetLastAccessDateGmt(ParseTimeVal(facts.lastAccess));
}

void TakePermissionsAndIds(TMLSTFTPListItem& item, const Facts& facts) {
  quint32 mode = 0;
  // The perm fact is kept as sent and wins over unix.mode.
  if (facts.hasPerm) item.SetPermissionText(facts.perm.toString());
  else if (ParseOctal(facts.unixMode, mode)) item.SetPermissionText(UnixModeText(mode, item.EntryType()));
  item.SetUniqueID(facts.unique.toString());
  // Reads the hex digits after the first x, so "0x00000010" gives 16; text that is not hex gives
  // 0.
  const qsizetype x = facts.win32Ea.indexOf(u'x', 0, Qt::CaseInsensitive);
  if (x >= 0) item.SetWinAttributes(facts.win32Ea.mid(x + 1).toUInt(nullptr, 16));
}

// Facts, a blank, then the name: a line without a fact before its first
// blank is no entry's line.
bool IsFactsLine(QStringView line) {
  // For "type=file;size=3; a.txt" the part before the first blank holds '=', while a bare rest
  // such as "b.txt" does not.
  const qsizetype blank = line.indexOf(u' ');
  return (blank < 0 ? line : line.left(blank)).contains(u'=');
}

class TMlsdListParser : public TFtpListParser {
 public:
  QString Identifier() const override { return QStringLiteral("MLST"); }

  // MLSD listings are known by the command that fetched them, never guessed.
  bool CheckListing(const QStringList&, const QString&, bool) const override { return false; }

  bool ParseListing(const QStringList& lines, TFtpSessionListItems& items, QDate today,
                    QStringList& skipped) const override {
    TListingGatherer gatherer(items, skipped);
    for (const QString& line : lines) {
      // An empty line ends the run, so a non-facts line after it is skipped rather than joined to
      // an entry.
      if (line.isEmpty()) {
        gatherer.EndRun();
      } else if (IsFactsLine(line)) {
        // A facts line without a blank has no name and is skipped, as is one with an impossible
        // date.
        gatherer.AddEntry(MakeItem(), line, [&](TFtpSessionListItem& item) {
          ParseLine(item, QString(), today);
          return !item.EntryName().isEmpty();
        });
      } else if (!gatherer.TakeNameRest(line)) {
        gatherer.Skip(line);
      }
    }
    return true;
  }

  bool ParseLine(TFtpSessionListItem& item, const QString&, QDate) const override {
    auto* mlsdItem = dynamic_cast<TMLSTFTPListItem*>(&item);
    if (!mlsdItem) return false;
    const QString& line = item.SourceLine();
    const qsizetype blank = line.indexOf(u' ');
    const Facts facts = ReadFacts(QStringView(line).left(blank < 0 ? line.size() : blank));
    // The name is all after the first blank, blanks included: "type=file; a b" names "a b".
    item.SetEntryName(blank < 0 ? QString() : line.mid(blank + 1));
    item.SetEntryType(EntryTypeOf(facts.type));
    TakeSize(*mlsdItem, facts);
    TakeDates(*mlsdItem, facts);
    TakePermissionsAndIds(*mlsdItem, facts);
    return true;
  }

  std::unique_ptr<TFtpSessionListItem> MakeItem() const override {
    return std::make_unique<TMLSTFTPListItem>();
  }
};

}  // namespace

const TFtpListParser& MlsdListParser() {
  static const TMlsdListParser parser;
  return parser;
}
