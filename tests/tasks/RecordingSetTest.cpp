// Recordings as the receiver writes them: a .ts with its companion files,
// grouped, described and moved as one.
#include <gtest/gtest.h>

#include "tasks/RecordingSet.h"

namespace {

// A recording name as the receiver writes it; the channel between the dashes is what
// ParseRecordingMeta falls back on when the meta text gives no channel name.
const QString kNews = "20260101 2000 - Das Erste - News.ts";

TEST(CompanionNames, AreTheFilesTheReceiverWritesBesideARecording) {
  // The order is fixed: .meta, then the .eit with the .ts suffix replaced rather than appended,
  // then .ap, .sc and .cuts.
  EXPECT_EQ(CompanionNames(kNews), (QStringList{kNews + ".meta", "20260101 2000 - Das Erste - News.eit", kNews + ".ap",
                                                kNews + ".sc", kNews + ".cuts"}));
  // Only a name ending in lower-case .ts with a non-empty stem has companions; a companion name
  // and an upper-case suffix get none.
  for (const QString& plain : QStringList{"clip.mkv", ".ts", "News.ts.meta", "News.TS"})
    EXPECT_TRUE(CompanionNames(plain).isEmpty()) << plain.toStdString();
}

// One row of the grouping table: Present lists the names that exist on the side the files come
// from, and each expected set gives its recording first, then its files with companions ahead of
// the recording itself.
struct GroupingCase {
  const char* Title;
  QStringList Selected;
  bool WithCompanions;
  QStringList Present;
  QList<TFileSet> Expected;
};

TEST(GroupIntoSets, TakesAlongTheCompanionsPresentOnItsSide) {
  // Built from CompanionNames, so the table follows the companion order that function gives.
  const QStringList all = CompanionNames("a.ts");
  const std::vector<GroupingCase> cases = {
      {"all five", {"a.ts"}, true, all, {{"a.ts", all + QStringList{"a.ts"}}}},
      {"some missing", {"a.ts"}, true, {"a.eit", "a.ts.cuts"}, {{"a.ts", {"a.eit", "a.ts.cuts", "a.ts"}}}},
      {"check box off", {"a.ts"}, false, all, {{"a.ts", {"a.ts"}}}},
      {"companion selected with its recording moves once",
       {"a.ts.meta", "a.ts", "b.mkv"},
       true,
       {"a.ts.meta"},
       {{"a.ts", {"a.ts.meta", "a.ts"}}, {"b.mkv", {"b.mkv"}}}},
      {"companion on its own is a plain file", {"a.eit"}, true, all, {{"a.eit", {"a.eit"}}}},
      {"companion selected with the box off is a plain file",
       {"a.ts", "a.eit"},
       false,
       all,
       {{"a.ts", {"a.ts"}}, {"a.eit", {"a.eit"}}}},
  };
  for (const GroupingCase& c : cases) {
    // GroupIntoSets asks this check about each companion; one missing from Present is left out of
    // its set, as the "some missing" row shows.
    const auto present = [&](const QString& name) { return c.Present.contains(name); };
    EXPECT_EQ(GroupIntoSets(c.Selected, c.WithCompanions, present), c.Expected) << c.Title;
  }
}

TEST(ParseRecordingMeta, ReadsTitleChannelAndDuration) {
  // The first line ends with the channel name after the service reference, the second is the
  // title, and the sixth is a length the test expects as 5400 seconds, 90 minutes; CRLF endings
  // are accepted.
  const TRecordingMeta named = ParseRecordingMeta(
      "1:0:19:283D:3FB:1:C00000:0:0:0::Das Erste HD\r\nTatort: Schöne Grüße aus Köln\r\nKrimi\r\n1767294000\r\n\r\n"
      "486000000\r\n1234\r\n",
      kNews);
  EXPECT_EQ(named.Title, QString::fromUtf8("Tatort: Schöne Grüße aus Köln"));
  EXPECT_EQ(named.Channel, "Das Erste HD");
  EXPECT_EQ(named.DurationSeconds, 5400);

  // A bare service reference and no length: the channel comes from the name.
  const TRecordingMeta bare = ParseRecordingMeta("1:0:19:283D:3FB:1:C00000:0:0:0:\nNews\n", kNews);
  EXPECT_EQ(bare.Title, "News");
  EXPECT_EQ(bare.Channel, "Das Erste");
  EXPECT_FALSE(bare.DurationSeconds);

  // With no meta text and a name without the dash pattern, title and channel both stay empty.
  const TRecordingMeta empty = ParseRecordingMeta("", "clip.ts");
  EXPECT_EQ(empty.Title, "");
  EXPECT_EQ(empty.Channel, "");
}

TEST(FileDetails, NameSizeDateAndWhatTheMetaTells) {
  const QDateTime start(QDate(2026, 12, 7), QTime(20, 0));
  // Sizes use decimal units with one decimal place: 25165824 bytes gives 25.2 MB, 7900000000 gives
  // 7.9 GB, and 900 seconds reads 15 min.
  EXPECT_EQ(FileDetails(25165824, start, std::nullopt), (QStringList{"25.2 MB", "2026-12-07 20:00"}));
  EXPECT_EQ(FileDetails(7900000000, start, TRecordingMeta{"Tagesschau", "Das Erste HD", 900}),
            (QStringList{"7.9 GB", "2026-12-07 20:00", "Tagesschau", "Das Erste HD", "15 min"}));
  // An empty title and channel and an invalid date are left out of the list; 6300 seconds becomes
  // 1 h 45 min.
  EXPECT_EQ(FileDetails(10, QDateTime(), TRecordingMeta{"", "", 6300}), (QStringList{"10 bytes", "1 h 45 min"}));
}

}  // namespace
