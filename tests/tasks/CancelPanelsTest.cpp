// Cancel in every panel that moves files: mid-file, the receiver's and the
// program's earlier copies stay whole, no temporary file is left, the panel
// is freed and says what was cancelled, and the window stays connected.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>

#include "platform/FolderLists.h"
#include "platform/OpenDialog.h"
#include "tasks/ChannelPanel.h"
#include "tasks/IpkInstallerPanel.h"
#include "tasks/SettingsPanel.h"
#include "tests/receiver/ftp/FakeFtpServer.h"
#include "tests/support/Files.h"
#include "tests/support/TurnCounter.h"
#include "tests/tasks/PanelTestSupport.h"

namespace {

// Four mebibytes, so a transfer always passes the 65536-byte point in CancelMidFile long before it
// ends, and the cancel lands in the middle of the file.
const QByteArray kBig = QByteArray(4 << 20, 'x');

// Every test here starts with a window already connected to the receiver double.
class CancelPanelsTest : public ConnectedWindowTest {
 protected:
  void SetUp() override { Connect(); }
  QString Program(const QString& path) const { return program.path() + "/" + path; }
  QStringList FilesIn(const QString& folder) const {
    // Hidden files are included, so a leftover temporary file starting with a dot would still
    // appear in the name-sorted list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // Clicks the Cancel button once the session has moved the first blocks
  // of a file in the given direction.
  void CancelMidFile(TFtpSession& session, TWorkMode direction, QPushButton* cancel) {
    // The handler already set on the session is kept and called first, so its other listeners
    // still see every report.
    auto onWork = session.OnWork;
    // The wrapper stays on the session after the cancel; `done`, captured by value in the mutable
    // lambda, keeps it from clicking again on later transfers.
    session.OnWork = [=, done = false](TFtpSession* sender, TWorkMode mode, qint64 count) mutable {
      if (onWork) onWork(sender, mode, count);
      // Reports in the other direction, or under 64 KiB, are ignored: a report of 32768 returns
      // here, while one of 65536 or more clicks.
      if (done || mode != direction || count < 65536) return;
      done = true;
      // A disabled Cancel would swallow the click and let the file finish, so the test checks that
      // Cancel is enabled first.
      EXPECT_TRUE(cancel->isEnabled());
      QTest::mouseClick(cancel, Qt::LeftButton);
    };
  }
};

TEST_F(CancelPanelsTest, CancelMidFileKeepsEveryEarlierCopy) {
  struct Case {
    const char* name;
    std::function<void()> start;
    QLabel* status;
    QPushButton* cancel;
    QString file;                   // as the cancel names it
    std::function<void()> expect;  // the earlier copies
  };
  TSettingsPanel& settings = *form->Settings;
  TChannelPanel& channel = *form->Channel;
  TIpkInstallerPanel& ipk = *form->IpkInstaller;
  // Each start() returns only after its task has ended, because the clicks run the task and the
  // cancel happens inside OnWork; the checks in the loop rely on that.
  const Case cases[] = {
      {"SettingsBackup",
       [&] {
         receiver.AddFile("/etc/enigma2/lamedb", kBig);
         WriteFile(Program("enigma2/lamedb"), "the program's earlier copy");
         // The handler goes in before any click, so it is already listening when the transfer
         // begins; a backup reads from the receiver.
         CancelMidFile(form->State.FTP, wmRead, settings.CancelButton);
         QTest::mouseClick(form->Button3, Qt::LeftButton);
         // Setting the answers replaces any left unused by an earlier case, so this task's
         // confirmation gets Yes.
         dialogs.Answers = {true};
         QTest::mouseClick(settings.Button8, Qt::LeftButton);
       },
       settings.Label7, settings.CancelButton, "/etc/enigma2/lamedb",
       [&] {
         EXPECT_EQ(ReadFile(Program("enigma2/lamedb")), "the program's earlier copy");
         // Filtering on "lamedb" would also catch a partly written file beside it, so the expected
         // single name proves none was left.
         EXPECT_EQ(FilesIn(Program("enigma2")).filter("lamedb"), QStringList{"lamedb"});
       }},
      {"SettingsRestore",
       [&] {
         receiver.AddFile("/etc/enigma2/lamedb", "the receiver's earlier copy");
         WriteFile(Program("enigma2/lamedb"), kBig);
         WriteFile(Program("tuxbox/satellites.xml"), "<satellites/>");
         CancelMidFile(form->State.FTP, wmWrite, settings.CancelButton);
         QTest::mouseClick(form->Button3, Qt::LeftButton);
         dialogs.Answers = {true};
         QTest::mouseClick(settings.Button9, Qt::LeftButton);
       },
       settings.Label7, settings.CancelButton, "/etc/enigma2/lamedb",
       [&] {
         EXPECT_EQ(receiver.ReadFile("/etc/enigma2/lamedb"), "the receiver's earlier copy");
         // Uploads are stored under a ".part" name first, so the earlier copy staying whole also
         // needs this leftover to be gone.
         EXPECT_FALSE(QFileInfo::exists(Remote("/etc/enigma2/lamedb.part")));
       }},
      {"ChannelListUpload",
       [&] {
         receiver.AddFile("/etc/enigma2/lamedb", "the receiver's earlier copy");
         WriteFile(Local("channels/lamedb"), kBig);
         // The channel list moves over the FTP2 session, so the cancel hook goes on that one.
         CancelMidFile(form->State.FTP2, wmWrite, channel.CancelButton);
         QTest::mouseClick(form->Button17, Qt::LeftButton);
         // The web reload is switched off so the case covers only the upload.
         channel.CheckBox1->setChecked(false);
         channel.DirectoryListBox2->SetDirectory(Local("channels"));
         dialogs.Answers = {true};
         QTest::mouseClick(channel.Button18, Qt::LeftButton);
       },
       channel.Label12, channel.CancelButton, "/etc/enigma2/lamedb",
       [&] {
         EXPECT_EQ(receiver.ReadFile("/etc/enigma2/lamedb"), "the receiver's earlier copy");
         EXPECT_FALSE(QFileInfo::exists(Remote("/etc/enigma2/lamedb.part")));
       }},
      {"IpkUpload",
       [&] {
         WriteFile(Local("plugin.ipk"), kBig);
         CancelMidFile(form->State.FTP4, wmWrite, ipk.CancelButton);
         QTest::mouseClick(form->Button19, Qt::LeftButton);
         // The open dialog returns the large file directly, with no window shown.
         ipk.IPKOpenDialog.Show = [path = Local("plugin.ipk")](QWidget*, const TOpenDialog&) { return path; };
         QTest::mouseClick(ipk.Button20, Qt::LeftButton);
         QTest::mouseClick(ipk.Button21, Qt::LeftButton);
       },
       ipk.Label14, ipk.CancelButton, "/tmp/plugin.ipk",
       [&] {
         EXPECT_FALSE(QFileInfo::exists(Remote("/tmp/plugin.ipk")));
         EXPECT_FALSE(QFileInfo::exists(Remote("/tmp/plugin.ipk.part")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this case's boxes are kept, so the error check does not see earlier cases.
    dialogs.Shown.clear();
    c.start();
    EXPECT_EQ(c.status->text(), "Cancelled: " + c.file);
    EXPECT_EQ(Information().last(), "Cancelled: " + c.file);
    EXPECT_TRUE(dialogs.Shown.filter("error").isEmpty()) << dialogs.Shown.join("|").toStdString();
    EXPECT_FALSE(c.cancel->isEnabled());
    // The cases share one window, so each must leave every task button usable for the next case.
    for (QPushButton* button : form->State.TaskButtons) EXPECT_TRUE(button->isEnabled()) << c.name;
    // The connect button stays disabled while the window is connected.
    EXPECT_FALSE(form->Network->Button12->isEnabled()) << "the window must stay connected";
    c.expect();
    // A NOOP answered with 200 on each session shows that no reply from the cancelled transfer is
    // still waiting to be read.
    for (TFtpSession* session : form->State.Sessions()) EXPECT_EQ(session->Noop(), 200);
  }
}

// A keep-alive tick comes while a session waits for a reply, whatever the
// mode says; a NOOP sent on that session then would take the waiting
// command's reply.
TEST(KeepAliveDuringWaits, ASessionInsideAnOperationIsNotPinged) {
  TTurnCounter turns;
  // The server holds back the CWD reply until the client has taken two more turns, so the wait
  // callback is sure to run while the reply is still outstanding.
  FakeFtpServer slow(Dialog("220 Ready\r\n", WithLogin({{"CWD", [&turns](FakeFtpConnection& c, const QByteArray&) {
                                                             turns.AwaitMore(2);
                                                             c.Send("250 Directory changed.\r\n");
                                                           }}})));
  TReceiverState state;
  state.FTP2.Host = "127.0.0.1";
  state.FTP2.Port = slow.Port();
  // The read timeout bounds the client's wait in case the turns never come.
  state.FTP2.ReadTimeout = 5000;
  state.FTP2.Connect();
  std::vector<TRemoteFiles*> pingedDuringTheWait;
  state.FTP2.OnWait = [&](TFtpSession*) {
    pingedDuringTheWait = SessionsToPing(state, TKeepAliveMode::AllSessions);
    turns.Take();
  };
  state.FTP2.ChangeDir("/media/hdd/movie");
  // This frees the server thread even if the client stopped taking turns early.
  turns.Release();
  // During the wait, FTP2's own listing is left out of the sessions to ping, even though the mode
  // asks for all of them.
  EXPECT_EQ(pingedDuringTheWait, (std::vector<TRemoteFiles*>{&state.Files(), &state.Files3(), &state.Files4()}));
  EXPECT_EQ(SessionsToPing(state, TKeepAliveMode::AllSessions).size(), 4u);
}

// A receiver that greets and then says nothing: Connect shows which session
// it opens, Cancel stops it, and the window is as before Connect.
TEST(ConnectCancel, CancelStopsAConnectThatWaitsForASilentReceiver) {
  ApplyProgramLook();
  FakeFtpServer silent([](FakeFtpConnection& c) {
    c.Send("220 Ready\r\n");
    while (c.ReadCommand()) {
    }
  });
  QTemporaryDir program;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  TForm1 form(program.path() + "/", &dialogs, &shell);
  TNetworkPanel& net = *form.Network;
  net.Edit1->setText("127.0.0.1");
  // With a maximum of five characters, any port up to 65535 fits in the field.
  net.Edit5->setMaxLength(5);
  net.Edit5->setText(QString::number(silent.Port()));
  QString progress;
  // A zero-delay timer fires only once the event loop runs, which happens while Connect waits for
  // the greeting's follow-up, so it sees the connect in progress.
  QTimer::singleShot(0, &form, [&] {
    progress = net.ConnectProgress->text();
    EXPECT_TRUE(net.CancelButton->isEnabled());
    QTest::mouseClick(net.CancelButton, Qt::LeftButton);
  });
  QTest::mouseClick(net.Button12, Qt::LeftButton);
  EXPECT_EQ(progress, "Connecting 1 of 4...");
  EXPECT_EQ(Items(net.ListBox1), (QStringList{"Unable to connect to IP", "Cancelled"}));
  EXPECT_EQ(net.ConnectProgress->text(), "");
  EXPECT_FALSE(net.CancelButton->isEnabled());
  for (QWidget* field : std::initializer_list<QWidget*>{net.Button12, net.Edit1, net.Edit5}) EXPECT_TRUE(field->isEnabled());
  // The task buttons stay disabled because no session came up.
  for (QPushButton* button : form.State.TaskButtons) EXPECT_FALSE(button->isEnabled());
  for (TFtpSession* session : form.State.Sessions()) EXPECT_FALSE(session->Connected());
}

}  // namespace
