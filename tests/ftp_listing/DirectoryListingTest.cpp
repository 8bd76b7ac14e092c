#include <gtest/gtest.h>

#include "ListingTestSupport.h"

namespace {

const QStringList kTwoEntries = {"total 8", "drwxr-xr-x 2 root root 4096 Jan 10 12:00 epg",
                                 "-rw-r--r-- 1 root root 1234 Jan 10  2011 settings"};

TEST(DirectoryListing, ParsesOnFirstReadOnly) {
  int clockReads = 0, starts = 0, ends = 0;
  TDirectoryListing listing({kTwoEntries, true, false, "UNIX"}, [&] {
    ++clockReads;
    return kToday;
  });
  listing.OnDirParseStart = [&] { ++starts; };
  listing.OnDirParseEnd = [&] {
    EXPECT_EQ(starts, 1);
    ++ends;
  };
  EXPECT_FALSE(listing.IsBuilt());
  EXPECT_EQ(clockReads, 0);
  TFtpSessionListItem* first = &listing.Item(0);
  EXPECT_EQ(listing.Count(), 2);
  EXPECT_EQ(&listing.Item(0), first);
  EXPECT_EQ(listing.Item(1).EntryName(), "settings");
  EXPECT_TRUE(listing.IsBuilt());
  EXPECT_EQ(clockReads, 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
}

TEST(DirectoryListing, IndexOutsideRaisesTheListError) {
  TDirectoryListing listing = MakeListing(kTwoEntries);
  for (int index : {-1, 2, 1000}) {
    try {
      listing.Item(index);
      ADD_FAILURE() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(index));
    }
  }
  TDirectoryListing empty = MakeListing({});
  EXPECT_THROW(empty[0], EListError);
}

TEST(DirectoryListing, NameListsAndDetectionOrder) {
  const struct {
    const char* label;
    QStringList lines;
    bool detailed, fromMLSD;
    const char* format;
    QStringList names;
  } cases[] = {
      {"NlstKeepsWholeLines", {"settings", "", "my file.ts", "-rw-r--r-- 1 a b 1 Jan 1 2011 x"}, false, false,
       "NLST", {"settings", "my file.ts", "-rw-r--r-- 1 a b 1 Jan 1 2011 x"}},
      {"MlsdChosenByTheCommandNotTheLines", {"type=dir; -rw-r--r-- 1 a b 1 Jan 1 2011 x"}, true, true, "MLST",
       {"-rw-r--r-- 1 a b 1 Jan 1 2011 x"}},
      {"NoLines", {}, true, false, "", {}},
      {"NoParserAccepts", {"Permission denied"}, true, false, "", {}},
  };
  for (const auto& c : cases) {
    TDirectoryListing listing = MakeListing(c.lines, c.detailed, c.fromMLSD);
    EXPECT_EQ(listing.ListingFormat(), c.format) << c.label;
    QStringList names;
    for (int i = 0; i < listing.Count(); ++i) names << listing.Item(i).EntryName();
    EXPECT_EQ(names, c.names) << c.label;
  }
}

TEST(DirectoryListing, NameOnlyItemsKnowNoSizeOrDate) {
  TDirectoryListing listing = MakeListing({"a"}, false);
  EXPECT_EQ(listing.Item(0).EntryType(), etFile);
  EXPECT_FALSE(listing.Item(0).SizeKnown());
  EXPECT_FALSE(listing.Item(0).ModifiedKnown());
}

TEST(DirectoryListing, DetailedListingWithoutDetailedParsersIsAnError) {
  const TFtpListParserRegistry nameOnly = {&NlstListParser(), &MlsdListParser()};
  TDirectoryListing detailed({kTwoEntries, true, false, "UNIX"}, [] { return kToday; }, nameOnly);
  try {
    detailed.Count();
    FAIL() << "no error";
  } catch (const ENetFTPListParseError& e) {
    EXPECT_EQ(e.Message(), "No listing parsers have been registered.");
  }
  TDirectoryListing names({{"a", "b"}, false, false, "UNIX"}, [] { return kToday; }, nameOnly);
  EXPECT_EQ(names.Count(), 2);
}

TEST(DirectoryListing, RegistryKeepsItsOrder) {
  QStringList ids;
  for (const TFtpListParser* parser : FtpListParsers()) ids << parser->Identifier();
  EXPECT_EQ(ids, QStringList({"NLST", "MLST", "Unix", "Unitree"}));
}

TEST(DirectoryListing, SuppliedCollectionIsEmptiedAndFilled) {
  auto supplied = std::make_shared<TFtpSessionListItems>();
  supplied->Add(std::make_unique<TFtpSessionListItem>());
  TDirectoryListing listing = MakeListing(kTwoEntries);
  listing.OnCreateFTPList = [&](std::shared_ptr<TFtpSessionListItems>& list) { list = supplied; };
  EXPECT_EQ(&listing.Items(), supplied.get());
  EXPECT_EQ(supplied->Count(), 2);
}

TEST(DirectoryListing, SkippedLinesAreKeptBesideTheItems) {
  const QString broken = "-rw-r--r-- 1 root root 5 Foo 10 12:00 bad";
  TDirectoryListing listing = MakeListing({kTwoEntries[1], broken, kTwoEntries[2]});
  EXPECT_EQ(listing.SkippedLines(), QStringList{broken});
  ASSERT_EQ(listing.Count(), 2);
  EXPECT_EQ(listing.Item(1).EntryName(), "settings");
  TDirectoryListing clean = MakeListing(kTwoEntries);
  EXPECT_TRUE(clean.SkippedLines().isEmpty());
}

}  // namespace
