/*
 * Drives backups and restores of receiver settings through the Settings panel against the FTP
 * receiver double, then checks the snapshot folders and the panel's snapshot list. A backup is
 * made by clicking Button8, and a restore by choosing an entry in SnapshotBox and clicking
 * Button9; ListSnapshots gives snapshots newest first. The first fixture connects to one receiver.
 * The second keeps two receivers in one program folder and restarts the window between them, so
 * each receiver's history lives in its own folder under its name.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "tasks/SettingsPanel.h"
#include "tasks/SettingsSnapshots.h"
#include "tests/receiver/ftp/ReceiverFtp.h"
#include "tests/support/Files.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/tasks/PanelTestSupport.h"

namespace {

const QString kSample = QStringLiteral(NORVIK_SOURCE_DIR "/demo/sample/etc/enigma2");

// A receiver holding the real channel list, and a window connected to it
// with the Settings panel open.
class SettingsHistoryTest : public ConnectedWindowTest {
 protected:
  TSettingsPanel& Panel() { return *form->Settings; }
  // The folder ReceiverSnapshotsFolder names for the connected receiver inside the program folder;
  // it follows the receiver's name.
  QString History() const { return ReceiverSnapshotsFolder(program.path() + "/", form->State.ReceiverName); }

  // Seeds the receiver with the sample list plus files under /etc/tuxbox and /usr/keys before
  // connecting, so each backup takes files from more than one remote folder.
  void SetUp() override {
    for (const QString& name : QDir(kSample).entryList(QDir::Files))
      WriteFile(Remote("/etc/enigma2/" + name), ReadFile(kSample + "/" + name));
    WriteFile(Remote("/etc/enigma2/settings"), "config.a=1\nconfig.b=2\n");
    WriteFile(Remote("/etc/tuxbox/satellites.xml"), "<satellites/>\n");
    WriteFile(Remote("/usr/keys/SoftCam.Key"), "F 00000000 00 00\n");
    Connect();
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ASSERT_TRUE(form->SettingsPanel->isVisibleTo(form.get()));
  }

  void Backup() {
    // Clears earlier dialogs so the dialogs of each backup can be checked alone.
    dialogs.Shown.clear();
    QTest::mouseClick(Panel().Button8, Qt::LeftButton);
  }
  void SetRemote(const QString& path, const QByteArray& bytes) {
    QFile::remove(Remote(path));
    WriteFile(Remote(path), bytes);
  }
};

TEST_F(SettingsHistoryTest, EachBackupIsKeptWithWhatChanged) {
  Backup();
  SetRemote("/etc/enigma2/settings", "config.a=1\nconfig.b=3\n");
  SetRemote("/etc/enigma2/userbouquet.new.tv", "#NAME New\n");
  Backup();

  const QList<TSnapshot> snapshots = ListSnapshots(History());
  ASSERT_EQ(snapshots.size(), 2);
  // Index 0 is the newest snapshot, and its summary compares it with the one before; the oldest
  // gets the first-backup counts instead.
  EXPECT_EQ(snapshots[0].Changes, "1 bouquet added; 1 setting changed");
  EXPECT_EQ(snapshots[1].Changes, "first backup: 3 289 services; 2 bouquets");
  // The file from /usr/keys lands in the snapshot's cfg folder, as the SoftCam.Key check below
  // shows.
  EXPECT_EQ(snapshots[0].FileCount, 16) << "13 in enigma2, one in tuxbox, two in cfg";
  EXPECT_EQ(ReadFile(snapshots[1].Folder + "/enigma2/settings"), "config.a=1\nconfig.b=2\n");
  EXPECT_EQ(ReadFile(snapshots[0].Folder + "/cfg/SoftCam.Key"), "F 00000000 00 00\n");
  EXPECT_TRUE(Information().contains("Backup " + snapshots[0].Name + ": 1 bouquet added; 1 setting changed"))
      << Information().join("|").toStdString();
  // The newest backup also stays where it always was.
  EXPECT_EQ(ReadFile(program.path() + "/enigma2/settings"), "config.a=1\nconfig.b=3\n");
}

TEST_F(SettingsHistoryTest, FailedOrCancelledBackupLeavesNoSnapshot) {
  bool removed = false;
  // Keeps the window's handler so each wrapper can pass the event on after its own step.
  auto onWorkEnd = form->State.FTP.OnWorkEnd;
  form->State.FTP.OnWorkEnd = [&](TFtpSession* sender, TWorkMode mode) {
    // On the first end of a transfer the remote settings file is deleted, so a later download of
    // it in the same backup fails; later calls change nothing.
    if (!removed) removed = QFile::remove(Remote("/etc/enigma2/settings"));
    onWorkEnd(sender, mode);
  };
  Backup();
  ASSERT_TRUE(removed);
  // One dialog comes before the failure; the second reports the error.
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_TRUE(dialogs.Shown[1].startsWith("error: ")) << dialogs.Shown[1].toStdString();

  // Clicks Cancel at each end of a transfer before passing it on, so the backup is cancelled part
  // way.
  form->State.FTP.OnWorkEnd = [&](TFtpSession* sender, TWorkMode mode) {
    QTest::mouseClick(Panel().CancelButton, Qt::LeftButton);
    onWorkEnd(sender, mode);
  };
  Backup();
  EXPECT_TRUE(ListSnapshots(History()).isEmpty());
  // Passes when the history folder is missing or empty, hidden entries included, so neither the
  // failed nor the cancelled backup left a partial snapshot.
  EXPECT_FALSE(QFileInfo::exists(History()) && !QDir(History()).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                                          QDir::NoDotAndDotDot));
}

// Three backups, then the second-newest restored: the receiver gets that
// snapshot's files byte for byte, after a question naming its date.
TEST_F(SettingsHistoryTest, RestoresTheChosenOlderBackup) {
  // The middle version has CRLF endings and non-ASCII bytes, so only a byte-for-byte restore
  // matches it; one backup follows each version.
  const QByteArray settings[] = {"config.a=1\n", "config.a=2\r\nconfig.b=\xc3\xa4\n", "config.a=3\n"};
  for (const QByteArray& bytes : settings) {
    SetRemote("/etc/enigma2/settings", bytes);
    Backup();
  }
  // Changed after the last backup, so the restore must bring back the snapshot's copy.
  SetRemote("/etc/tuxbox/satellites.xml", "<changed/>\n");
  ASSERT_EQ(Panel().SnapshotBox->count(), 3);
  EXPECT_EQ(Panel().SnapshotBox->currentIndex(), 0) << "the newest is chosen by default";
  const TSnapshot chosen = ListSnapshots(History())[1];
  const QString line = Panel().SnapshotBox->itemData(1, Qt::ToolTipRole).toString();
  // Two settings changed against the oldest backup: a has a new value and b is new.
  EXPECT_TRUE(line.startsWith(chosen.Name + " · 15 files · 2 settings changed")) << line.toStdString();
  // The item text is the snapshot name without its first five characters.
  EXPECT_EQ(Panel().SnapshotBox->itemText(1), chosen.Name.mid(5));
  SavePicture(*form, "settings-history.png");
  Panel().SnapshotBox->showPopup();
  SavePicture(*Panel().SnapshotBox->view()->window(), "settings-history-list.png");
  Panel().SnapshotBox->hidePopup();

  Panel().SnapshotBox->setCurrentIndex(1);
  dialogs.Shown.clear();
  QTest::mouseClick(Panel().Button9, Qt::LeftButton);
  ASSERT_FALSE(dialogs.Shown.isEmpty());
  // The question names the chosen snapshot; the last dialog confirms the restore.
  EXPECT_EQ(dialogs.Shown[0], "confirm: This will Restore your Settings from the backup of " + chosen.Name +
                                  " to Receiver Do you want to continue?");
  EXPECT_EQ(dialogs.Shown.last(), "information: Settings restored now reboot receiver by powering off and on");
  EXPECT_EQ(ReadFile(Remote("/etc/enigma2/settings")), settings[1]);
  EXPECT_EQ(ReadFile(Remote("/etc/enigma2/lamedb")), ReadFile(kSample + "/lamedb"));
  EXPECT_EQ(ReadFile(Remote("/etc/tuxbox/satellites.xml")), "<satellites/>\n");
  // The restore reads only the chosen snapshot; the copy in the program folder's enigma2 still
  // holds the newest backup.
  EXPECT_EQ(ReadFile(program.path() + "/enigma2/settings"), settings[2]) << "the newest backup stays as it was";
}

TEST_F(SettingsHistoryTest, KeptBackupSurvivesPruningAndIsShownAsKept) {
  // With a limit of two, three more backups would push the first one out unless it is kept.
  form->State.SnapshotLimit = 2;
  Backup();
  Panel().KeepAction->trigger();
  EXPECT_TRUE(Panel().SnapshotBox->itemData(0, Qt::ToolTipRole).toString().endsWith(" · kept"));
  for (int run = 0; run < 3; ++run) Backup();
  const QList<TSnapshot> left = ListSnapshots(History());
  ASSERT_EQ(left.size(), 2);
  // The kept backup is the older of the two left, so pruning dropped unkept backups to stay within
  // the limit and spared the kept one.
  EXPECT_TRUE(left[1].Kept);
  EXPECT_EQ(Panel().SnapshotBox->count(), 2);
}

}  // namespace

namespace {

// Two receivers kept in one program folder, each with three backups; the
// second-newest backup of one goes back to it, through the window, across
// a restart of the program as a user would switch receivers.
class TwoReceiversTest : public testing::Test {
 protected:
  ReceiverFtp first, second;
  QTemporaryDir program;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  std::unique_ptr<TForm1> form;

  void SetUp() override {
    ApplyProgramLook();
    // Norvik.ini holds the host, the user, the first receiver's password and port, then two more
    // numbers; the window loads the first receiver from it.
    WriteFile(program.path() + "/Norvik.ini",
              "127.0.0.1\nroot\n" + first.Password().toUtf8() + "\n" + QByteArray::number(first.Port()) + "\n23\n80\n");
  }
  // Test servers listen on five-digit ports, one more than the field takes,
  // so Norvik.ini's port is cut on loading; the test sets it again.
  void Open() {
    form = std::make_unique<TForm1>(program.path() + "/", &dialogs, &shell);
    form->Network->Edit5->setMaxLength(5);
    form->Network->Edit5->setText(QString::number(first.Port()));
  }
  void Close() {
    // Shutdown runs before reset, as on leaving the program; the next Open builds a fresh window
    // from the same program folder.
    form->Shutdown();
    form.reset();
  }
  void ConnectAndOpenSettings() {
    QTest::mouseClick(form->Network->Button12, Qt::LeftButton);
    ASSERT_TRUE(form->Button3->isEnabled());
    QTest::mouseClick(form->Button3, Qt::LeftButton);
  }
  // Three backups, the receiver's settings changing before each.
  void ThreeBackups(ReceiverFtp& receiver, const QByteArray& tag) {
    // Each run writes the receiver's tag and the run number, so every snapshot differs and a
    // restored one shows its run.
    for (int run = 1; run <= 3; ++run) {
      QFile::remove(receiver.LocalPath("/etc/enigma2/settings"));
      receiver.AddFile("/etc/enigma2/settings", "config.receiver=" + tag + "\nconfig.run=" + QByteArray::number(run) + "\n");
      QTest::mouseClick(form->Settings->Button8, Qt::LeftButton);
    }
  }
};

TEST_F(TwoReceiversTest, ThreeBackupsEachAndTheSecondNewestOfOneRestored) {
  Open();
  // AskName answers "Bedroom" so adding a receiver needs no typed name.
  form->Network->AskName = [](const QString&, const QString&) { return QStringLiteral("Bedroom"); };
  // Adds a second receiver entry; the fields are then filled with the second double's password and
  // port.
  TReceiversDialog(*form->Network).AddButton->click();
  form->Network->Edit1->setText("127.0.0.1");
  form->Network->Edit3->setText(second.Password());
  form->Network->Edit5->setText(QString::number(second.Port()));
  // Back to entry 0 before connecting, so the first three backups go to the first receiver.
  form->Network->ChooseReceiver(0);
  ConnectAndOpenSettings();
  ThreeBackups(first, "first");
  Close();

  Open();
  // After the restart the first receiver, named "Demo receiver", is the one chosen.
  EXPECT_EQ(form->Network->ReceiverBox->currentText(), "Demo receiver");
  form->Network->ChooseReceiver(1);
  ConnectAndOpenSettings();
  ThreeBackups(second, "second");
  // Each receiver's snapshots sit in a folder by its name, and both hold three.
  const QString history = ReceiverSnapshotsFolder(program.path() + "/", "Bedroom");
  const QList<TSnapshot> snapshots = ListSnapshots(history);
  ASSERT_EQ(snapshots.size(), 3);
  EXPECT_EQ(ListSnapshots(ReceiverSnapshotsFolder(program.path() + "/", "Demo receiver")).size(), 3);

  // Index 1 is the second-newest, made in run 2.
  form->Settings->SnapshotBox->setCurrentIndex(1);
  dialogs.Shown.clear();
  QTest::mouseClick(form->Settings->Button9, Qt::LeftButton);
  EXPECT_EQ(dialogs.Shown.last(), "information: Settings restored now reboot receiver by powering off and on");
  EXPECT_EQ(second.ReadFile("/etc/enigma2/settings"), "config.receiver=second\nconfig.run=2\n");
  // mid(4) drops "/etc", so each remote path maps to the same relative path inside the snapshot
  // folder.
  for (const char* file : {"/etc/enigma2/lamedb", "/etc/enigma2/bouquets.tv", "/etc/tuxbox/satellites.xml"})
    EXPECT_EQ(second.ReadFile(file), ReadFile(snapshots[1].Folder + QString(file).mid(4))) << file;
  // The restore touched only the second receiver; the first keeps its run 3 settings.
  EXPECT_EQ(first.ReadFile("/etc/enigma2/settings"), "config.receiver=first\nconfig.run=3\n")
      << "the other receiver is left alone";
  Close();
}

}  // namespace
