/*
 * Checks the counting and comparing behind a backup's change summary. CountChannels is tried on
 * the real sample lamedb and on small lists in both file formats, and ChangedSettings on key=value
 * texts. DescribeChanges is tried on two copies of the sample folder, one of them edited. The
 * fixture gives each test fresh before and after folders, so the edits of one test never reach
 * another.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tasks/SettingsChanges.h"
#include "tests/support/Files.h"
#include "tests/support/QtPrinting.h"

namespace {

// The sample enigma2 folder in the source tree; the expected counts below hold only for the files
// kept there.
const QString kSample = QStringLiteral(NORVIK_SOURCE_DIR "/demo/sample/etc/enigma2");

// The real channel list has 298 transponders and 3 289 services.
TEST(ChannelCounts, RealListAndBothFormats) {
  const TChannelCounts real = CountChannels(ReadFile(kSample + "/lamedb"));
  EXPECT_EQ(real.Transponders, 298);
  EXPECT_EQ(real.Services, 3289);

  // Hand-written lists: format 4 keeps a transponder as a block closed by "/" and a service as
  // three lines, one of them empty here; format 5 has one t: or s: line per entry and skips #
  // comments.
  const struct {
    const char* name;
    QByteArray lamedb;
    qsizetype transponders, services;
  } cases[] = {
      {"format 4 with CRLF and an empty name",
       "eDVB services /4/\r\ntransponders\r\n00c00000:0001:0001\r\n\ts 1:2:3\r\n/\r\nend\r\nservices\r\n"
       "0001:00c00000:0001:0001:1:0\r\n\r\np:x\r\nend\r\n",
       1, 1},
      {"format 5",
       "eDVB services /5/\n# comment\nt:00c00000:0001:0001,s:1:2:3\nt:00c00000:0002:0001,s:1:2:3\n"
       "s:0001:00c00000:0001:0001:1:0,\"One\"\ns:0002:00c00000:0001:0001:1:0,\"Two\"\n"
       "s:0003:00c00000:0002:0001:1:0,\"Three\"\n",
       2, 3},
      {"empty", "", 0, 0},
  };
  for (const auto& c : cases) {
    const TChannelCounts counts = CountChannels(c.lamedb);
    EXPECT_EQ(counts.Transponders, c.transponders) << c.name;
    EXPECT_EQ(counts.Services, c.services) << c.name;
  }
}

TEST(ChangedSettings, CountsKeysAddedRemovedOrChanged) {
  const struct {
    const char* name;
    QByteArray before, after;
    qsizetype changed;
  } cases[] = {
      {"same lines in another order", "a=1\nb=2\n", "b=2\na=1\n", 0},
      {"one value", "a=1\nb=2\n", "a=1\nb=3\n", 1},
      {"added and removed", "a=1\nb=2\n", "a=1\nc=2\n", 2},
      {"line ends do not count", "a=1\r\n", "a=1\n", 0},
      {"from nothing", "", "a=1\nb=2\n", 2},
  };
  // Only keys and values count, not line order or line ends; a renamed key counts twice, once
  // removed and once added, and every key of a new file counts.
  for (const auto& c : cases) EXPECT_EQ(ChangedSettings(c.before, c.after), c.changed) << c.name;
}

// Two backups of the real list, the second with a service and a transponder
// gone, a bouquet added, one renamed and one removed, and settings changed.
class RealListChanges : public testing::Test {
 protected:
  // before gets its own settings file in SetUp while after has none until a test writes one, so
  // each test decides whether the settings differ.
  QTemporaryDir before, after;

  void SetUp() override {
    for (const QString& name : QDir(kSample).entryList(QDir::Files)) {
      WriteFile(before.path() + "/enigma2/" + name, ReadFile(kSample + "/" + name));
      WriteFile(after.path() + "/enigma2/" + name, ReadFile(kSample + "/" + name));
    }
    WriteFile(before.path() + "/enigma2/settings", "config.a=1\nconfig.b=2\nconfig.c=3\n");
  }

  // Replaces a file under after, given by its path relative to that folder, such as
  // enigma2/lamedb.
  void Write(const QString& name, const QByteArray& bytes) {
    QFile::remove(after.path() + "/" + name);
    WriteFile(after.path() + "/" + name, bytes);
  }
};

TEST_F(RealListChanges, SummaryNamesEveryKindOfChange) {
  QByteArray lamedb = ReadFile(kSample + "/lamedb");
  // Cuts one transponder block from its id line up to and including the "/\n" that closes it,
  // taking 298 to 297.
  const qsizetype transponder = lamedb.indexOf("0030b022:0001:005e\n");
  lamedb.remove(transponder, lamedb.indexOf("/\n", transponder) + 2 - transponder);
  // The first service entry starts one past the newline that ends the "services" header; the loop
  // then passes the entry's three lines, so one service goes, 3 289 to 3 288.
  const qsizetype service = lamedb.indexOf("\n", lamedb.indexOf("services\n")) + 1;
  qsizetype end = service;
  for (int line = 0; line < 3; ++line) end = lamedb.indexOf('\n', end) + 1;
  lamedb.remove(service, end - service);
  Write("enigma2/lamedb", lamedb);
  Write("enigma2/userbouquet.new.tv", "#NAME Für später\r\n#SERVICE 1:0:1:2:F:2:CE40000:0:0:0:\r\n");
  Write("enigma2/userbouquet.LastScanned.tv", "#NAME Scanned today\n");
  // This bouquet is left out of the changed list yet still counted as removed, so bouquets are
  // compared across both folders.
  QFile::remove(after.path() + "/enigma2/userbouquet.Favourites_(TV).tv");
  Write("enigma2/settings", "config.a=1\nconfig.b=20\nconfig.d=4\n");
  Write("cfg/CCcam.cfg", "C: host 1 user pass\n");

  const QStringList changed = {"enigma2/lamedb", "enigma2/userbouquet.new.tv", "enigma2/userbouquet.LastScanned.tv",
                               "enigma2/settings", "cfg/CCcam.cfg"};
  // Settings: b changed, c removed and d added make 3; the CCcam file is the one other file;
  // counts are grouped by thousands with a space.
  EXPECT_EQ(DescribeChanges(before.path(), after.path(), changed),
            "3 289 → 3 288 services; 298 → 297 transponders; 1 bouquet added; 1 bouquet removed; "
            "1 bouquet renamed; 3 settings changed; 1 other file changed");
  // The #NAME line is read without its CRLF ending.
  EXPECT_EQ(BouquetNames(after.path() + "/enigma2").value("userbouquet.new.tv"), "Für später");
}

TEST_F(RealListChanges, SameCountsStillSayWhatChanged) {
  // Copying before's settings into after makes the folders equal, so an empty list gives "no
  // changes".
  WriteFile(after.path() + "/enigma2/settings", ReadFile(before.path() + "/enigma2/settings"));
  EXPECT_EQ(DescribeChanges(before.path(), after.path(), {}), "no changes");

  QByteArray lamedb = ReadFile(kSample + "/lamedb");
  // An edit that keeps both counts is still reported, as a list change without numbers; the
  // rewritten LastScanned bouquet is reported as changed, not renamed.
  lamedb.replace("joy watching!", "joy watching?");
  Write("enigma2/lamedb", lamedb);
  Write("enigma2/userbouquet.LastScanned.tv", "#NAME Last Scanned\n");
  EXPECT_EQ(DescribeChanges(before.path(), after.path(), {"enigma2/lamedb", "enigma2/userbouquet.LastScanned.tv"}),
            "channel list changed; 1 bouquet changed");
}

TEST_F(RealListChanges, FirstBackupCountsWhatItHolds) {
  // An empty before path means no earlier backup, so the summary counts the services and bouquets
  // in the after folder.
  EXPECT_EQ(DescribeChanges(QString(), after.path(), {}), "first backup: 3 289 services; 2 bouquets");
}

}  // namespace
