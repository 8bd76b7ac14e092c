/*
 * Tests for the backup history. TakeSnapshot copies the program folder's enigma2, tuxbox and cfg
 * into a time-named folder under the receiver's history folder, hard-linking files that match the
 * previous snapshot and copying the rest. ListSnapshots returns snapshots newest first, and
 * PruneSnapshots removes the oldest past a count but spares the newest and the kept ones.
 * ReceiverSnapshotsFolder turns a receiver name into one folder name. Equal inodes are how the
 * tests tell a link from a copy.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "tasks/SettingsSnapshots.h"
#include "tests/support/Files.h"
#include "tests/support/QtPrinting.h"

namespace {

// Equal inode numbers on one disk mean two names for one file, a hard link. A failed stat is
// reported and yields 0.
ino_t Inode(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_ino;
}

// Times within one fixed month and hour. Tests vary the day, and the second stays 0 unless given.
QDateTime At(int day, int second = 0) { return QDateTime(QDate(2026, 12, day), QTime(6, 40, second)); }

QStringList Names(const QList<TSnapshot>& snapshots) {
  QStringList names;
  for (const TSnapshot& snapshot : snapshots) names << snapshot.Name;
  return names;
}

// A program folder holding a backup in its three folders, and the history
// of one receiver beside it.
class SnapshotTest : public testing::Test {
 protected:
  QTemporaryDir program;
  QString Exe() const { return program.path() + "/"; }
  // The history folder for a receiver named "Living room", under the program folder's backups.
  QString History() const { return ReceiverSnapshotsFolder(Exe(), "Living room"); }

  void SetUp() override {
    WriteFile(Exe() + "enigma2/lamedb", "eDVB services /4/\n");
    WriteFile(Exe() + "enigma2/settings", "config.a=1\n");
    WriteFile(Exe() + "tuxbox/satellites.xml", "<satellites/>\n");
    WriteFile(Exe() + "cfg/CCcam.cfg", "C: host 1 user pass\n");
  }

  // A later download replaces the file, as a backup does.
  void Replace(const QString& name, const QByteArray& bytes) {
    // Removing first gives the new content a new inode instead of writing into the old one.
    QFile::remove(Exe() + name);
    WriteFile(Exe() + name, bytes);
  }

  TSnapshot Take(const QDateTime& when) { return TakeSnapshot(Exe(), History(), when); }
};

TEST_F(SnapshotTest, UnchangedFilesAreLinkedAndChangedOnesCopied) {
  const TSnapshot first = Take(At(1));
  Replace("enigma2/settings", "config.a=2\n");
  const TSnapshot second = Take(At(2));

  // The folder name is the snapshot time, with dashes between the time fields.
  EXPECT_EQ(first.Folder, Exe() + "backups/Living room/2026-12-01 06-40-00");
  EXPECT_EQ(second.FileCount, 4);
  // The three untouched files share one inode across both snapshots.
  for (const char* unchanged : {"enigma2/lamedb", "tuxbox/satellites.xml", "cfg/CCcam.cfg"})
    EXPECT_EQ(Inode(first.Folder + "/" + unchanged), Inode(second.Folder + "/" + unchanged)) << unchanged;
  EXPECT_NE(Inode(first.Folder + "/enigma2/settings"), Inode(second.Folder + "/enigma2/settings"));
  EXPECT_EQ(ReadFile(first.Folder + "/enigma2/settings"), "config.a=1\n");
  EXPECT_EQ(ReadFile(second.Folder + "/enigma2/settings"), "config.a=2\n");
  // A change to enigma2/settings is reported as a setting.
  EXPECT_EQ(second.Changes, "1 setting changed");
  // The newest backup is never a link to the live folders, which the next
  // backup replaces.
  EXPECT_NE(Inode(Exe() + "cfg/CCcam.cfg"), Inode(second.Folder + "/cfg/CCcam.cfg"));
}

TEST_F(SnapshotTest, BackupsInTheSameSecondOverwriteNothing) {
  // Both snapshots get the same second. The second one is named with " (2)" instead of replacing
  // the first.
  Take(At(1));
  Replace("cfg/CCcam.cfg", "C: other 1 user pass\n");
  Take(At(1));
  const QList<TSnapshot> snapshots = ListSnapshots(History());
  // Listed newest first, so the suffixed snapshot comes first.
  EXPECT_EQ(Names(snapshots), QStringList({"2026-12-01 06-40-00 (2)", "2026-12-01 06-40-00"}));
  EXPECT_EQ(ReadFile(snapshots[1].Folder + "/cfg/CCcam.cfg"), "C: host 1 user pass\n");
  // A change to a cfg file counts as an other file.
  EXPECT_EQ(snapshots[0].Changes, "1 other file changed");
}

TEST_F(SnapshotTest, AnIncompleteSnapshotIsNeitherListedNorLinkedTo) {
  Take(At(1));
  // A folder with the ".incomplete " prefix, as a snapshot cut short would leave.
  const QString leftover = History() + "/.incomplete 2026-12-02 06-40-00";
  WriteFile(leftover + "/enigma2/lamedb", "half");
  EXPECT_EQ(Names(ListSnapshots(History())), QStringList{"2026-12-01 06-40-00"});
  // The next snapshot removes the leftover and does not link to its half file.
  Take(At(3));
  EXPECT_FALSE(QFileInfo::exists(leftover));
  EXPECT_EQ(ListSnapshots(History()).size(), 2);
}

TEST_F(SnapshotTest, PruningKeepsTheNewestAndKeptOnesAndLinkedFilesSurvive) {
  // Five snapshots, one per day; the last in the list is the oldest.
  for (int day = 1; day <= 5; ++day) Take(At(day));
  MarkKept(ListSnapshots(History()).last(), true);
  // With a count of 2 the kept oldest counts toward the limit. Of days 2 to 5 only the newest
  // stays, so days 2, 3 and 4 go, oldest first.
  EXPECT_EQ(PruneSnapshots(History(), 2),
            QStringList({"2026-12-02 06-40-00", "2026-12-03 06-40-00", "2026-12-04 06-40-00"}))
      << "the oldest go first";
  const QList<TSnapshot> left = ListSnapshots(History());
  EXPECT_EQ(Names(left), QStringList({"2026-12-05 06-40-00", "2026-12-01 06-40-00"}));
  EXPECT_TRUE(left[1].Kept);
  // The newest snapshot still reads whole after the snapshots it linked to are gone.
  EXPECT_EQ(ReadFile(left[0].Folder + "/enigma2/lamedb"), "eDVB services /4/\n");

  MarkKept(left[1], false);
  // Even with a count of 0 the newest stays; only the unmarked oldest goes.
  EXPECT_EQ(PruneSnapshots(History(), 0), QStringList{"2026-12-01 06-40-00"});
  EXPECT_EQ(Names(ListSnapshots(History())), QStringList{"2026-12-05 06-40-00"});
  for (const char* file : {"enigma2/lamedb", "enigma2/settings", "tuxbox/satellites.xml", "cfg/CCcam.cfg"})
    EXPECT_EQ(ReadFile(left[0].Folder + "/" + file), ReadFile(Exe() + file)) << file;
}

// Unchanged folders are shared between snapshots; removing the snapshot
// that holds them must hand them to every later snapshot that uses them.
TEST_F(SnapshotTest, PruningTheHolderOfSharedFoldersKeepsThemForTheOthers) {
  // Day 1 holds every file, day 2 changes settings, and days 3 and 4 match day 2.
  Take(At(1));
  Replace("enigma2/settings", "config.a=2\n");
  Take(At(2));
  Take(At(3));
  Take(At(4));
  // Removing day 1 and then day 2 must leave days 3 and 4 with all four files readable.
  EXPECT_EQ(PruneSnapshots(History(), 3), QStringList{"2026-12-01 06-40-00"});
  EXPECT_EQ(PruneSnapshots(History(), 2), QStringList{"2026-12-02 06-40-00"});
  for (const TSnapshot& snapshot : ListSnapshots(History())) {
    EXPECT_EQ(snapshot.FileCount, 4) << snapshot.Name.toStdString();
    for (const char* file : {"enigma2/lamedb", "enigma2/settings", "tuxbox/satellites.xml", "cfg/CCcam.cfg"})
      EXPECT_EQ(ReadFile(snapshot.Folder + "/" + file), ReadFile(Exe() + file)) << file;
  }
  Take(At(5));
  // A snapshot taken with no difference from the one before reports "no changes".
  EXPECT_EQ(ListSnapshots(History()).first().Changes, "no changes");
}

TEST(SnapshotFolders, ReceiverNamesBecomeOneSafeFolderName) {
  const struct {
    const char* receiver;
    const char* folder;
  } cases[] = {
      {"Living room", "/p/backups/Living room"},
      {"  Attic  ", "/p/backups/Attic"},
      {"../etc", "/p/backups/_.._etc"},
      {"a/b\\c:d", "/p/backups/a_b_c_d"},
      {"", "/p/backups/_"},
      {"192.168.1.20", "/p/backups/192.168.1.20"},
  };
  // Names are trimmed, and slash, backslash and colon become underscores. "../etc" also gains a
  // leading underscore, an empty name becomes "_", and the dots of an address stay.
  for (const auto& c : cases) EXPECT_EQ(ReceiverSnapshotsFolder("/p/", c.receiver), c.folder) << c.receiver;
}

}  // namespace
