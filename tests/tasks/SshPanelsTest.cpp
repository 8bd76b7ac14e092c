/*
 * Tests that drive the main window over SSH alone against a ReceiverSsh fixture, with the FTP and
 * Telnet ports pointed at nothing. They cover host key trust and refused or cancelled connects.
 * They then run each task that moves data by SFTP or types into a shell: settings backup and
 * restore, recordings down, deleted and up, a channel list and a package, the console and the disk
 * manager. A manual clock stands in for the window's pauses, and data from Binary makes any
 * changed byte fail a comparison.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <unistd.h>

#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "app/TelnetConsolePanel.h"
#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/ChannelPanel.h"
#include "tasks/HddManagerPanel.h"
#include "tasks/IpkInstallerPanel.h"
#include "tasks/MediaPanel.h"
#include "tasks/SettingsPanel.h"
#include "telnet/view/TelnetTerminal.h"
#include "tests/receiver/ssh/ReceiverSsh.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/support/Files.h"
#include "tests/support/ManualClock.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/terminal_view/ViewHelpers.h"

namespace {

// A loaded machine can take seconds for a key exchange.
constexpr int kPatienceMs = 30000;

// The reason expected when the receiver's server cannot transfer files.
const QString kNoFileTransfer =
    QStringLiteral("the receiver's SSH server offers no file transfer: install openssh-sftp-server on it");

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Clears the selection, then selects every row whose text is listed. setCurrentItem with Select
// moves the current row without dropping earlier picks.
void SelectItems(QListWidget* list, const QStringList& names) {
  list->clearSelection();
  for (int i = 0; i < list->count(); ++i)
    if (names.contains(list->item(i)->text())) {
      list->item(i)->setSelected(true);
      list->setCurrentItem(list->item(i), QItemSelectionModel::Select);
    }
}

// Bytes that FTP's type A, a text mode or a lost block would change.
QByteArray Binary(int size, char seed) {
  // Uninitialized is enough, as the loop writes every byte.
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char(seed + i % 253);
  bytes.replace(qsizetype(0), qsizetype(4), QByteArray("\r\n\n\0", 4));
  return bytes;
}

// A window of its own over a program folder, reaching a receiver by SSH.
// Every host key question is recorded and answered as the test says.
struct SshWindow {
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  // Set on the window's state, so its pauses wait until the test runs them.
  TManualClock clock;
  std::unique_ptr<TForm1> form;
  // Each host key question, in the order asked.
  QList<THostKeyQuestion> questions;
  // The answer given to every question.
  bool trustKeys = true;

  SshWindow(const QString& programFolder, quint16 sshPort, const QString& password) {
    ApplyProgramLook();
    form = std::make_unique<TForm1>(programFolder + "/", &dialogs, &shell);
    form->State.Clock = &clock;
    TNetworkPanel& net = *form->Network;
    net.Edit1->setText("127.0.0.1");
    net.Edit3->setText(password);
    // SSH is switched on with the fixture's port.
    net.UseSshBox->setChecked(true);
    net.SshPortEdit->setText(QString::number(sshPort));
    // FTP and Telnet are off on this receiver: nothing listens at their ports.
    net.Edit5->setText("1");
    net.Edit6->setText("1");
    // Records the question and answers with trustKeys.
    net.AskHostKey = [this](const THostKeyQuestion& question) {
      questions << question;
      return trustKeys;
    };
  }
  void Connect() { QTest::mouseClick(form->Network->Button12, Qt::LeftButton); }
  // Button4 being enabled is taken as the sign that Connect succeeded.
  bool Connected() const { return form->Button4->isEnabled(); }
  QStringList Information() const { return Items(form->Network->ListBox1); }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Runs pending pauses until RunNext reports, with a negative value, that none are left.
  void RunPauses() {
    while (clock.RunNext() >= 0) {
    }
  }
};

// A receiver, a program folder that holds known_hosts and settings backups, and a separate local
// folder for media, channel and package files. SetUp connects and clears the dialogs.
class SshPanelsTest : public testing::Test {
 protected:
  ReceiverSsh receiver;
  QTemporaryDir program;
  QTemporaryDir local;
  std::unique_ptr<SshWindow> window;

  void SetUp() override {
    window = std::make_unique<SshWindow>(program.path(), receiver.Port(), receiver.Password());
    window->Connect();
    ASSERT_TRUE(window->Connected()) << window->Information().join("|").toStdString();
    window->dialogs.Shown.clear();
  }
  TForm1& Form() { return *window->form; }
  QString Local(const QString& name) const { return local.path() + "/" + name; }
  // Hidden ".part" files left in the four folders the tests upload into.
  QStringList PartFilesOnTheReceiver() const {
    QStringList parts;
    for (const char* folder : {"/etc/enigma2", "/etc/tuxbox", "/media/hdd/movie", "/tmp"})
      for (const QString& name : QDir(receiver.LocalPath(folder)).entryList({"*.part"}, QDir::Files | QDir::Hidden))
        parts << QString::fromLatin1(folder) + "/" + name;
    return parts;
  }
};

TEST_F(SshPanelsTest, ConnectTrustsAKeyOnFirstUseOnly) {
  // One question covers all four sessions of a connect.
  ASSERT_EQ(window->questions.size(), 1) << "four sessions, one question";
  EXPECT_EQ(window->questions[0].Case, THostKeyQuestion::Unknown);
  EXPECT_EQ(window->questions[0].Fingerprint, receiver.HostKeyFingerprint());
  EXPECT_EQ(window->questions[0].Port, receiver.Port());
  // The trusted key is saved in known_hosts in the program folder. A second window over the same
  // folder then connects without asking.
  EXPECT_TRUE(QFile::exists(program.path() + "/known_hosts"));
  EXPECT_EQ(window->Information().last(), "Connected to 127.0.0.1 over SSH as root");

  SshWindow again(program.path(), receiver.Port(), receiver.Password());
  again.Connect();
  EXPECT_TRUE(again.Connected()) << again.Information().join("|").toStdString();
  EXPECT_TRUE(again.questions.isEmpty()) << "a kept key is not asked about again";
}

TEST_F(SshPanelsTest, FileZillaIsStartedForSftp) {
  WriteFile(program.path() + "/FileZilla/filezilla", "");
  // Button2 starts the transfer program found in the program folder. It passes an sftp address
  // carrying user, password, host and the SSH port.
  window->Click(Form().Button2);
  EXPECT_EQ(window->shell.Opened, QStringList{program.path() + "/FileZilla/filezilla sftp://root:" +
                                              receiver.Password() + "@127.0.0.1:" + QString::number(receiver.Port())});
}

TEST_F(SshPanelsTest, AChangedKeyIsRefusedUnlessAcceptedOnPurpose) {
  // The receiver gets a new key, so the one kept in known_hosts no longer matches.
  receiver.ReplaceHostKey();
  SshWindow refusing(program.path(), receiver.Port(), receiver.Password());
  refusing.trustKeys = false;
  refusing.Connect();
  EXPECT_FALSE(refusing.Connected());
  ASSERT_EQ(refusing.questions.size(), 1);
  EXPECT_EQ(refusing.questions[0].Case, THostKeyQuestion::Changed);
  EXPECT_EQ(refusing.questions[0].Fingerprint, receiver.HostKeyFingerprint());
  const QStringList told = refusing.Information();
  // Two lines: the failure, then the reason.
  ASSERT_EQ(told.size(), 2) << told.join("|").toStdString();
  EXPECT_EQ(told[0], "Unable to connect to IP");
  EXPECT_TRUE(refusing.form->Network->Button12->isEnabled()) << "Connect can be pressed again";

  // trustKeys stays true, so this window accepts the changed key.
  SshWindow accepting(program.path(), receiver.Port(), receiver.Password());
  accepting.Connect();
  EXPECT_TRUE(accepting.Connected()) << accepting.Information().join("|").toStdString();
  ASSERT_EQ(accepting.questions.size(), 1);
  EXPECT_EQ(accepting.questions[0].Case, THostKeyQuestion::Changed);

  SshWindow afterwards(program.path(), receiver.Port(), receiver.Password());
  afterwards.Connect();
  EXPECT_TRUE(afterwards.Connected());
  EXPECT_TRUE(afterwards.questions.isEmpty()) << "the accepted key is kept in place of the old one";
}

TEST(SshConnectRefusals, AreToldInTheProgramsWords) {
  struct Case {
    const char* what;
    bool fileTransfer;
    QString password;
    QString reason;
  };
  const QString wrongPassword = "not the password";
  // Each case gets its own receiver and program folder. An empty password means the receiver's
  // own.
  for (const Case& c : {Case{"wrong password", true, wrongPassword, "password"},
                        Case{"no file transfer", false, {}, kNoFileTransfer}}) {
    ReceiverSsh receiver({}, ReceiverSsh::Options{c.fileTransfer});
    QTemporaryDir program;
    SshWindow window(program.path(), receiver.Port(), c.password.isEmpty() ? receiver.Password() : c.password);
    window.Connect();
    EXPECT_FALSE(window.Connected()) << c.what;
    const QStringList told = window.Information();
    ASSERT_EQ(told.size(), 2) << c.what << told.join("|").toStdString();
    EXPECT_EQ(told[0], "Unable to connect to IP") << c.what;
    EXPECT_TRUE(told[1].contains(c.reason)) << c.what << " " << told[1].toStdString();
    // The SSH box can be changed again after a refusal.
    EXPECT_TRUE(window.form->Network->UseSshBox->isEnabled()) << c.what;
  }
}

// A server that takes the connection and never says a word: Cancel stops
// Connect, and the window is as before it.
TEST(SshConnectCancel, CancelStopsAConnectToASilentServer) {
  quint16 port = 0;
  // A loopback socket that accepts and never replies; port receives its number.
  const int silent = ListenOnLoopback(port);
  ApplyProgramLook();
  QTemporaryDir program;
  SshWindow window(program.path(), port, "secret");
  TNetworkPanel& net = *window.form->Network;
  // The zero-delay timer fires once Connect is waiting in the event loop. It checks the progress
  // text for the first of four sessions, then presses Cancel.
  QTimer::singleShot(0, window.form.get(), [&] {
    EXPECT_EQ(net.ConnectProgress->text(), "Connecting 1 of 4...");
    QTest::mouseClick(net.CancelButton, Qt::LeftButton);
  });
  window.Connect();
  ::close(silent);
  // The two lines left after a cancel.
  EXPECT_EQ(window.Information(), (QStringList{"Unable to connect to IP", "Cancelled"}));
  EXPECT_FALSE(window.Connected());
  EXPECT_FALSE(net.CancelButton->isEnabled());
  // The fields locked during Connect are enabled again.
  for (QWidget* field : std::initializer_list<QWidget*>{net.Button12, net.UseSshBox, net.SshPortEdit})
    EXPECT_TRUE(field->isEnabled());
}

TEST_F(SshPanelsTest, SettingsBackupAndRestoreMoveEveryByte) {
  // Text lines with both line ends, followed by 70000 binary bytes.
  const QByteArray lamedb = "eDVB services /4/\r\ntransponders\n" + Binary(70000, 'l');
  receiver.AddFile("/etc/enigma2/lamedb", lamedb);
  // A file name with non-ASCII bytes, which must keep its name locally.
  receiver.AddFile("/etc/enigma2/userbouquet.t\xc3\xa9l\xc3\xa9.tv", "#NAME T\xc3\xa9l\xc3\xa9\r\n");
  receiver.AddFile("/etc/tuxbox/satellites.xml", "<satellites/>\n");
  receiver.AddFile("/etc/CCcam.cfg", "C: host 1 user pass\n");
  window->Click(Form().Button3);
  // Button3 opens the Settings panel, and Button8 runs its backup.
  window->Click(Form().Settings->Button8);

  const QString exe = program.path() + "/";
  EXPECT_EQ(ReadFile(exe + "enigma2/lamedb"), lamedb);
  EXPECT_EQ(ReadFile(exe + "enigma2/userbouquet.t\xc3\xa9l\xc3\xa9.tv"), "#NAME T\xc3\xa9l\xc3\xa9\r\n");
  EXPECT_EQ(ReadFile(exe + "tuxbox/satellites.xml"), "<satellites/>\n");
  EXPECT_EQ(ReadFile(exe + "cfg/CCcam.cfg"), "C: host 1 user pass\n");
  EXPECT_TRUE(window->Information().contains("/etc/enigma2/lamedb Backed up"))
      << window->Information().join("|").toStdString();

  const QByteArray edited = Binary(5000, 'e');
  WriteFile(exe + "enigma2/lamedb", edited);
  // The receiver's copy is made different, so the restore must overwrite it.
  receiver.AddFile("/etc/enigma2/lamedb", "the receiver's older list");
  window->Click(Form().Settings->Button9);
  EXPECT_EQ(receiver.ReadFile("/etc/enigma2/lamedb"), edited);
  EXPECT_EQ(receiver.ReadFile("/etc/tuxbox/satellites.xml"), "<satellites/>\n");
  // No upload may leave a ".part" file behind.
  EXPECT_TRUE(PartFilesOnTheReceiver().isEmpty()) << PartFilesOnTheReceiver().join("|").toStdString();
  EXPECT_TRUE(window->dialogs.Shown.contains(
      "information: Settings restored now reboot receiver by powering off and on"))
      << window->dialogs.Shown.join("|").toStdString();
}

TEST_F(SshPanelsTest, ARecordingGoesDownIsDeletedAndComesBackWhole) {
  const QString name = "20260101 2000 - Channel - News.ts";
  // Three MiB plus 17 bytes, so the last block is short.
  const QByteArray recording = Binary(3 * 1024 * 1024 + 17, 'r');
  const QByteArray meta = "1:0:19:2B66:3F3:1:C00000:0:0:0:\nNews\n";
  receiver.AddFile("/media/hdd/movie/" + name, recording);
  // The .meta, .cuts and .ap companion files sit beside the recording.
  receiver.AddFile("/media/hdd/movie/" + name + ".meta", meta);
  receiver.AddFile("/media/hdd/movie/" + name + ".cuts", "cuts");
  receiver.AddFile("/media/hdd/movie/" + name + ".ap", "ap");
  window->Click(Form().Button4);
  TMediaPanel& media = *Form().Media;
  // Downloads go to the local folder.
  media.DirectoryListBox1->SetDirectory(local.path());
  media.ComboBox1->setCurrentIndex(1);
  // ComboBox1Change is called after picking index 1, so the list of receiver files loads.
  media.ComboBox1Change();
  ASSERT_EQ(Items(media.ListBox5), (QStringList{name, name + ".ap", name + ".cuts", name + ".meta"}))
      << "in name order";

  // Only the recording is selected; the download brings its .meta and .ap with it.
  SelectItems(media.ListBox5, {name});
  window->Click(media.Button11);
  EXPECT_EQ(ReadFile(Local(name)), recording);
  EXPECT_EQ(ReadFile(Local(name + ".meta")), meta);
  EXPECT_EQ(ReadFile(Local(name + ".ap")), "ap");

  SelectItems(media.ListBox5, {name});
  // Button14 deletes. The companions go with the recording, and the list empties.
  window->Click(media.Button14);
  EXPECT_FALSE(QFile::exists(receiver.LocalPath("/media/hdd/movie/" + name)));
  EXPECT_FALSE(QFile::exists(receiver.LocalPath("/media/hdd/movie/" + name + ".meta")));
  EXPECT_TRUE(Items(media.ListBox5).isEmpty());

  // The local list is refreshed before the recording is picked for upload with Button10.
  media.FileListBox1->Update();
  SelectItems(media.FileListBox1, {name});
  window->Click(media.Button10);
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/" + name), recording);
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/" + name + ".meta"), meta);
  EXPECT_TRUE(PartFilesOnTheReceiver().isEmpty());
  // All four names are back in the receiver list after the upload.
  EXPECT_EQ(Items(media.ListBox5).size(), 4);
  EXPECT_TRUE(window->dialogs.Shown.filter("error").isEmpty()) << window->dialogs.Shown.join("|").toStdString();
}

// The receiver stops answering in the middle of a download: the window stays
// live, Cancel ends the task within a moment, no half file is left, and the
// session the cancel had to close is open again for the next task.
TEST_F(SshPanelsTest, CancelEndsADownloadFromAStalledReceiver) {
  const QString name = "20260102 2100 - Channel - Film.ts";
  // 32 MiB, large enough that the stall comes well before the end.
  const QByteArray recording = Binary(32 * 1024 * 1024, 'f');
  receiver.AddFile("/media/hdd/movie/" + name, recording);
  window->Click(Form().Button4);
  TMediaPanel& media = *Form().Media;
  media.DirectoryListBox1->SetDirectory(local.path());
  media.ComboBox1->setCurrentIndex(1);
  media.ComboBox1Change();
  SelectItems(media.ListBox5, {name});

  auto work = Form().State.SFTP3.OnWork;
  bool stalled = false;
  // On the first progress event the receiver is stalled and a Cancel click is queued. The flag
  // keeps later events from repeating this.
  Form().State.SFTP3.OnWork = [&](qint64 count) {
    if (work) work(count);
    if (stalled) return;
    stalled = true;
    receiver.Stall();
    // Queued with zero delay, so Cancel is pressed while the download waits on the stalled
    // receiver.
    QTimer::singleShot(0, media.CancelButton, [&] { window->Click(media.CancelButton); });
  };
  window->Click(media.Button11);
  // The receiver resumes only after the click on Button11 has returned.
  receiver.Resume();

  ASSERT_TRUE(stalled);
  EXPECT_TRUE(window->Information().contains("Cancelled: /media/hdd/movie/" + name))
      << window->Information().join("|").toStdString();
  // No local file, whole or partial, may be left.
  EXPECT_TRUE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_TRUE(media.Button11->isEnabled());
  EXPECT_TRUE(window->Connected()) << "the receiver stays connected";

  // The original handler is put back, and the same download then arrives whole.
  Form().State.SFTP3.OnWork = work;
  SelectItems(media.ListBox5, {name});
  window->Click(media.Button11);
  EXPECT_EQ(ReadFile(Local(name)), recording);
}

TEST_F(SshPanelsTest, ChannelListAndPackageGoBySftpAndInstallThroughTheShell) {
  WriteFile(Local("lamedb"), "eDVB services /4/\r\n" + Binary(2000, 'c'));
  WriteFile(Local("bouquets.tv"), "#NAME Bouquets (TV)\r\n");
  window->Click(Form().Button17);
  TChannelPanel& channel = *Form().Channel;
  // CheckBox1 is cleared before sending; the files come from the local folder set next.
  channel.CheckBox1->setChecked(false);
  channel.DirectoryListBox2->SetDirectory(local.path());
  // Button18 sends lamedb and bouquets.tv to /etc/enigma2.
  window->Click(channel.Button18);
  EXPECT_EQ(receiver.ReadFile("/etc/enigma2/lamedb"), ReadFile(Local("lamedb")));
  EXPECT_EQ(receiver.ReadFile("/etc/enigma2/bouquets.tv"), "#NAME Bouquets (TV)\r\n");

  // The length is given so the NUL and the byte after it are kept. CR LF, NUL and a high byte
  // would all change in a text transfer.
  const QByteArray package("!<arch>\ndebian-binary   \r\n\x00\xff", 27);
  WriteFile(Local("plugin.ipk"), package);
  window->Click(Form().Button19);
  TIpkInstallerPanel& ipk = *Form().IpkInstaller;
  // The open dialog is replaced by one that returns the package path at once.
  ipk.IPKOpenDialog.Show = [path = Local("plugin.ipk")](QWidget*, const TOpenDialog&) { return path; };
  window->Click(ipk.Button20);
  // Button21 uploads to /tmp and starts the install through a shell.
  window->Click(ipk.Button21);
  EXPECT_EQ(receiver.ReadFile("/tmp/plugin.ipk"), package);
  // Waits on the real clock for the shell to connect.
  ASSERT_TRUE(WaitUntil([&] { return ScreenText(ipk.TelnetTerminal3->Screen()).contains("Connected"); }, kPatienceMs));
  // The time limit for opkg's answer stays pending.
  EXPECT_EQ(window->clock.RunNext(), 3000) << "the wait for the prompt, and no login pauses";
  ASSERT_TRUE(receiver.WaitForLogLine("echo \"opkg finished with status $?\"", kPatienceMs))
      << receiver.LogLines().join("|").toStdString();
  // Exactly these commands are typed, with no login lines.
  EXPECT_EQ(receiver.LogLines(), (QStringList{"cd /tmp", "clear", "opkg install plugin.ipk",
                                              "echo \"opkg finished with status $?\""}));
  // Label14 must report the package installed.
  ASSERT_TRUE(WaitUntil([&] { return ipk.Label14->text() == "plugin.ipk installed!"; }, kPatienceMs))
      << ipk.Label14->text().toStdString() << "\n" << ScreenText(ipk.TelnetTerminal3->Screen()).toStdString();
}

TEST_F(SshPanelsTest, ConsoleAndDiskManagerTypeIntoAShellOfTheTerminalsSize) {
  window->Click(Form().Button1);
  // Button1 opens the console.
  TTelnetTerminal* console = Form().Console->TelnetTerminal1;
  ASSERT_TRUE(WaitUntil([&] { return ScreenText(console->Screen()).contains("Connected"); }, kPatienceMs));
  // The pending pauses on the manual clock are run, so the console goes on to type "cd /".
  window->RunPauses();
  ASSERT_TRUE(receiver.WaitForLogLine("cd /", kPatienceMs)) << receiver.LogLines().join("|").toStdString();
  // The keys as a user types them: through the focused terminal's key
  // handling, where Enter is a telnet line end.
  Form().show();
  // The window is made active and the terminal focused, so key clicks go through the terminal's
  // own key handling.
  QApplication::setActiveWindow(&Form());
  console->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return console->hasFocus(); }, kPatienceMs));
  QTest::keyClicks(console, "stty size");
  QTest::keyClick(console, Qt::Key_Return);
  // stty size prints rows then columns, so "20 80" shows the shell got a size of 20 rows by 80
  // columns.
  EXPECT_TRUE(WaitUntil([&] { return ScreenText(console->Screen()).contains("20 80"); }, kPatienceMs))
      << ScreenText(console->Screen()).toStdString();
  QTest::keyClicks(console, "pwd");
  QTest::keyClick(console, Qt::Key_Return);
  ASSERT_TRUE(receiver.WaitForLogLine("pwd", kPatienceMs));
  const QStringList typed = receiver.LogLines();
  // From "stty size" on, exactly one line is logged per Enter.
  EXPECT_EQ(typed.mid(typed.indexOf("stty size")), (QStringList{"stty size", "pwd"})) << "one line per Enter";
  EXPECT_FALSE(receiver.LogLines().contains("root")) << "no login is typed over SSH";

  window->Click(Form().Button5);
  THddManagerPanel& hdd = *Form().HddManager;
  // Index 1 of ComboBox2 leads to the commands on /dev/sda1 checked below. Button16 starts them in
  // the HDD manager's terminal.
  hdd.ComboBox2->setCurrentIndex(1);
  window->Click(hdd.Button16);
  ASSERT_TRUE(WaitUntil([&] { return ScreenText(hdd.TelnetTerminal2->Screen()).contains("Connected"); }, kPatienceMs));
  window->RunPauses();
  ASSERT_TRUE(receiver.WaitForLogLine("mkdir /media/hdd/movie", kPatienceMs));
  const QStringList log = receiver.LogLines();
  // The log from the last "cd /" holds the whole sequence: unmount, make the file system, mount,
  // and create the movie folder.
  EXPECT_EQ(log.mid(log.lastIndexOf("cd /")), (QStringList{"cd /", "umount /dev/sda1", "mkfs.ext2 /dev/sda1",
                                                           "mount /dev/sda1 /media/hdd", "mkdir /media/hdd/movie"}));
}

}  // namespace
