/*
 * Checks how the platform layer lists files and folders. MaskMatches tests names against
 * ';'-separated wildcard masks. FilesOfFolder lists a folder mask by mask, without subfolders or
 * repeats. TFileListBox and TDirectoryListBox report through their OnChange callbacks when the
 * list is read or the current item moves, and when a folder is opened with Enter, Return or a
 * double click.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tests/support/Files.h"
#include "tests/support/QtPrinting.h"

namespace {

TEST(MaskMatches, DesktopPatterns) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  // The cases show that "*.*" also matches names without a dot, that "*." matches only names
  // without one, that case is ignored, that ';' separates alternatives and that '?' stands for one
  // character.
  const Case cases[] = {
      {"*.*", "lamedb", true},
      {"*.xml", "SATELLITES.XML", true},
      {"*.xml", "satellites.xml.bak", false},
      {"*.", "lamedb", true},
      {"*.", "lamedb.bak", false},
      {"*.", "bouquets.tv", false},
      {"*.tv;*.radio", "bouquets.radio", true},
      {"*.tv;*.radio", "bouquets.tv", true},
      {"*.tv;*.radio", "bouquets.txt", false},
      {"user?.tv", "user1.tv", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaskMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

// The channel list is sent in the file list's order, so the patterns must
// be applied one after another rather than filtering the folder in one pass.
TEST(FilesOfFolder, ListsPatternByPatternWithoutFoldersOrRepeats) {
  QTemporaryDir folder;
  for (const char* name : {"lamedb", "bouquets.tv", "blacklist", "satellites.xml", "bouquets.radio",
                           "Notes.TXT", "userbouquet.a.tv", "Satellites.XML"})
    WriteFile(folder.filePath(name), "x");
  // Folders are named so that "subfolder" would match "*.", and the test checks that folders are
  // still left out.
  QDir().mkpath(folder.filePath("settings.xml.d"));
  QDir().mkpath(folder.filePath("subfolder"));

  // Seven names are expected: two .xml names differing only in case, two .tv, one .radio, and
  // lamedb and blacklist for "*.". Notes.TXT matches none of the masks.
  const QStringList names = FilesOfFolder(folder.path(), "*.xml;*.tv;*.radio;*.");
  ASSERT_EQ(names.size(), 7) << names.join("|").toStdString();
  // Maps a name to the index of the first mask it matches, so a non-decreasing sequence means the
  // names came out mask by mask.
  auto group = [](const QString& name) {
    if (name.endsWith(".xml", Qt::CaseInsensitive)) return 0;
    if (name.endsWith(".tv")) return 1;
    if (name.endsWith(".radio")) return 2;
    return 3;
  };
  for (int i = 1; i < names.size(); ++i) EXPECT_LE(group(names[i - 1]), group(names[i])) << names.join("|").toStdString();
  EXPECT_TRUE(names.contains("lamedb") && names.contains("blacklist") && names.contains("Satellites.XML"));
  EXPECT_FALSE(names.contains("subfolder"));

  // Within one pattern the folder's own order holds.
  const QStringList all = FilesOfFolder(folder.path());
  QStringList tvInFolderOrder;
  for (const QString& name : all)
    if (name.endsWith(".tv")) tvInFolderOrder << name;
  QStringList tvListed;
  for (const QString& name : names)
    if (name.endsWith(".tv")) tvListed << name;
  EXPECT_EQ(tvListed, tvInFolderOrder);
  // "*.*" matches all eight files, and the .tv names, which match both masks, must not appear
  // twice.
  EXPECT_EQ(FilesOfFolder(folder.path(), "*.tv;*.*").size(), 8) << "a name matching two patterns is listed once";
}

TEST(FileListBox, FiresOnChangeAfterReadingAndWhenTheCurrentItemMoves) {
  QTemporaryDir folder;
  WriteFile(folder.filePath("a.ts"), "x");
  WriteFile(folder.filePath("b.ts"), "x");
  TFileListBox list(nullptr);
  int changes = 0;
  // Expected counts: one after SetDirectory reads the folder, one when setCurrentRow moves the
  // current item, and one after Update reads it again.
  list.OnChange = [&] { ++changes; };
  list.SetDirectory(folder.path());
  EXPECT_EQ(changes, 1);
  list.setCurrentRow(1);
  EXPECT_EQ(changes, 2);
  list.Update();
  EXPECT_EQ(changes, 3);
}

TEST(DirectoryListBox, ShowsThePathChainAndOpensAFolderOnEnterOrDoubleClick) {
  QTemporaryDir root;
  QDir().mkpath(root.filePath("recordings/2026"));
  QDir().mkpath(root.filePath("music"));
  TDirectoryListBox folders(nullptr);
  QStringList opened;
  folders.OnChange = [&] { opened << folders.Directory(); };
  folders.SetDirectory(root.path());

  QStringList texts;
  for (int i = 0; i < folders.count(); ++i) texts << folders.item(i)->text().trimmed();
  const QString leaf = QDir(root.path()).dirName();
  // The chain runs from "/" down to the temporary folder, followed by its subfolders, so a deeper
  // temporary path only adds rows. Item texts are compared trimmed.
  ASSERT_GE(texts.size(), 4);
  EXPECT_EQ(texts.first(), "/");
  EXPECT_EQ(texts.mid(texts.size() - 3), (QStringList{leaf, "music", "recordings"}));
  EXPECT_EQ(folders.currentItem()->text().trimmed(), leaf);

  folders.show();
  folders.setCurrentRow(folders.count() - 1);
  // The last row is "recordings", so Return opens it, and the list then shows its subfolder "2026"
  // last.
  QTest::keyClick(&folders, Qt::Key_Return);
  EXPECT_EQ(folders.Directory(), root.filePath("recordings"));

  folders.setCurrentRow(folders.count() - 1);
  const QRect rect = folders.visualItemRect(folders.currentItem());
  // The single click comes before the double click, matching the event sequence a real double
  // click produces.
  QTest::mouseClick(folders.viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(folders.viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(folders.Directory(), root.filePath("recordings/2026"));

  folders.setCurrentRow(0);
  QTest::keyClick(&folders, Qt::Key_Enter);
  EXPECT_EQ(folders.Directory(), "/");
  // Four OnChange calls: one from SetDirectory and one for each of the three folders opened.
  EXPECT_EQ(opened.size(), 4);
}

}  // namespace
