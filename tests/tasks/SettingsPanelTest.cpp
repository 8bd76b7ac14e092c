/*
 * Tests that drive the main window's Settings panel against an FTP receiver fixture. The backup
 * button fetches the enigma2 and tuxbox folders and a fixed table of single files into enigma2,
 * tuxbox and cfg under the program folder. The restore button sends them back. Every dialog is
 * recorded by TScriptedDialogs and every per-file result lands in the Network panel's information
 * list, so the tests compare both with what reached the disk. A fixture fills the receiver,
 * connects and opens the panel before each test; later tests run the panel alone against scripted
 * servers for refused names and short downloads, and check the single-file table itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "platform/FileListBox.h"
#include "tasks/SettingsFileSet.h"
#include "tasks/SettingsPanel.h"
#include "tests/receiver/ftp/FakeFtpServer.h"
#include "tests/receiver/ftp/ReceiverFtp.h"
#include "tests/support/Files.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

// Copies the row texts in row order, so list boxes and information lines can be compared as plain
// string lists.
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Takes its argument by value and sorts the copy. It is used for listings whose order comes from
// the server or the disk rather than from the code under test.
QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

// A receiver with settings in both folders, a sub-folder, soft-cam files
// (one empty), and a window connected to it with the Settings panel open.
class SettingsPanelTest : public testing::Test {
 protected:
  // Files written under Remote paths appear on this receiver. Its command log is what the tests
  // count to prove nothing was sent.
  ReceiverFtp receiver;
  // Program folder passed to the window. Backups land in its enigma2, tuxbox and cfg sub-folders,
  // which Local names.
  QTemporaryDir program;
  // Records each dialog as "kind: text" in Shown. Answers scripts the confirm replies; tests that
  // leave it untouched still see backup and restore run.
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  // Made in SetUp only after the receiver files exist, and held by pointer so each test gets a
  // fresh window.
  std::unique_ptr<TForm1> form;

  QString Remote(const QString& path) const { return receiver.LocalPath(path); }
  QString Local(const QString& path) const { return program.path() + "/" + path; }
  TSettingsPanel& Panel() { return *form->Settings; }
  // The Network panel's information list, where server replies, per-file results and skip reasons
  // are appended.
  QStringList Information() { return Items(form->Network->ListBox1); }

  // The steps run in order: receiver files, window, connection fields, Connect, then opening the
  // Settings panel. An ASSERT failing here stops the test before its body runs.
  void SetUp() override {
    ApplyProgramLook();
    WriteFile(Remote("/etc/enigma2/lamedb"), "eDVB services /4/\n");
    WriteFile(Remote("/etc/enigma2/bouquets.tv"), "#NAME User - bouquets (TV)\r\n");
    // An empty file inside a settings folder, which the backup still fetches.
    WriteFile(Remote("/etc/enigma2/blacklist"), "");
    // A file in a sub-folder, which the folder backup leaves out.
    WriteFile(Remote("/etc/enigma2/user folder/inside.tv"), "not copied");
    // Relative, so that it resolves inside the server's chroot as on a receiver.
    ASSERT_EQ(::symlink("lamedb", QFile::encodeName(Remote("/etc/enigma2/lamedb.link")).constData()), 0);
    WriteFile(Remote("/etc/tuxbox/satellites.xml"), "<satellites/>\n");
    // The two oscam files sit in a sub-folder of tuxbox, so they arrive only through the
    // single-file table, into cfg.
    WriteFile(Remote("/etc/tuxbox/config/oscam.conf"), "[global]\n");
    WriteFile(Remote("/etc/tuxbox/config/oscam.server"), "[reader]\n");
    WriteFile(Remote("/etc/CCcam.cfg"), "C: host 1 user pass\n");
    WriteFile(Remote("/usr/keys/SoftCam.Key"), "F 00000000 00 00\n");
    // An empty single file. The backup leaves it out, which is why cfg ends with four files rather
    // than five.
    WriteFile(Remote("/usr/keys/constant.cw"), "");
    form = std::make_unique<TForm1>(program.path() + "/", &dialogs, &shell);
    form->Network->Edit1->setText("127.0.0.1");
    form->Network->Edit3->setText(receiver.Password());
    // Test servers listen on five-digit ports, one more than the field takes.
    form->Network->Edit5->setMaxLength(5);
    form->Network->Edit5->setText(QString::number(receiver.Port()));
    // Button12 connects. Button3, the Settings task button, is enabled only once the connection is
    // up; the assertion prints the information lines when it is not.
    QTest::mouseClick(form->Network->Button12, Qt::LeftButton);
    ASSERT_TRUE(form->Button3->isEnabled()) << Information().join("|").toStdString();
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ASSERT_TRUE(form->SettingsPanel->isVisibleTo(form.get()));
    // Cleared so each test sees only the dialogs its own steps show.
    dialogs.Shown.clear();
  }

  // Button8 is backup and Button9 is restore. Each click has run the whole task by the time it
  // returns, so tests check results right after.
  void Backup() { QTest::mouseClick(Panel().Button8, Qt::LeftButton); }
  void Restore() { QTest::mouseClick(Panel().Button9, Qt::LeftButton); }

  // What the window looks like at every work event of FTP: "busy" when every
  // task button and both panel buttons are disabled and FTP is left out of
  // the keep-alive, else what differs.
  QStringList workSeen;
  void ObserveWork() {
    // The earlier handler is kept and called first, so the window's own progress handling still
    // runs before the state is recorded.
    auto onWork = form->State.FTP.OnWork;
    form->State.FTP.OnWork = [this, onWork](TFtpSession* sender, TWorkMode mode, qint64 count) {
      onWork(sender, mode, count);
      // The SkipFTP keep-alive mode counts as busy. The name of any task or panel button still
      // enabled is appended, so any leak shows in the recorded string.
      QString state = form->State.KeepAliveMode == TKeepAliveMode::SkipFTP ? "busy" : "keep-alive on FTP";
      for (QPushButton* button : form->State.TaskButtons)
        if (button->isEnabled()) state += " " + button->text();
      for (QPushButton* button : {Panel().Button8, Panel().Button9})
        if (button->isEnabled()) state += " " + button->text();
      workSeen << state;
    };
  }
  // Asserting that events were seen keeps an empty record from passing. After duplicates are
  // dropped, the only value left must be "busy".
  void ExpectBusyAtEveryWorkEvent() {
    ASSERT_FALSE(workSeen.isEmpty());
    workSeen.removeDuplicates();
    EXPECT_EQ(workSeen, QStringList{"busy"});
  }

  // The state after any finished, declined or failed task: every task button and both panel
  // buttons enabled, Label7 blank, and keep-alive back on all sessions.
  void ExpectIdle() {
    for (QPushButton* button : form->State.TaskButtons) EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(Panel().Button8->isEnabled());
    EXPECT_TRUE(Panel().Button9->isEnabled());
    EXPECT_EQ(Panel().Label7->text(), "");
    EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
  }
};

TEST_F(SettingsPanelTest, BackupFetchesFoldersAndNonEmptySingleFiles) {
  // A local file the receiver does not have. It must survive the backup and still be listed.
  WriteFile(Local("enigma2/from-earlier.tv"), "kept");
  ObserveWork();
  Backup();

  EXPECT_EQ(dialogs.Shown,
            (QStringList{"confirm: This will Backup your Settings from Receiver to your local HDD Do you want to continue?",
                         "information: Settings Saved to enigma2 tuxbox and cfg folders in " + program.path() + "/"}));
  EXPECT_EQ(ReadFile(Local("enigma2/lamedb")), "eDVB services /4/\n");
  EXPECT_EQ(ReadFile(Local("enigma2/lamedb.link")), "eDVB services /4/\n") << "links are fetched as files";
  EXPECT_EQ(ReadFile(Local("enigma2/blacklist")), "") << "empty folder files are fetched";
  // The sub-folder is neither created locally nor copied.
  EXPECT_FALSE(QFileInfo::exists(Local("enigma2/user folder")));
  EXPECT_EQ(ReadFile(Local("tuxbox/satellites.xml")), "<satellites/>\n");
  EXPECT_FALSE(QFileInfo::exists(Local("tuxbox/config")));
  // Four single files exist with content on the receiver. The empty constant.cw and every table
  // entry missing from the receiver are left out.
  EXPECT_EQ(Sorted(QDir(Local("cfg")).entryList(QDir::Files)),
            (QStringList{"CCcam.cfg", "SoftCam.Key", "oscam.conf", "oscam.server"}));
  EXPECT_EQ(ReadFile(Local("cfg/oscam.server")), "[reader]\n");

  const QStringList info = Information();
  // Eight lines: the login reply, five enigma2 files, one tuxbox file and the history line. Single
  // files add no line of their own. The settings file among the five comes from the receiver
  // fixture, as SetUp never writes it.
  ASSERT_EQ(info.size(), 8) << info.join("|").toStdString();
  EXPECT_TRUE(info[0].startsWith("230"));
  // The five folder lines are sorted because they follow the server's listing order.
  EXPECT_EQ(Sorted(info.mid(1, 5)),
            (QStringList{"/etc/enigma2/blacklist Backed up", "/etc/enigma2/bouquets.tv Backed up",
                         "/etc/enigma2/lamedb Backed up", "/etc/enigma2/lamedb.link Backed up",
                         "/etc/enigma2/settings Backed up"}));
  EXPECT_EQ(info[6], "/etc/tuxbox/satellites.xml Backed up");
  EXPECT_TRUE(info[7].startsWith("Backup ")) << "the line of the backup kept in the history";

  // ListBox2 shows the local enigma2 folder after the backup, so the earlier local file appears
  // beside the fetched ones.
  EXPECT_EQ(Sorted(Items(Panel().ListBox2)),
            (QStringList{"blacklist", "bouquets.tv", "from-earlier.tv", "lamedb", "lamedb.link", "settings"}));
  EXPECT_EQ(Items(Panel().ListBox3), QStringList{"satellites.xml"});
  // FileListBox3 shows the cfg folder, as ListBox3 shows tuxbox.
  EXPECT_EQ(Panel().FileListBox3->count(), 4);
  // The progress bar is back at zero once the backup ends.
  EXPECT_EQ(Panel().ProgressBar1->value(), 0);
  ExpectBusyAtEveryWorkEvent();
  ExpectIdle();
}

TEST_F(SettingsPanelTest, SecondBackupReplacesSameNamesAndKeepsOthers) {
  // The first backup gives a local copy of every file; the receiver is then changed before the
  // second.
  Backup();
  WriteFile(Remote("/etc/enigma2/lamedb"), "eDVB services /5/\n");
  // Removed from the receiver, so only the first backup's copy can keep it locally.
  QFile::remove(Remote("/etc/enigma2/bouquets.tv"));
  Backup();
  EXPECT_EQ(ReadFile(Local("enigma2/lamedb")), "eDVB services /5/\n");
  EXPECT_EQ(ReadFile(Local("enigma2/bouquets.tv")), "#NAME User - bouquets (TV)\r\n") << "kept after it left the receiver";
  // No hidden ".part" file may remain in enigma2 after the downloads.
  EXPECT_TRUE(QDir(Local("enigma2")).entryList(QStringList{".*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SettingsPanelTest, AnsweringNoChangesNothing) {
  // Both confirmations are declined: one for backup and one for restore.
  dialogs.Answers = {false, false};
  const qsizetype commandsBefore = receiver.Commands().size();
  Backup();
  Restore();
  // The same command count before and after proves neither task talked to the receiver.
  EXPECT_EQ(receiver.Commands().size(), commandsBefore);
  EXPECT_TRUE(QDir(Local("enigma2")).isEmpty());
  EXPECT_EQ(Panel().ListBox2->count(), 0);
  ExpectIdle();
}

// A file that vanishes from the receiver between the listing and its
// download fails the backup; the copy an earlier backup made survives.
TEST_F(SettingsPanelTest, FailedDownloadKeepsEarlierCopyAndFreesThePanel) {
  Backup();
  dialogs.Shown.clear();
  // Lines from before the second backup are counted, so the later check looks only at that
  // backup's own lines.
  const qsizetype linesBefore = Information().size();
  bool removed = false;
  auto onWorkEnd = form->State.FTP.OnWorkEnd;
  // The flag limits the removal to the first work end, which finds the file present. The original
  // handler still runs after it.
  form->State.FTP.OnWorkEnd = [&](TFtpSession* sender, TWorkMode mode) {
    if (!removed) removed = QFile::remove(Remote("/etc/enigma2/lamedb"));
    onWorkEnd(sender, mode);
  };
  Backup();
  ASSERT_TRUE(removed);
  // Two dialogs are expected: the confirmation, then the error. The 550 is the server's reply to
  // the download of the removed file.
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_TRUE(dialogs.Shown[1].startsWith("error: Download of /etc/enigma2/lamedb failed: 550 "))
      << dialogs.Shown[1].toStdString();
  EXPECT_EQ(ReadFile(Local("enigma2/lamedb")), "eDVB services /4/\n");
  // Filtering the folder listing, hidden entries included, for names holding "lamedb" must show
  // only the two real files.
  EXPECT_EQ(QDir(Local("enigma2")).entryList(QDir::Files | QDir::Hidden).filter("lamedb"),
            (QStringList{"lamedb", "lamedb.link"}))
      << "no temporary file left";
  // Only the lines added by the second backup are searched.
  EXPECT_FALSE(Information().mid(linesBefore).contains("/etc/enigma2/lamedb Backed up")) << "a failure shown as done";
  ExpectIdle();
}

// Links in a settings folder: one to a file is fetched as the file; one to
// a folder or to nothing is named and skipped, and the backup goes on.
TEST_F(SettingsPanelTest, LinksToFilesAreFetchedOthersSkippedAndTheBackupGoesOn) {
  // One link points at a folder and one at a name that does not exist. Both are relative, like the
  // link made in SetUp.
  for (const auto& [link, target] : {std::pair{"folder.link", "user folder"}, std::pair{"dangling.link", "gone"}})
    ASSERT_EQ(::symlink(target, QFile::encodeName(Remote(QString("/etc/enigma2/") + link)).constData()), 0);
  Backup();
  // Skipped links raise no error dialog.
  EXPECT_EQ(dialogs.Shown.filter("error"), QStringList{}) << dialogs.Shown.join("|").toStdString();
  EXPECT_EQ(ReadFile(Local("enigma2/lamedb.link")), "eDVB services /4/\n");
  EXPECT_TRUE(Information().contains("/etc/enigma2/folder.link skipped: a link to a folder or to nothing"))
      << Information().join("|").toStdString();
  EXPECT_TRUE(Information().contains("/etc/enigma2/dangling.link skipped: a link to a folder or to nothing"));
  // Neither the folder link nor the dangling one leaves a local entry.
  EXPECT_FALSE(QFileInfo::exists(Local("enigma2/folder.link")));
  EXPECT_FALSE(Items(Panel().ListBox2).contains("dangling.link"));
  EXPECT_EQ(ReadFile(Local("tuxbox/satellites.xml")), "<satellites/>\n") << "the backup went on";
  ExpectIdle();
}

// A local folder that went away: the error names the file the user asked
// for, and no line claims that it was backed up.
TEST_F(SettingsPanelTest, FileThatCannotBeCreatedIsNamedAndNotReportedDone) {
  // Removing the local enigma2 folder before the backup makes the first download unable to create
  // its file.
  QDir(Local("enigma2")).removeRecursively();
  Backup();
  ASSERT_EQ(dialogs.Shown.size(), 2);
  const QString error = dialogs.Shown[1];
  EXPECT_TRUE(error.startsWith("error: Download of /etc/enigma2/")) << error.toStdString();
  // The path in the error is the local final name, not a temporary name, as the next check
  // confirms.
  EXPECT_TRUE(error.contains(" failed: Cannot create file \"" + Local("enigma2/"))) << error.toStdString();
  EXPECT_FALSE(error.contains(".part")) << error.toStdString();
  // The text between the first pair of double quotes is the local path, and its last segment is
  // the file name. For example, a quoted path ending in /enigma2/lamedb gives lamedb.
  const QString name = error.section(u'"', 1, 1).section(u'/', -1);
  EXPECT_FALSE(Information().contains("/etc/enigma2/" + name + " Backed up")) << Information().join("|").toStdString();
  // No line of this run reports any file as backed up.
  EXPECT_TRUE(Information().filter("Backed up").isEmpty());
  ExpectIdle();
}

TEST_F(SettingsPanelTest, RestoreSendsFoldersAndCfgToTheirPlaces) {
  // The local files are a changed folder file, an empty one, a new tuxbox file, two table files in
  // cfg, and one cfg file that matches no table entry.
  WriteFile(Local("enigma2/lamedb"), "restored lamedb");
  WriteFile(Local("enigma2/empty.tv"), "");
  WriteFile(Local("tuxbox/cables.xml"), "<cables/>");
  WriteFile(Local("cfg/oscam.user"), "[account]");
  WriteFile(Local("cfg/CCcam.cfg"), "C: other");
  // Not a LocalName in the table, so restore sends it nowhere.
  WriteFile(Local("cfg/not-in-the-set.cfg"), "ignored");
  ObserveWork();
  Restore();
  EXPECT_EQ(dialogs.Shown,
            (QStringList{"confirm: This will Restore your Settings from your local HDD to Receiver Do you want to continue?",
                         "information: Settings restored now reboot receiver by powering off and on"}));
  // The information line ends with a period that the dialog text lacks.
  EXPECT_EQ(Information().last(), "Settings restored now reboot receiver by powering off and on.");
  EXPECT_EQ(ReadFile(Remote("/etc/enigma2/lamedb")), "restored lamedb");
  // Restore sends empty files, unlike the backup of empty single files.
  EXPECT_EQ(ReadFile(Remote("/etc/enigma2/empty.tv")), "");
  // A receiver file with no local copy stays in place.
  EXPECT_EQ(ReadFile(Remote("/etc/enigma2/bouquets.tv")), "#NAME User - bouquets (TV)\r\n") << "nothing is deleted";
  EXPECT_EQ(ReadFile(Remote("/etc/tuxbox/cables.xml")), "<cables/>");
  // A cfg file goes to the RemotePath of its table entry, here inside tuxbox/config.
  EXPECT_EQ(ReadFile(Remote("/etc/tuxbox/config/oscam.user")), "[account]");
  EXPECT_EQ(ReadFile(Remote("/etc/CCcam.cfg")), "C: other");
  EXPECT_FALSE(QFileInfo::exists(Remote("/etc/not-in-the-set.cfg")));
  // ListBox2 is refreshed from the local enigma2 folder after the restore.
  EXPECT_EQ(Sorted(Items(Panel().ListBox2)), (QStringList{"empty.tv", "lamedb"}));
  ExpectBusyAtEveryWorkEvent();
  ExpectIdle();
}

TEST_F(SettingsPanelTest, RestoreWithAnEmptyLocalFolderSendsNothing) {
  // Each case fixes which local folders hold a file and the one information dialog expected.
  struct Case {
    bool enigma2HasFiles, tuxboxHasFiles;
    QString message;
  };
  // enigma2 is checked first. With both folders empty, or only enigma2 empty, the message names
  // enigma2; tuxbox is named only when enigma2 has a file.
  const Case cases[] = {
      {false, false, "information: enigma2 folder empty in " + Local("enigma2/")},
      {false, true, "information: enigma2 folder empty in " + Local("enigma2/")},
      {true, false, "information: tuxbox folder empty in " + Local("tuxbox/")},
  };
  // cfg holds a file in every case, so only the two folders decide the outcome.
  WriteFile(Local("cfg/CCcam.cfg"), "C: other");
  for (const Case& c : cases) {
    // Both folders are rebuilt empty each round, so a file from the previous case cannot leak in.
    QDir(Local("enigma2")).removeRecursively();
    QDir(Local("tuxbox")).removeRecursively();
    QDir().mkpath(Local("enigma2"));
    QDir().mkpath(Local("tuxbox"));
    if (c.enigma2HasFiles) WriteFile(Local("enigma2/lamedb"), "x");
    if (c.tuxboxHasFiles) WriteFile(Local("tuxbox/satellites.xml"), "x");
    dialogs.Shown.clear();
    const qsizetype commandsBefore = receiver.Commands().size();
    Restore();
    // value(1) yields an empty string when there is no second dialog. A missing message therefore
    // fails as a mismatch instead of reading past the list; the size check follows.
    EXPECT_EQ(dialogs.Shown.value(1), c.message);
    EXPECT_EQ(dialogs.Shown.size(), 2);
    // No command at all reaches the receiver when a folder is empty.
    EXPECT_EQ(receiver.Commands().size(), commandsBefore);
    ExpectIdle();
  }
}

TEST_F(SettingsPanelTest, RefusedUploadShowsTheErrorAndFreesThePanel) {
  // Both local folders have a file, so restore passes its empty-folder checks and reaches the
  // upload.
  WriteFile(Local("enigma2/lamedb"), "restored lamedb");
  WriteFile(Local("tuxbox/satellites.xml"), "x");
  // A folder where the file should go makes the receiver refuse the STOR.
  QFile::remove(Remote("/etc/enigma2/lamedb"));
  QDir().mkpath(Remote("/etc/enigma2/lamedb"));
  Restore();
  ASSERT_EQ(dialogs.Shown.size(), 2);
  // The reply text depends on the server, so only the error kind is checked.
  EXPECT_TRUE(dialogs.Shown[1].startsWith("error: ")) << dialogs.Shown[1].toStdString();
  // The success line must not be the last line after a refused upload.
  EXPECT_NE(Information().last(), "Settings restored now reboot receiver by powering off and on.");
  ExpectIdle();
}

TEST_F(SettingsPanelTest, OpeningThePanelRefreshesListsEvenWhenChecksFail) {
  WriteFile(Local("enigma2/a.tv"), "x");
  WriteFile(Local("cfg/CCcam.cfg"), "x");
  // Button7 is clicked first. Then Edit1 is enabled and cleared, so the checks behind Button3 fail
  // on the IP address.
  QTest::mouseClick(form->Button7, Qt::LeftButton);
  form->Network->Edit1->setEnabled(true);
  form->Network->Edit1->setText("");
  QTest::mouseClick(form->Button3, Qt::LeftButton);
  // The lists are filled from the local folders even though the checks then refuse to open the
  // panel.
  EXPECT_EQ(Items(Panel().ListBox2), QStringList{"a.tv"});
  EXPECT_EQ(Panel().FileListBox3->count(), 1);
  // The panel stays hidden, and the reason is the last information line.
  EXPECT_FALSE(form->SettingsPanel->isVisibleTo(form.get()));
  EXPECT_EQ(Information().last(), "IP Address field is empty");
}

TEST_F(SettingsPanelTest, SavesPicturesBeforeAndAfterABackup) {
  // Pictures go to a screenshots folder under NORVIK_BINARY_DIR, which is created first.
  const QString folder = QStringLiteral(NORVIK_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  // The window is shown so grab paints it at its laid-out size. Both pictures must come out at 794
  // by 473 pixels.
  form->show();
  ASSERT_TRUE(form->grab().save(folder + "/settings-panel.png"));
  Backup();
  ASSERT_TRUE(form->grab().save(folder + "/settings-panel-after-backup.png"));
  for (const char* name : {"/settings-panel.png", "/settings-panel-after-backup.png"})
    EXPECT_EQ(QImage(folder + name).size(), QSize(794, 473)) << name;
}

}  // namespace

namespace {

// A server that turns line ends in type A (pyftpdlib, as proftpd and
// pure-ftpd) must still give the receiver's files byte for byte, both ways.
TEST(SettingsOnALineEndTurningServer, BackupAndRestoreKeepEveryByte) {
  // The look is applied before the window exists, as in the fixture.
  ApplyProgramLook();
  PyFtpPeer server;
  // Mixes CR LF and bare LF lines and ends with non-ASCII bytes, all of which must survive both
  // directions.
  const QByteArray mixed = "#NAME Mixed\r\nline with LF\nline with CR LF\r\n\xc3\xa9\n";
  server.AddFile("/etc/enigma2/bouquets.tv", mixed);
  server.AddFile("/etc/tuxbox/satellites.xml", "<satellites/>\n");
  QTemporaryDir program;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  // The same connection steps as the fixture's SetUp, against this server.
  TForm1 form(program.path() + "/", &dialogs, &shell);
  form.Network->Edit1->setText("127.0.0.1");
  form.Network->Edit3->setText(server.Password());
  form.Network->Edit5->setMaxLength(5);
  form.Network->Edit5->setText(QString::number(server.Port()));
  QTest::mouseClick(form.Network->Button12, Qt::LeftButton);
  ASSERT_TRUE(form.Button3->isEnabled()) << Items(form.Network->ListBox1).join("|").toStdString();
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  // Two confirmations: one for backup, one for restore.
  dialogs.Answers = {true, true};
  QTest::mouseClick(form.Settings->Button8, Qt::LeftButton);
  EXPECT_EQ(ReadFile(program.path() + "/enigma2/bouquets.tv"), mixed);

  // Appending a CR LF line makes the local file differ from the receiver's copy, so an upload that
  // did nothing fails the test.
  const QByteArray changed = mixed + "added\r\n";
  WriteFile(program.path() + "/enigma2/bouquets.tv", changed);
  QTest::mouseClick(form.Settings->Button9, Qt::LeftButton);
  EXPECT_EQ(ReadFile(server.Root() + "/etc/enigma2/bouquets.tv"), changed);
  // No error dialog may appear in either direction.
  EXPECT_TRUE(dialogs.Shown.filter("error").isEmpty()) << dialogs.Shown.join("|").toStdString();
}

// The panel on its own against a scripted server, in a fresh program folder.
struct ScriptedBackup {
  // The scripted rules are wrapped by WithLogin behind a 220 greeting. program is built from root,
  // which is declared before it and so exists when program is initialised. The three local folders
  // are made before the session connects.
  explicit ScriptedBackup(FakeFtpRules rules)
      : server(Dialog("220 fake\r\n", WithLogin(std::move(rules)))), program(root.path() + "/program/") {
    for (const char* folder : {"enigma2", "tuxbox", "cfg"}) QDir().mkpath(program + folder);
    // The state is filled by hand in place of the window: program folder, dialogs, information
    // list and FTP settings. The session then connects.
    state.ExeFolder = program;
    state.Dialogs = &dialogs;
    state.ListBox1 = &information;
    state.FTP.Host = "127.0.0.1";
    state.FTP.Port = server.Port();
    state.FTP.Username = "root";
    state.FTP.Password = "secret";
    state.FTP.ReadTimeout = 5000;
    state.FTP.Passive = true;
    state.FTP.Connect();
  }
  // Builds a panel over the state on a bare window and calls its backup handler directly, with no
  // click. The panel is destroyed when Run returns.
  void Run() {
    TSettingsPanel panel(&window, state);
    panel.Button8Click();
  }

  FakeFtpServer server;
  QTemporaryDir root;
  const QString program;
  TScriptedDialogs dialogs;
  QListWidget information;
  QWidget window;
  TReceiverState state;
};

// A receiver whose listing names point outside the folder.
TEST(SettingsBackupNames, NamesThatAreNotPlainFileNamesAreRefused) {
  // Four listed names: one plain, one climbing out of the folder, one that is the parent entry
  // itself, and one holding a backslash.
  const QByteArray listing =
      "-rw-r--r--    1 root     root            7 Jan  1  2026 good.cfg\r\n"
      "-rw-r--r--    1 root     root            7 Jan  1  2026 ../../escape.cfg\r\n"
      "-rw-r--r--    1 root     root            7 Jan  1  2026 ..\r\n"
      "-rw-r--r--    1 root     root            7 Jan  1  2026 back\\slash.cfg\r\n";
  // Every RETR returns "content" and every SIZE says no such file. So no single file is fetched,
  // and only good.cfg can land.
  ScriptedBackup backup({ServePassive(), ServeData("LIST", listing), ServeData("RETR", "content"),
                         Answer("SIZE", "550 No such file.\r\n")});
  backup.Run();
  const QString& program = backup.program;
  EXPECT_EQ(ReadFile(program + "enigma2/good.cfg"), "content")
      << backup.server.Commands().join("|").toStdString();
  EXPECT_EQ(QDir(program + "enigma2").entryList(QDir::Files | QDir::Hidden), QStringList{"good.cfg"});
  // Nothing lands in the temporary root above the program folder, which is where
  // "../../escape.cfg" would point from enigma2.
  EXPECT_EQ(QDir(backup.root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  EXPECT_FALSE(QFileInfo::exists(backup.root.path() + "/escape.cfg"));
  const QStringList lines = Items(&backup.information);
  EXPECT_TRUE(lines.contains("/etc/enigma2/../../escape.cfg skipped: not a plain file name"))
      << lines.join("|").toStdString();
  EXPECT_TRUE(lines.contains("/etc/enigma2/.. skipped: not a plain file name"));
  EXPECT_TRUE(lines.contains("/etc/enigma2/back\\slash.cfg skipped: not a plain file name"));
  EXPECT_FALSE(lines.contains("/etc/enigma2/../../escape.cfg Backed up"));
  // Refused names do not fail the backup: the last dialog is the success message.
  EXPECT_EQ(backup.dialogs.Shown.last(),
            "information: Settings Saved to enigma2 tuxbox and cfg folders in " + program);
}

// A data connection that closes early, followed by 226, is no complete file:
// the size the receiver gave decides, and the earlier copy stays.
TEST(SettingsBackupSizes, ShortDownloadKeepsTheEarlierCopy) {
  // name labels the case in failure output through SCOPED_TRACE. size is the SIZE rule for that
  // case, and local is the file an earlier backup left.
  struct Case {
    const char* name;
    QByteArray listing;
    FakeFtpRule size;
    QString local;
  };
  // In the first case the listing gives lamedb as 1234 bytes and SIZE is refused, so the listed
  // size decides. In the second the listing is empty and SIZE for CCcam.cfg answers 1234. RETR
  // sends 10 bytes in both.
  const Case cases[] = {
      {"FolderFileShorterThanListed",
       "-rw-r--r--    1 root     root         1234 Jan  1  2026 lamedb\r\n",
       Answer("SIZE", "550 No such file.\r\n"), "enigma2/lamedb"},
      {"SingleFileShorterThanItsSize", "", Answer("SIZE /etc/CCcam.cfg", "213 1234\r\n"),
       "cfg/CCcam.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's SIZE rule comes ahead of the general SIZE answer, which covers every other single
    // file.
    ScriptedBackup backup({ServePassive(), ServeData("LIST", c.listing), ServeData("RETR", "0123456789"),
                           c.size, Answer("SIZE", "550 No such file.\r\n")});
    // Ninety-four bytes, unlike both 10 and 1234, so any overwrite shows.
    const QByteArray earlier(94, 'e');
    QFile file(backup.program + c.local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(earlier);
    file.close();
    backup.Run();
    EXPECT_EQ(ReadFile(backup.program + c.local), earlier);
    ASSERT_FALSE(backup.dialogs.Shown.isEmpty());
    // The last dialog must be an error.
    EXPECT_TRUE(backup.dialogs.Shown.last().startsWith("error: ")) << backup.dialogs.Shown.last().toStdString();
  }
}

}  // namespace

namespace {

// The 41 single files of the settings file set, in the order the backup asks
// for them.
const char* const kExpectedSingleFiles[] = {
    "/etc/CCcam.cfg",           "/etc/CCcam.channelinfo",          "/etc/CCcam.providers",
    "/etc/CCcam.prio",          "/usr/keys/cccamd.list",           "/usr/keys/ignore.list",
    "/usr/keys/mg_cfg",         "/usr/keys/newcamd.list",          "/usr/keys/peer.cfg",
    "/usr/keys/priority.list",  "/usr/keys/replace.list",          "/usr/bin/hypercam.cfg",
    "/usr/bin/hypercam.keys",   "/etc/tuxbox/config/oscam.conf",   "/etc/tuxbox/config/oscam.provid",
    "/etc/tuxbox/config/oscam.server", "/etc/tuxbox/config/oscam.user", "/usr/bin/sbox.conf",
    "/usr/bin/users.sbox",      "/usr/keys/gbox_cfg",              "/usr/keys/cwshare.cfg",
    "/usr/keys/softcam.cfg",    "/usr/keys/SoftCam.Key",           "/usr/keys/AutoRoll.Key",
    "/usr/keys/Autoupdate.Key", "/usr/keys/Keylist.txt",           "/usr/keys/biss_key",
    "/usr/keys/camd3.keys",     "/usr/keys/ckeys",                 "/usr/keys/config",
    "/usr/keys/constant.cw",    "/usr/keys/constcw",               "/usr/keys/crypto",
    "/usr/keys/cryptoworks",    "/usr/keys/irdeto",                "/usr/keys/nagra",
    "/usr/keys/nagra.txt",      "/usr/keys/nagra2",                "/usr/keys/seca",
    "/usr/keys/seca2",          "/usr/keys/via"};

// Every table entry gets one SIZE command, whether or not the file is on the receiver. mid(5)
// strips "SIZE " so the lines compare in order with the expected paths.
TEST_F(SettingsPanelTest, BackupAsksForTheSizeOfEverySingleFileInOrder) {
  Backup();
  QStringList asked;
  for (const QString& line : receiver.CommandLines())
    if (line.startsWith("SIZE ")) asked << line.mid(5);
  QStringList expected;
  for (const char* path : kExpectedSingleFiles) expected << path;
  EXPECT_EQ(asked, expected);
}

// Each single file lands in "cfg" under its own base name, so no two may
// share one, and every remote side is absolute.
TEST(SettingsFileSetTable, LocalNamesAreDistinctBaseNamesOfAbsolutePaths) {
  QStringList names;
  // Each entry's remote path must start with a slash and end in its LocalName.
  for (const TSettingsFile& file : kSettingsFiles) {
    const QString remote = QString::fromLatin1(file.RemotePath);
    EXPECT_TRUE(remote.startsWith(u'/')) << file.RemotePath;
    EXPECT_EQ(remote.section(u'/', -1), QString::fromLatin1(file.LocalName));
    names << file.LocalName;
  }
  EXPECT_EQ(names.size(), 41);
  // removeDuplicates returns how many entries it dropped, so zero means all 41 names differ.
  EXPECT_EQ(names.removeDuplicates(), 0);
  // Both names must be present in the table.
  EXPECT_TRUE(names.contains("SoftCam.Key") && names.contains("softcam.cfg"));
}

}  // namespace
