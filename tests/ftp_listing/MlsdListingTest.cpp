/*
 * Tests turning MLSD fact lines into TMLSTFTPListItem entries: type, size, UTC and local times,
 * permission text, Windows attributes, and which lines are skipped rather than listed. Each test
 * parses through MlsdListing, which is MakeListing set to detailed MLSD parsing against the fixed
 * today. Single-entry tests fetch the entry with OnlyItem, which checks the count and casts to the
 * MLST item type. The first test runs inside OneHourEast, so the move from a UTC stamp to local
 * time shows. The table tests tag each failure with its source line.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "ListingTestSupport.h"

namespace {

// If the listing is empty, Item(0) throws EListError. If the item is not an MLST item, the
// reference dynamic_cast throws std::bad_cast.
TMLSTFTPListItem& OnlyItem(TDirectoryListing& listing) {
  EXPECT_EQ(listing.Count(), 1);
  return dynamic_cast<TMLSTFTPListItem&>(listing.Item(0));
}

TDirectoryListing MlsdListing(const QStringList& lines) { return MakeListing(lines, true, true); }

// Runs the test body in a zone one hour east of UTC, so that a stamp left
// in UTC shows.
class OneHourEast {
 public:
  // Whether TZ was set, and its value, are kept so the destructor restores the exact state,
  // unsetting TZ rather than leaving it empty. In POSIX TZ syntax, "CET-1" is one hour east of
  // UTC. tzset makes the C library reread TZ.
  OneHourEast() : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", "CET-1");
    ::tzset();
  }
  ~OneHourEast() {
    if (had_) qputenv("TZ", saved_);
    else qunsetenv("TZ");
    ::tzset();
  }

 private:
  QByteArray saved_;
  bool had_;
};

TEST(MlsdListing, FileFactsGiveNameTypeSizeAndTimes) {
  // The guard must be a named object so the zone lasts through the whole test body.
  const OneHourEast zone;
  TDirectoryListing listing =
      MlsdListing({"type=file;size=100;modify=20110110120000;create=20100102030405.25;"
                   "UNIQUE=803U1;perm=adfrw; my settings.xml"});
  EXPECT_EQ(listing.ListingFormat(), "MLST");
  TMLSTFTPListItem& item = OnlyItem(listing);
  EXPECT_EQ(item.EntryName(), "my settings.xml");
  EXPECT_EQ(item.EntryType(), etFile);
  EXPECT_EQ(item.ByteSize(), 100);
  EXPECT_TRUE(item.SizeKnown());
  // modify=20110110120000 is 10 January 2011 12:00 UTC. ModifiedTime gives 13:00 in the
  // one-hour-east zone.
  const QDateTime modifiedUtc(QDate(2011, 1, 10), QTime(12, 0), Qt::UTC);
  EXPECT_TRUE(item.ModifiedKnown());
  EXPECT_EQ(item.ModifiedTimeGmt(), modifiedUtc);
  EXPECT_EQ(item.ModifiedTime(), QDateTime(QDate(2011, 1, 10), QTime(13, 0)))
      << "the UTC stamp moved into the computer's zone, one hour east here";
  // The fraction ".25" of the create fact becomes 250 milliseconds.
  EXPECT_EQ(item.CreationDateGmt(), QDateTime(QDate(2010, 1, 2), QTime(3, 4, 5, 250), Qt::UTC));
  EXPECT_FALSE(item.LastAccessDateGmt().isValid());
  EXPECT_EQ(item.UniqueID(), "803U1");
  EXPECT_EQ(item.PermissionText(), "adfrw");
}

struct FolderCase {
  const char* line;
  TFtpEntryType type;
  bool sizeKnown;
  qint64 size;
};

TEST(MlsdListing, TypeAndSizeFacts) {
  // Rules shown here: cdir and pdir are folders without a size, and type values are matched in any
  // case. For folders, sizd stands in for size, but size wins when both are given; for files, sizd
  // is ignored. Only "slink" or "symlink" after "OS.unix=" make a link, so "slinky" is a file. A
  // missing type means a file. A size that is not a number leaves the size unknown and 0. Sizes
  // past 32 bits are kept.
  const FolderCase cases[] = {
      {"type=cdir;perm=el; .", etDirectory, false, 0},
      {"type=pdir; ..", etDirectory, false, 0},
      {"Type=DIR;Sizd=4096; epg", etDirectory, true, 4096},
      {"type=dir;size=12;sizd=4096; both", etDirectory, true, 12},
      {"type=file;sizd=4096; sizdIgnoredForFiles", etFile, false, 0},
      {"type=OS.unix=slink:/etc/x;size=6; link", etSymbolicLink, true, 6},
      {"type=OS.unix=symlink;size=6; proftpdLink", etSymbolicLink, true, 6},
      {"type=OS.unix=slinky;size=6; notALink", etFile, true, 6},
      {"size=7; noType", etFile, true, 7},
      {"type=file;size=huge; badSize", etFile, false, 0},
      {"type=file;size=9876543210; big.ts", etFile, true, 9876543210LL},
  };
  for (const FolderCase& c : cases) {
    TDirectoryListing listing = MlsdListing({c.line});
    TMLSTFTPListItem& item = OnlyItem(listing);
    EXPECT_EQ(item.EntryType(), c.type) << c.line;
    EXPECT_EQ(item.SizeKnown(), c.sizeKnown) << c.line;
    EXPECT_EQ(item.ByteSize(), c.size) << c.line;
  }
}

TEST(MlsdListing, UnixModeBecomesPermissionTextWithoutPermFact) {
  // The mode is octal: 0644 gives -rw-r--r--. The 1000 bit shows as t in place of the others' x,
  // and 4000 as s in the owner's x. 2000 without group execute shows as S. The type bits 0120000
  // give l even against type=file. A perm fact is used in place of the mode text, and a mode that
  // is not octal gives empty text.
  const struct { const char* line; const char* text; } cases[] = {
      {"type=file;UNIX.mode=0644; f", "-rw-r--r--"},
      {"type=dir;unix.mode=1777; tmp", "drwxrwxrwt"},
      {"type=file;UNIX.mode=4755; su", "-rwsr-xr-x"},
      {"type=file;UNIX.mode=2640; sg", "-rw-r-S---"},
      {"type=file;UNIX.mode=0120777; ln", "lrwxrwxrwx"},
      {"type=file;UNIX.mode=0644;perm=r; permWins", "r"},
      {"type=file;UNIX.mode=0999; notOctal", ""},
  };
  for (const auto& c : cases) {
    TDirectoryListing listing = MlsdListing({c.line});
    EXPECT_EQ(OnlyItem(listing).PermissionText(), c.text) << c.line;
  }
}

TEST(MlsdListing, WindowsAttributesAndLastAccess) {
  TDirectoryListing listing = MlsdListing(
      {"type=file;size=1;win32.ea=0x00000021;windows.lastaccesstime=20200229235959; attrs"});
  TMLSTFTPListItem& item = OnlyItem(listing);
  EXPECT_EQ(item.WinAttributes(), 0x21u);
  EXPECT_EQ(item.LastAccessDateGmt(), QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::UTC));
  EXPECT_FALSE(item.ModifiedKnown());
}

TEST(MlsdListing, FactsWithoutAValueAreIgnored) {
  // "novalue" has no '=' and is dropped. "modify=2011" is too short to be a time, yet the entry is
  // still listed, only without a known modified time.
  TDirectoryListing listing = MlsdListing({"novalue;type=file;modify=2011; x"});
  EXPECT_EQ(OnlyItem(listing).EntryName(), "x");
  EXPECT_FALSE(listing.Item(0).ModifiedKnown());
}

// Lines that give no entry, between two good ones: skipped, the rest kept.
TEST(MlsdListing, LinesWithoutAnEntryAreSkipped) {
  const struct {
    const char* label;
    QStringList lines;
    QStringList skipped;
  } cases[] = {
      {"month 13", {"type=file;modify=20111310120000; month13"}, {"type=file;modify=20111310120000; month13"}},
      {"hour 25", {"type=file;modify=20110110250000; hour25"}, {"type=file;modify=20110110250000; hour25"}},
      {"no name", {"type=file;size=3;"}, {"type=file;size=3;"}},
      {"empty name", {"type=file;size=3; "}, {"type=file;size=3; "}},
      {"name cut by a line break", {"type=file;size=3; first", "second.ts"}, {"type=file;size=3; first", "second.ts"}},
      {"name cut twice", {"type=file;size=3; a", "b c", "d"}, {"type=file;size=3; a", "b c", "d"}},
      {"no facts", {"", "plain words"}, {"plain words"}},
  };
  for (const auto& c : cases) {
    // Each case sits between "before" and "after". Those two must still be the only entries, and
    // exactly the case's lines must be skipped. An empty line is dropped without being recorded as
    // skipped. A line followed by a fact-less remainder is skipped together with it, though alone
    // it would have parsed.
    TDirectoryListing listing =
        MlsdListing(QStringList{"type=file;size=1; before"} + c.lines + QStringList{"type=file;size=2; after"});
    ASSERT_EQ(listing.Count(), 2) << c.label;
    EXPECT_EQ(listing.Item(0).EntryName(), "before") << c.label;
    EXPECT_EQ(listing.Item(1).EntryName(), "after") << c.label;
    EXPECT_EQ(listing.SkippedLines(), c.skipped) << c.label;
  }
}

}  // namespace
