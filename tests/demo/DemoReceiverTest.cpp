/*
 * End-to-end tests that drive the real main window, and a standalone terminal, against the demo
 * receiver script run as a child process from a throwaway program folder. The fixture copies the
 * three scripts, the built login program and the sample tree into a temporary folder, writes
 * Norvik.ini with randomly chosen free ports, starts the script through bash and waits for its
 * first output line before any test body runs. Each test then connects through the window's
 * network panel, clicks panel buttons, and checks files written into the folder, the dialog texts
 * recorded by TScriptedDialogs and terminal screen text, saving screenshots along the way.
 * TearDown terminates the script and waits until no process whose command line names the folder
 * remains; the SSH-only subclass changes only the options passed before the folder.
 */
#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "app/TelnetConsolePanel.h"
#include "tasks/ChannelPanel.h"
#include "tasks/HddManagerPanel.h"
#include "tasks/IpkInstallerPanel.h"
#include "tasks/MediaPanel.h"
#include "tasks/RecordingSet.h"
#include "tasks/SettingsPanel.h"
#include "telnet/view/TelnetTerminal.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/support/Files.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/terminal_view/ViewHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Builds an absolute path into the source tree by string-literal concatenation of
// NORVIK_SOURCE_DIR with a slash, so the macro must expand to a string literal.
QString Source(const QString& path) { return QStringLiteral(NORVIK_SOURCE_DIR "/") + path; }

// The media panel on the local folder, with the receiver's internal disk chosen.
TMediaPanel& OpenMediaOnInternalDisk(TForm1& form, const QString& localFolder) {
  // The click goes through QTest so the form reacts as to a user's click, and it comes before
  // form.Media is dereferenced on the next line.
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  TMediaPanel& media = *form.Media;
  media.DirectoryListBox1->SetDirectory(localFolder);
  media.ComboBox1->setCurrentIndex(1);
  // The handler is called explicitly because setCurrentIndex emits no change signal when index 1
  // is already current, and the listing must be loaded either way.
  media.ComboBox1Change();
  return media;
}

// Collects every row's text in order, so a failure message can print the whole connection log
// rather than only its first row.
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

void CopyFolder(const QString& from, const QString& to) {
  // Visits only files, recursively, so empty folders are not recreated; file.mid(from.size())
  // keeps the path relative to from, so with from "/a" and file "/a/x/y" the copy goes to to +
  // "/x/y".
  QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString file = files.next();
    WriteFile(to + file.mid(from.size()), ReadFile(file));
  }
}

// A free loopback port with four digits, as the window's port fields take.
quint16 FreeFourDigitPort() {
  std::mt19937 random(std::random_device{}());
  while (true) {
    // random() % 7900 gives 0 to 7899, so candidates run from 2000 to 9899 and always have four
    // digits.
    const quint16 port = quint16(2000 + random() % 7900);
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A successful bind on loopback is the test for a free port; the probe socket is closed in
    // both cases so no descriptor is kept per attempt.
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (free)
      return port;
  }
}

// PIDs of the processes whose command line names the folder.
QStringList ProcessesIn(const QString& folder) {
  QStringList found;
  // Each numeric entry of /proc is one process; a process that ends between the listing and the
  // open fails to open and is skipped.
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // The folder is matched as a byte substring of the NUL-separated argument list, so any
    // argument containing the path, including paths below it, counts.
    if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(folder.toLocal8Bit()))
      found << pid;
  }
  return found;
}

// A program folder laid out as `make install` lays it out, with the demo
// receiver started as `make run` starts it, on free ports named in Norvik.ini.
class DemoReceiverTest : public testing::Test {
protected:
  // Owns the program folder, which is removed when the fixture is destroyed, after TearDown has
  // checked that no demo process still runs in it.
  QTemporaryDir program;
  QProcess demo;
  // All four ports are drawn when the fixture is constructed, before SetUp writes them into
  // Norvik.ini and the environment.
  quint16 ftpPort = FreeFourDigitPort();
  quint16 telnetPort = FreeFourDigitPort();
  quint16 webPort = FreeFourDigitPort();
  // The SSH port is not written to Norvik.ini; it reaches the demo through NORVIK_DEMO_SSH_PORT,
  // and the SSH test types it into the network panel.
  quint16 sshPort = FreeFourDigitPort();
  // Records each dialog the window would show as a "kind: text" string, read back through Shown.
  TScriptedDialogs dialogs;
  TRecordingShell shell;

  // The trailing slash lets callers append file names directly, and it is part of the expected
  // path in the settings-saved message.
  QString Folder() const { return program.path() + "/"; }

  // What the demo receiver is started with before its folder.
  virtual QStringList DemoOptions() const { return {}; }

  void SetUp() override {
    ApplyProgramLook();
    // The three scripts keep their file names and sit at the top of the folder, beside Norvik.ini.
    for (const char* file : {"demo/norvik-demo-receiver", "demo/norvik-ssh-receiver", "demo/norvik-control-panel"})
      ASSERT_TRUE(QFile::copy(Source(file), Folder() + QFileInfo(file).fileName()));
    // The login program comes from the build through NORVIK_RECEIVER_LOGIN, not from the source
    // tree.
    ASSERT_TRUE(QFile::copy(QStringLiteral(NORVIK_RECEIVER_LOGIN), Folder() + "norvik-receiver-login"));
    CopyFolder(Source("demo/sample"), Folder() + "demo-sample");
    // Six CRLF-terminated lines: host, user, password, then the FTP, Telnet and web ports in that
    // order; the first test checks that the network panel shows the host and FTP port from here.
    WriteFile(Folder() + "Norvik.ini", QStringLiteral("127.0.0.1\r\nroot\r\ndemo\r\n%1\r\n%2\r\n%3\r\n")
                                           .arg(ftpPort).arg(telnetPort).arg(webPort).toLatin1());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NORVIK_DEMO_SSH_PORT"), QString::number(sshPort));
    demo.setProcessEnvironment(environment);
    // The modifier runs in the child before exec, so the demo gets SIGTERM if the test process
    // dies without reaching TearDown.
    demo.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Arguments are the script path, then any DemoOptions, then the folder, matching the order the
    // script is run with.
    demo.start(QStringLiteral("bash"), QStringList{Folder() + "norvik-demo-receiver"} << DemoOptions() << Folder());
    // Waits up to a minute for a first line or for the process to end, so a script that fails at
    // start is reported at once rather than after the timeout.
    ASSERT_TRUE(WaitUntil([&] { return demo.canReadLine() || demo.state() == QProcess::NotRunning; }, 60000));
    // The first line is the readiness announcement; when it is wrong, the script's standard error
    // is printed with the failure.
    ASSERT_TRUE(demo.readLine().startsWith("Demo receiver on 127.0.0.1")) << demo.readAllStandardError().toStdString();
  }

  void TearDown() override {
    // terminate sends SIGTERM; the script must then finish within ten seconds, and every process
    // still naming the folder must be gone within another ten.
    demo.terminate();
    ASSERT_TRUE(demo.waitForFinished(10000));
    EXPECT_TRUE(WaitUntil([&] { return ProcessesIn(program.path()).isEmpty(); }, 10000))
        << ProcessesIn(program.path()).join(u' ').toStdString();
  }
};

TEST_F(DemoReceiverTest, TheProgramConnectsAndBacksUpItsSettings) {
  TForm1 form(Folder(), &dialogs, &shell);
  form.show();
  EXPECT_EQ(form.Network->Edit1->text(), "127.0.0.1");
  EXPECT_EQ(form.Network->Edit5->text(), QString::number(ftpPort));
  // Button12 makes the connection; Button3 being enabled afterwards is the success check, and
  // otherwise the first row of ListBox1 is printed.
  QTest::mouseClick(form.Network->Button12, Qt::LeftButton);
  ASSERT_TRUE(form.Button3->isEnabled()) << form.Network->ListBox1->item(0)->text().toStdString();
  SaveScreenshot(Render(form), QStringLiteral("demo-connected.png"));

  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QTest::mouseClick(form.Settings->Button8, Qt::LeftButton);
  // After Button3 and then the settings panel's Button8, the last dialog must name the folder, and
  // the backed-up files must equal the sample tree's byte for byte.
  EXPECT_EQ(dialogs.Shown.last(), "information: Settings Saved to enigma2 tuxbox and cfg folders in " + Folder());
  EXPECT_EQ(ReadFile(Folder() + "enigma2/lamedb"), ReadFile(Source("demo/sample/etc/enigma2/lamedb")));
  EXPECT_EQ(ReadFile(Folder() + "tuxbox/satellites.xml"), ReadFile(Source("demo/sample/etc/tuxbox/satellites.xml")));
  EXPECT_TRUE(QFile::exists(Folder() + "cfg/oscam.server"));
  SaveScreenshot(Render(form), QStringLiteral("demo-settings-backup.png"));
}

TEST_F(DemoReceiverTest, AnUploadedChannelListIsReloadedOnTheReceiver) {
  TForm1 form(Folder(), &dialogs, &shell);
  form.show();
  QTest::mouseClick(form.Network->Button12, Qt::LeftButton);
  ASSERT_TRUE(form.Button17->isEnabled()) << form.Network->ListBox1->item(0)->text().toStdString();
  QTest::mouseClick(form.Button17, Qt::LeftButton);
  // Points the upload source at the sample channel files; CheckBox1 is required to be checked
  // already, since the test never sets it.
  form.Channel->DirectoryListBox2->SetDirectory(Source("demo/sample/etc/enigma2"));
  ASSERT_TRUE(form.Channel->CheckBox1->isChecked());
  QTest::mouseClick(form.Channel->Button18, Qt::LeftButton);

  EXPECT_EQ(dialogs.Shown.last(),
            "information: Channel List Uploaded and reloaded on the receiver! No need to power it off and on");
  QStringList requests;
  // Each request line keeps only what follows its first tab, and the blank piece after the final
  // newline is skipped.
  for (const QByteArray& line : ReadFile(Folder() + "demo-state/web-requests.log").split('\n'))
    if (!line.isEmpty()) requests << QString::fromUtf8(line.mid(line.indexOf('\t') + 1));
  // Exactly two reload requests in this order, mode 0 then mode 3, each carrying the user in its
  // Basic authorization field.
  EXPECT_EQ(requests, (QStringList{"/web/servicelistreload\tmode=0\tBasic root",
                                   "/web/servicelistreload\tmode=3\tBasic root"}));
  SaveScreenshot(Render(form), QStringLiteral("demo-channel-list-reloaded.png"));
}

TEST_F(DemoReceiverTest, TheConsoleLogsInAndListsTheRecordings) {
  TTelnetTerminal terminal;
  ShapeLikeConsole(terminal);
  terminal.HostName = QStringLiteral("127.0.0.1");
  terminal.Port = QString::number(telnetPort);
  terminal.show();
  terminal.Connect();
  // Polls until the text appears anywhere on the rendered screen, for up to ten seconds per check.
  auto shows = [&](const QString& text) {
    return WaitUntil([&] { return ScreenText(terminal.Screen()).contains(text); }, 10000);
  };
  ASSERT_TRUE(shows("receiver login:"));
  // Each line ends in a carriage return, as a terminal's Enter key sends it.
  terminal.SendText(QStringLiteral("root\r"));
  ASSERT_TRUE(shows("Password:"));
  terminal.SendText(QStringLiteral("demo\r"));
  ASSERT_TRUE(shows("root@receiver:~#"));
  terminal.SendText(QStringLiteral("cd /media/hdd/movie\r"));
  ASSERT_TRUE(shows("root@receiver:/media/hdd/movie#"));
  terminal.SendText(QStringLiteral("ls -l\r"));
  EXPECT_TRUE(shows("16777216 Dec  8 21:15 20261208 2115 - ZDF HD")) << ScreenText(terminal.Screen()).toStdString();
  terminal.SendText(QStringLiteral("df -h\r"));
  EXPECT_TRUE(shows("916.8G    120.4G    749.8G  14% /media/hdd")) << ScreenText(terminal.Screen()).toStdString();
  SaveScreenshot(Render(terminal), QStringLiteral("demo-console.png"));
}

// Through the real window: a demo recording with its companions goes to the
// local disk, is deleted on the receiver, and comes back byte-identical.
TEST_F(DemoReceiverTest, ARecordingGoesToTheLocalDiskAndBackWithItsCompanions) {
  TForm1 form(Folder(), &dialogs, &shell);
  form.show();
  QTest::mouseClick(form.Network->Button12, Qt::LeftButton);
  ASSERT_TRUE(form.Button4->isEnabled()) << form.Network->ListBox1->item(0)->text().toStdString();
  QTemporaryDir local;
  TMediaPanel& media = OpenMediaOnInternalDisk(form, local.path());

  const QString show = QStringLiteral("20261207 2000 - Das Erste HD - Tagesschau.ts");
  // The set moved together: the show's companion files from CompanionNames, with the show itself
  // appended last.
  const QStringList files = CompanionNames(show) << show;
  const QString movies = Folder() + "demo-receiver/media/hdd/movie/";
  QHash<QString, QByteArray> original;
  for (const QString& file : files) {
    original.insert(file, ReadFile(movies + file));
    // Every original must be non-empty, so the later comparisons cannot pass on two empty or
    // missing files.
    ASSERT_FALSE(original.value(file).isEmpty()) << file.toStdString();
  }
  // value(0) yields null when the show is not listed, which the ASSERT stops before
  // setCurrentItem.
  QListWidgetItem* item = media.ListBox5->findItems(show, Qt::MatchExactly).value(0);
  ASSERT_TRUE(item);
  media.ListBox5->setCurrentItem(item);
  // The details label lists size, start, title, channel and duration, one per line.
  EXPECT_EQ(media.DetailsLabel->text(), "25.2 MB\n2026-12-07 20:00\nTagesschau\nDas Erste HD\n15 min");
  SaveScreenshot(Render(form), QStringLiteral("demo-media-recording-details.png"));

  QTest::mouseClick(media.Button11, Qt::LeftButton);
  // Button11 copied the selected recording; every companion must have arrived locally with
  // identical bytes.
  for (const QString& file : files) EXPECT_EQ(ReadFile(local.filePath(file)), original.value(file)) << file.toStdString();
  // The item is selected again before Button14, and the confirmation it raises is answered by the
  // scripted dialogs; all files must then be gone from the receiver tree.
  media.ListBox5->findItems(show, Qt::MatchExactly).value(0)->setSelected(true);
  QTest::mouseClick(media.Button14, Qt::LeftButton);
  for (const QString& file : files) EXPECT_FALSE(QFile::exists(movies + file)) << file.toStdString();

  // Update re-reads the local folder so the copied show is listed before it is selected for
  // Button10 to send back.
  media.FileListBox1->Update();
  media.FileListBox1->setCurrentItem(media.FileListBox1->findItems(show, Qt::MatchExactly).value(0));
  QTest::mouseClick(media.Button10, Qt::LeftButton);
  for (const QString& file : files) EXPECT_EQ(ReadFile(movies + file), original.value(file)) << file.toStdString();
  // Shown holds only the delete confirmation, so neither transfer raised a dialog of its own.
  EXPECT_EQ(dialogs.Shown, QStringList{"confirm: Are you sure you want to delete all the selected files?"});
  SaveScreenshot(Render(form), QStringLiteral("demo-media-recording-back.png"));
}

// The demo receiver with FTP and Telnet switched off: every panel of the real
// window works over SSH.
class DemoReceiverSshOnlyTest : public DemoReceiverTest {
protected:
  // Placed between the script path and the folder by SetUp.
  QStringList DemoOptions() const override { return {QStringLiteral("--ssh-only")}; }
};

TEST_F(DemoReceiverSshOnlyTest, EveryPanelWorksOverSsh) {
  TForm1 form(Folder(), &dialogs, &shell);
  TManualClock clock;
  // With the manual clock, the form's delays run only when the test calls RunNext.
  form.State.Clock = &clock;
  form.show();
  form.Network->UseSshBox->setChecked(true);
  form.Network->SshPortEdit->setText(QString::number(sshPort));
  int questions = 0;
  // Accepts any host key and counts the questions; exactly one is expected for this first
  // connection.
  form.Network->AskHostKey = [&](const THostKeyQuestion&) {
    ++questions;
    return true;
  };
  QTest::mouseClick(form.Network->Button12, Qt::LeftButton);
  ASSERT_TRUE(form.Button3->isEnabled()) << Items(form.Network->ListBox1).join("|").toStdString();
  EXPECT_EQ(questions, 1);
  SaveScreenshot(Render(form), QStringLiteral("demo-ssh-connected.png"));

  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QTest::mouseClick(form.Settings->Button8, Qt::LeftButton);
  EXPECT_EQ(ReadFile(Folder() + "enigma2/lamedb"), ReadFile(Source("demo/sample/etc/enigma2/lamedb")));
  EXPECT_EQ(ReadFile(Folder() + "tuxbox/satellites.xml"), ReadFile(Source("demo/sample/etc/tuxbox/satellites.xml")));

  QTest::mouseClick(form.Button17, Qt::LeftButton);
  form.Channel->DirectoryListBox2->SetDirectory(Source("demo/sample/etc/enigma2"));
  QTest::mouseClick(form.Channel->Button18, Qt::LeftButton);
  EXPECT_EQ(dialogs.Shown.last(),
            "information: Channel List Uploaded and reloaded on the receiver! No need to power it off and on");

  QTemporaryDir local;
  TMediaPanel& media = OpenMediaOnInternalDisk(form, local.path());
  const QString show = QStringLiteral("20261207 2000 - Das Erste HD - Tagesschau.ts");
  QListWidgetItem* item = media.ListBox5->findItems(show, Qt::MatchExactly).value(0);
  ASSERT_TRUE(item);
  media.ListBox5->setCurrentItem(item);
  EXPECT_EQ(media.DetailsLabel->text(), "25.2 MB\n2026-12-07 20:00\nTagesschau\nDas Erste HD\n15 min");
  QTest::mouseClick(media.Button11, Qt::LeftButton);
  EXPECT_EQ(ReadFile(local.filePath(show)), ReadFile(Folder() + "demo-receiver/media/hdd/movie/" + show));
  SaveScreenshot(Render(form), QStringLiteral("demo-ssh-media.png"));

  QTest::mouseClick(form.Button1, Qt::LeftButton);
  TTelnetTerminal* console = form.Console->TelnetTerminal1;
  // A longer 20-second wait; the terminal is a parameter so one check serves the console, HDD
  // manager and installer terminals.
  auto shows = [](TTelnetTerminal* terminal, const QString& text) {
    return WaitUntil([&] { return ScreenText(terminal->Screen()).contains(text); }, 20000);
  };
  ASSERT_TRUE(shows(console, "root@receiver")) << ScreenText(console->Screen()).toStdString();
  // RunNext fires the next pending delay and returns its length; a single 3000 ms delay must be
  // pending once the console shows its prompt.
  EXPECT_EQ(clock.RunNext(), 3000);
  console->SendText(QStringLiteral("stty size\r"));
  // The console must report 20 rows and 80 columns to the receiver over SSH.
  EXPECT_TRUE(shows(console, "20 80")) << ScreenText(console->Screen()).toStdString();
  SaveScreenshot(Render(form), QStringLiteral("demo-ssh-console.png"));

  QTest::mouseClick(form.Button5, Qt::LeftButton);
  form.HddManager->ComboBox2->setCurrentIndex(1);
  QTest::mouseClick(form.HddManager->Button16, Qt::LeftButton);
  ASSERT_TRUE(shows(form.HddManager->TelnetTerminal2, "root@receiver"));
  // Runs every pending delay until RunNext returns a negative value, so all of the HDD manager's
  // delayed steps take place.
  while (clock.RunNext() >= 0) {
  }
  EXPECT_TRUE(shows(form.HddManager->TelnetTerminal2, "mkdir /media/hdd/movie"));

  // A short archive header; only its bytes are compared after upload.
  const QByteArray package("!<arch>\ndebian-binary\n");
  WriteFile(local.filePath("plugin.ipk"), package);
  QTest::mouseClick(form.Button19, Qt::LeftButton);
  TIpkInstallerPanel& ipk = *form.IpkInstaller;
  // The open dialog is replaced by a lambda returning the package path, so Button20 chooses it
  // without user input.
  ipk.IPKOpenDialog.Show = [path = local.filePath("plugin.ipk")](QWidget*, const TOpenDialog&) { return path; };
  QTest::mouseClick(ipk.Button20, Qt::LeftButton);
  QTest::mouseClick(ipk.Button21, Qt::LeftButton);
  // Button21 uploads into the receiver tree's tmp folder; the copy must be byte-identical before
  // the install result is checked.
  EXPECT_EQ(ReadFile(Folder() + "demo-receiver/tmp/plugin.ipk"), package);
  ASSERT_TRUE(shows(ipk.TelnetTerminal3, "root@receiver"));
  EXPECT_EQ(clock.RunNext(), 3000);
  // After the 3000 ms step, the label must report the install within 20 seconds; its current text
  // is printed on failure.
  EXPECT_TRUE(WaitUntil([&] { return ipk.Label14->text() == "plugin.ipk installed!"; }, 20000))
      << ipk.Label14->text().toStdString();
  SaveScreenshot(Render(form), QStringLiteral("demo-ssh-ipk.png"));
}

}
