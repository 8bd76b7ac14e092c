/*
 * Tests of the Unix-style listing parser, all through MakeListing with today fixed at 15 June
 * 2026. They cover field extraction for many servers' line styles, ls -lis inode and block
 * columns, permission slicing, Unitree and recursive listings, format detection, and the lines set
 * aside in SkippedLines. The three parameterised suites share a pattern: each case carries a label
 * that names the generated test, and a PrintTo overload so failures print that label rather than
 * the struct. Table cases put each odd line between good ones, to show a bad line costs only
 * itself.
 */
#include <gtest/gtest.h>

#include "ListingTestSupport.h"

namespace {

struct UnixLineCase {
  const char* label;
  const char* line;
  const char* name;
  TFtpEntryType type;
  qint64 size;
  const char* owner;
  const char* group;
  QDateTime modified;
  // linkCount defaults to 1 and linkTarget to empty, so most cases leave them out.
  qint64 linkCount = 1;
  const char* linkTarget = "";
};

// GoogleTest finds this PrintTo by argument-dependent lookup when it prints a failing parameter.
void PrintTo(const UnixLineCase& c, std::ostream* os) { *os << c.label; }

// Worked years with today at 15 June 2026: "Jul 1 10:00" and "Jun 16 00:00" fall after today and
// resolve to 2025, while "Jun 15 23:59" stays 2026. An ISO, day-first or BSD date keeps the year
// written. A link target loses its trailing slash, and "hdd -> /media/hdd/" becomes a symbolic
// link to a folder. The markers "/", "*" and "+" are dropped from names and permissions.
class UnixLineTest : public ::testing::TestWithParam<UnixLineCase> {};

TEST_P(UnixLineTest, ParsesTheEntry) {
  const UnixLineCase& c = GetParam();
  // The literal is read as UTF-8 so that names such as "Überschrift ö.ts" compare correctly.
  TDirectoryListing listing = MakeListing({QString::fromUtf8(c.line)});
  ASSERT_EQ(listing.Count(), 1);
  EXPECT_EQ(listing.ListingFormat(), "Unix");
  auto& item = dynamic_cast<TUnixFTPListItem&>(listing.Item(0));
  // The item keeps the raw line it came from.
  EXPECT_EQ(item.SourceLine(), QString::fromUtf8(c.line));
  EXPECT_EQ(item.EntryName(), QString::fromUtf8(c.name));
  EXPECT_EQ(item.EntryType(), c.type);
  EXPECT_EQ(item.ByteSize(), c.size);
  EXPECT_EQ(item.Owner(), c.owner);
  EXPECT_EQ(item.Group(), c.group);
  EXPECT_EQ(item.ModifiedTime(), c.modified);
  // A missing link-count column, as in the Mac folder line, or one glued to the owner such as
  // "0root", gives 0.
  EXPECT_EQ(item.LinkCount(), c.linkCount);
  EXPECT_EQ(item.LinkTarget(), c.linkTarget);
  EXPECT_TRUE(item.SizeKnown());
  EXPECT_TRUE(item.ModifiedKnown());
}

// Today is 15 June 2026: a time-only date is this year up to today's day,
// last year after it.
INSTANTIATE_TEST_SUITE_P(
    RealServers, UnixLineTest,
    ::testing::Values(
        UnixLineCase{"GnuFolderWithTime", "drwxr-xr-x    2 root     root          4096 Jan 10 12:00 epg",
                     "epg", etDirectory, 4096, "root", "root", At(2026, 1, 10, 12, 0), 2},
        UnixLineCase{"VsftpdFileWithYear", "-rw-r--r--    1 0        0            1234 Jan 10  2011 settings",
                     "settings", etFile, 1234, "0", "0", At(2011, 1, 10)},
        UnixLineCase{"NameWithDoubleBlank", "-rw-r--r--    1 root     root           10 Mar  3 09:05 my  film .ts",
                     "my  film .ts", etFile, 10, "root", "root", At(2026, 3, 3, 9, 5)},
        UnixLineCase{"LinkToFolder", "lrwxrwxrwx    1 root     root            11 Jun 15 08:00 hdd -> /media/hdd/",
                     "hdd", etSymbolicLinkDir, 11, "root", "root", At(2026, 6, 15, 8, 0), 1, "/media/hdd"},
        UnixLineCase{"LinkToFileLaterInYear", "lrwxrwxrwx 1 root root 7 Jul  1 10:00 lamedb -> /etc/lamedb.org",
                     "lamedb", etSymbolicLink, 7, "root", "root", At(2025, 7, 1, 10, 0), 1, "/etc/lamedb.org"},
        UnixLineCase{"TomorrowIsLastYear", "-rw-r--r-- 1 root root 5 Jun 16 00:00 t",
                     "t", etFile, 5, "root", "root", At(2025, 6, 16)},
        UnixLineCase{"TodayLateIsThisYear", "-rw-r--r--   1 ftp      ftp          123 Jun 15 23:59 late.txt",
                     "late.txt", etFile, 123, "ftp", "ftp", At(2026, 6, 15, 23, 59)},
        UnixLineCase{"BusyboxCharDevice", "crw-rw-rw-    1 root     root        1,   3 Jan  1  1970 null",
                     "null", etCharDevice, 0, "root", "root", At(1970, 1, 1)},
        UnixLineCase{"BlockDeviceNumbersInOneColumn", "brw-rw---- 1 root disk 8,0 Dec 31 23:59 sda",
                     "sda", etBlockDevice, 0, "root", "disk", At(2025, 12, 31, 23, 59)},
        UnixLineCase{"Fifo", "prw-r--r-- 1 root root 0 Feb  2  2020 pipe", "pipe", etFifo, 0, "root", "root",
                     At(2020, 2, 2)},
        UnixLineCase{"Socket", "srwxrwxrwx 1 root root 0 Feb  2  2020 sock", "sock", etSocket, 0, "root", "root",
                     At(2020, 2, 2)},
        UnixLineCase{"ClassifySlash", "drwxr-xr-x 2 root root 4096 Jan 10 12:00 movie/", "movie", etDirectory, 4096,
                     "root", "root", At(2026, 1, 10, 12, 0), 2},
        UnixLineCase{"ClassifyStar", "-rwxr-xr-x 1 root root 50 Jan 10 12:00 run.sh*", "run.sh", etFile, 50, "root",
                     "root", At(2026, 1, 10, 12, 0)},
        UnixLineCase{"AclMarker", "-rw-r--r--+ 1 root root 9 Jan 10  2011 acl", "acl", etFile, 9, "root", "root",
                     At(2011, 1, 10)},
        UnixLineCase{"NoOwnerNoGroup", "-rw-r--r-- 1 1234 Jan 10 12:00 nog", "nog", etFile, 1234, "", "",
                     At(2026, 1, 10, 12, 0)},
        UnixLineCase{"OwnerOnlyShiftsToGroup", "-rw-r--r-- 1 root 1234 Jan 10 12:00 owner", "owner", etFile, 1234, "",
                     "root", At(2026, 1, 10, 12, 0)},
        UnixLineCase{"MacFolderColumn", "drwxrwxrwx               folder        0 Jan 10 12:00 Documents",
                     "Documents", etDirectory, 0, "", "", At(2026, 1, 10, 12, 0), 0},
        UnixLineCase{"LinkCountGluedToOwner", "-rw-r--r--   0root     root   99 Jan 10  2011 glued", "glued", etFile,
                     99, "root", "root", At(2011, 1, 10), 0},
        UnixLineCase{"IsoDateKeepsWrittenYear", "-rw-r--r-- 1 root root 42 2012-01-31 12:00 iso", "iso", etFile, 42,
                     "root", "root", At(2012, 1, 31, 12, 0)},
        UnixLineCase{"DayFirstSlashDate", "-rw-r--r-- 1 root root 42 31/01/2011 dm", "dm", etFile, 42, "root",
                     "root", At(2011, 1, 31)},
        UnixLineCase{"BsdFullTimeThenYear", "-rw-r--r-- 1 root wheel 42 Jan 10 12:34:56 2011 bsd", "bsd", etFile, 42,
                     "root", "wheel", At(2011, 1, 10, 12, 34, 56)},
        UnixLineCase{"LowerCaseMonth", "-rw-r--r-- 1 root root 1 feb 28  2011 lc", "lc", etFile, 1, "root", "root",
                     At(2011, 2, 28)},
        UnixLineCase{"HugeFileSize", "-rw-r--r-- 1 root root 5000000000 Jan 10  2011 big.ts", "big.ts", etFile,
                     5000000000LL, "root", "root", At(2011, 1, 10)},
        UnixLineCase{"NonAsciiName", "-rw-r--r-- 1 root root 3 Jan 10  2011 Überschrift ö.ts",
                     "Überschrift ö.ts", etFile, 3, "root", "root", At(2011, 1, 10)}),
    [](const auto& info) { return std::string(info.param.label); });

// In "1234567 8 -rw-r--r-- ..." the first number is the inode and the second the block count. A
// single leading number, as in "99 -rw-...", is the inode, and the blocks stay 0. "total 16" gives
// no entry, so three lines give three entries.
TEST(UnixListing, ReadsInodeAndBlockColumns) {
  // ls -lis as pure-ftpd and GNU ls print it; GNU pads the inode column.
  TDirectoryListing listing = MakeListing({
      "total 16",
      "1234567 8 -rw-r--r-- 1 ftp ftp 5000 Feb 28 13:14 a.txt",
      "   4321 4 drwxr-xr-x 3 ftp ftp 4096 Feb 28  2011 sub",
      "99 -rw-r--r-- 1 ftp ftp 7 Feb 28  2011 noblocks",
  });
  ASSERT_EQ(listing.Count(), 3);
  EXPECT_EQ(listing.ListingFormat(), "Unix");
  struct Expect { qint64 inode, blocks; const char* name; TFtpEntryType type; qint64 size; };
  const Expect expected[] = {{1234567, 8, "a.txt", etFile, 5000},
                             {4321, 4, "sub", etDirectory, 4096},
                             {99, 0, "noblocks", etFile, 7}};
  for (int i = 0; i < 3; ++i) {
    auto& item = dynamic_cast<TUnixFTPListItem&>(listing.Item(i));
    EXPECT_EQ(item.Inode(), expected[i].inode) << i;
    EXPECT_EQ(item.Blocks(), expected[i].blocks) << i;
    EXPECT_EQ(item.EntryName(), expected[i].name) << i;
    EXPECT_EQ(item.EntryType(), expected[i].type) << i;
    EXPECT_EQ(item.ByteSize(), expected[i].size) << i;
    EXPECT_EQ(item.Owner(), "ftp") << i;
  }
}

// After the type character, the ten-character field splits into three triplets: owner "rws", group
// "r-x", others "--T".
TEST(UnixListing, SlicesThePermissionField) {
  TDirectoryListing listing = MakeListing({"-rwsr-x--T 1 root root 1 Jan 10  2011 f"});
  auto& item = dynamic_cast<TUnixFTPListItem&>(listing.Item(0));
  EXPECT_EQ(item.PermissionText(), "-rwsr-x--T");
  EXPECT_EQ(item.UserRights(), "rws");
  EXPECT_EQ(item.GroupRights(), "r-x");
  EXPECT_EQ(item.OtherRights(), "--T");
}

// Unitree lines carry an extra column, DK or AR here, between group and size. The "(Unitree
// Migrated)" line gives no entry, so three lines give two entries and the format reads "Unitree".
TEST(UnixListing, UnitreeLinesGoToTheUnitreeParser) {
  TDirectoryListing listing = MakeListing({
      "drwxr-xr-x  2 user  staff  DK  512 Jan 10 12:00 dirname",
      "/home/user (Unitree Migrated).",
      "-rw-r--r--  1 user  staff  AR  1048576 Jan 10  2011 archived.dat",
  });
  ASSERT_EQ(listing.Count(), 2);
  EXPECT_EQ(listing.ListingFormat(), "Unitree");
  auto& folder = dynamic_cast<TUnixFTPListItem&>(listing.Item(0));
  EXPECT_EQ(folder.EntryName(), "dirname");
  EXPECT_EQ(folder.EntryType(), etDirectory);
  EXPECT_EQ(folder.ByteSize(), 512);
  EXPECT_EQ(folder.Group(), "staff");
  EXPECT_EQ(listing.Item(1).ByteSize(), 1048576);
  EXPECT_EQ(listing.Item(1).ModifiedTime(), At(2011, 1, 10));
}

// Each "path:" heading becomes a prefix for the entries below it. "./sub:" gives "sub/" and
// "/media/hdd:" gives "media/hdd/", while ".:" adds nothing. The ls error line, blank lines and
// "total" lines give no entry.
TEST(UnixListing, RecursiveListingPrefixesFolderHeadings) {
  TDirectoryListing listing = MakeListing({
      ".:",
      "total 8",
      "drwxr-xr-x 2 root root 4096 Jan 10 12:00 sub",
      "",
      "./sub:",
      "total 4",
      "-rw-r--r-- 1 root root 5 Jan 10 12:00 inner",
      "/bin/ls: ./locked: Permission denied",
      "/media/hdd:",
      "-rw-r--r-- 1 root root 6 Jan 10 12:00 rec.ts",
  });
  QStringList names;
  for (int i = 0; i < listing.Count(); ++i) names << listing.Item(i).EntryName();
  EXPECT_EQ(names, QStringList({"sub", "sub/inner", "media/hdd/rec.ts"}));
}

struct DetectionCase {
  const char* label;
  QStringList lines;
  const char* format;
  int count;
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.label; }

class UnixDetectionTest : public ::testing::TestWithParam<DetectionCase> {};

// An empty format name goes with a count of 0. An error line before a good entry makes the whole
// listing undetected. So does a "total" line alone, a trailing AM or PM clock, or a DOS-style
// line. Leading blank lines do not.
TEST_P(UnixDetectionTest, ChoosesTheFormat) {
  const DetectionCase& c = GetParam();
  TDirectoryListing listing = MakeListing(c.lines);
  EXPECT_EQ(listing.ListingFormat(), c.format);
  EXPECT_EQ(listing.Count(), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, UnixDetectionTest,
    ::testing::Values(
        DetectionCase{"TotalThenEntries",
                      {"total 8", "drwxr-xr-x 2 root root 4096 Jan 10 12:00 epg",
                       "-rw-r--r-- 1 root root 1234 Jan 10  2011 settings"},
                      "Unix", 2},
        DetectionCase{"ErrorTextFirst",
                      {"ls: /media/usb: No such file or directory", "-rw-r--r-- 1 root root 1 Jan 10  2011 x"},
                      "", 0},
        DetectionCase{"OnlyTotalLine", {"total 0"}, "", 0},
        DetectionCase{"BlankLinesSkipped", {"", "", "-rw-r--r-- 1 root root 1 Jan 10  2011 x"}, "Unix", 1},
        DetectionCase{"InodeLedLine", {"12 -rw-r--r-- 1 root root 1 Jan 10  2011 x"}, "Unix", 1},
        DetectionCase{"ClockSuffixIsNotUnix", {"-rw-r--r-- 1 owner group 1234 Jan 10 2011 12:00 PM"}, "", 0},
        DetectionCase{"FewFieldsWithoutPermissions", {"12 34 -rw-r--r--"}, "", 0},
        DetectionCase{"DosStyleListing", {"01-10-11  12:00PM       <DIR>          epg"}, "", 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Lines that give no entry, set between two good entries: each is skipped
// and the entries around it stay.
struct SkippedCase {
  const char* label;
  QStringList lines;
  QStringList names;  // besides "before" and "after"
  QStringList skipped;
};

void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.label; }

class UnixSkippedLineTest : public ::testing::TestWithParam<SkippedCase> {};

// The after entry is checked for size 2, so its line was parsed on its own and not joined to a cut
// name before it.
TEST_P(UnixSkippedLineTest, SkipsTheLineAndKeepsTheRest) {
  const SkippedCase& c = GetParam();
  const QStringList lines =
      QStringList{"total 8", "-rw-r--r-- 1 root root 1 Jan 10  2011 before"} + c.lines +
      QStringList{"-rw-r--r-- 1 root root 2 Jan 10  2011 after"};
  TDirectoryListing listing = MakeListing(lines);
  QStringList names;
  for (int i = 0; i < listing.Count(); ++i) names << listing.Item(i).EntryName();
  EXPECT_EQ(names, QStringList{"before"} + c.names + QStringList{"after"});
  EXPECT_EQ(listing.SkippedLines(), c.skipped);
  // names.size() equals Count(), so this index is the last entry, which must be "after".
  EXPECT_EQ(listing.Item(names.size() - 1).ByteSize(), 2);
}

// kCut is a valid entry whose name ends at "first part". In the cases below it is skipped along
// with the lines that follow it.
const QString kCut = "-rw-r--r-- 1 root root 5 Jan 10  2011 first part";

// Besides impossible dates, a day column of eleven digits is skipped rather than overflowing. A
// blank line before garbage is dropped unrecorded, and only "hello" is skipped.
INSTANTIATE_TEST_SUITE_P(
    Lines, UnixSkippedLineTest,
    ::testing::Values(
        SkippedCase{"MonthNotAName", {"-rw-r--r-- 1 root root 5 Foo 10 12:00 x"}, {},
                    {"-rw-r--r-- 1 root root 5 Foo 10 12:00 x"}},
        SkippedCase{"NoSuchDay", {"-rw-r--r-- 1 root root 5 Feb 29  2011 x"}, {},
                    {"-rw-r--r-- 1 root root 5 Feb 29  2011 x"}},
        SkippedCase{"YearZero", {"-rw-r--r-- 1 root root 5 Feb 20     0 x"}, {},
                    {"-rw-r--r-- 1 root root 5 Feb 20     0 x"}},
        SkippedCase{"YearTooLarge", {"-rw-r--r-- 1 root root 5 Feb 20 10000 x"}, {},
                    {"-rw-r--r-- 1 root root 5 Feb 20 10000 x"}},
        SkippedCase{"LongNumberWhereTheDayIs", {"-rw-r--r-- 1 root root 5 99999999999 Jan 2011 x"}, {},
                    {"-rw-r--r-- 1 root root 5 99999999999 Jan 2011 x"}},
        SkippedCase{"HourTooLarge", {"-rw-r--r-- 1 root root 5 Feb 20 25:00 x"}, {},
                    {"-rw-r--r-- 1 root root 5 Feb 20 25:00 x"}},
        SkippedCase{"SecondsTooLarge", {"-rw-r--r-- 1 root root 5 Feb 20 10:00:60 x"}, {},
                    {"-rw-r--r-- 1 root root 5 Feb 20 10:00:60 x"}},
        // A name holding LF (or CR) arrives as an entry ending in the first
        // part and the rest on lines of their own.
        SkippedCase{"NameCutByALineBreak", {kCut, "second part.ts"}, {}, {kCut, "second part.ts"}},
        SkippedCase{"NameCutTwice", {kCut, "second", "third.ts"}, {}, {kCut, "second", "third.ts"}},
        SkippedCase{"NameStartingWithALineBreak", {"-rw-r--r-- 1 root root 5 Jan 10  2011 ", "rest.ts"}, {},
                    {"-rw-r--r-- 1 root root 5 Jan 10  2011 ", "rest.ts"}},
        SkippedCase{"RestLooksLikeATotalLine", {kCut, "total.ts"}, {}, {kCut, "total.ts"}},
        SkippedCase{"RestLooksLikeAFolderHeading", {kCut, "sub:"}, {}, {kCut, "sub:"}},
        SkippedCase{"BrokenDateThenTheRestOfItsName", {"-rw-r--r-- 1 root root 5 Foo 10 12:00 x", "y"}, {},
                    {"-rw-r--r-- 1 root root 5 Foo 10 12:00 x", "y"}},
        SkippedCase{"GarbageAfterAnEmptyLine", {"", "hello"}, {}, {"hello"}},
        // A line the format test would not have taken is still an entry
        // once the listing is known to be Unix.
        SkippedCase{"ClockWordInAName", {"-rw-r--r-- 1 root root 5 Jan 10  2011 Breakfast AM show.ts"},
                    {"Breakfast AM show.ts"}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UnixListing, LeapDayWithoutYearResolvesToALeapYear) {
  // 29 February shown with a time on 1 March 2024 is from that same year.
  TDirectoryListing listing =
      MakeListing({"-rw-r--r-- 1 root root 1 Feb 29 10:00 leap"}, true, false, QDate(2024, 3, 1));
  // 2024 is a leap year and 29 February falls before 1 March, so the date resolves to that same
  // year.
  EXPECT_EQ(listing.Item(0).ModifiedTime(), At(2024, 2, 29, 10, 0));
}

}  // namespace
