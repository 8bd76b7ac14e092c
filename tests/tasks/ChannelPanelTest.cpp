/*
 * Tests the channel list panel against the receiver double and a web interface double. Upload is
 * offered only for a folder holding a file named exactly lamedb. Every listed file is then stored
 * through a ".part" name in the list's order, and only an exact satellites.xml is also sent to
 * /etc/tuxbox. Answering No sends nothing, and a failed step shows an error box and frees the
 * window. ChannelReloadTest turns the reload on and checks the servicelistreload queries, mode=0
 * and then mode=3 once satellites.xml is sent, along with the one-line reason left when a reload
 * does not happen.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <set>

#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/ChannelPanel.h"
#include "tests/support/Files.h"
#include "tests/receiver/web/ReceiverWeb.h"
#include "tests/support/Ports.h"
#include "tests/tasks/PanelTestSupport.h"

namespace {

// A real user's channel list, kept with its licence beside the demo receiver.
const QString kFixture = QStringLiteral(NORVIK_SOURCE_DIR) + "/demo/sample/etc/enigma2";
// The scripted dialogs record each box as "kind: text", so these full strings are compared
// directly.
const QString kAsk = "confirm: This will overwrite your current Channel List! Do you want to continue?";
const QString kDone = "information: Channel List Uploaded! now reboot receiver by powering off and on";

// A bouquet as receivers write it: CRLF line ends and UTF-8 channel names.
const QByteArray kCrlfBouquet =
    "#NAME Portugu\xc3\xaas (TV)\r\n"
    "#SERVICE 1:0:1:2AF8:420:1:C00000:0:0:0:\r\n"
    "#DESCRIPTION Ca\xc3\xa7" "a e Pesca\r\n"
    "#SERVICE 1:0:1:2AF9:420:1:C00000:0:0:0:\r\n"
    "#DESCRIPTION T\xc3\xbcrksat Haber\r\n";

// A window connected to the receiver double with the channel list panel
// open on a local folder.
class ChannelPanelTest : public ConnectedWindowTest {
 protected:
  TChannelPanel& Panel() { return *form->Channel; }

  void SetUp() override {
    Connect();
    // Button17 shows the channel panel; the assertion stops the test early if it did not.
    QTest::mouseClick(form->Button17, Qt::LeftButton);
    ASSERT_TRUE(form->ChannelPanel->isVisibleTo(form.get()));
    // The upload itself; the reload on the receiver has tests of its own.
    Panel().CheckBox1->setChecked(false);
  }

  void OpenFolder(const QString& folder) { Panel().DirectoryListBox2->SetDirectory(folder); }
  // The fixture is joined by a CRLF bouquet and a notes.txt that no pattern of the mask matches,
  // so the file list must leave it out.
  void CopyFixture() {
    for (const QString& name : QDir(kFixture).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(kFixture + "/" + name, Local(name))) << name.toStdString();
    WriteFile(Local("userbouquet.portugues.tv"), kCrlfBouquet);
    WriteFile(Local("notes.txt"), "not a channel file");
    OpenFolder(local.path());
  }
  void Send() { QTest::mouseClick(Panel().Button18, Qt::LeftButton); }
  QStringList Listed() { return Panel().FileListBox2->Names(); }

  void ExpectIdle() {
    for (QPushButton* button : form->State.TaskButtons) EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(Panel().Button18->isEnabled());
    EXPECT_EQ(Panel().Label12->text(), "");
    // After a task, the keep-alive mode must be back to pinging every session.
    EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
  }
};

TEST_F(ChannelPanelTest, UploadIsOfferedOnlyForAFolderHoldingLamedb) {
  struct Case {
    QStringList files;
    bool offered;
  };
  // The name match is exact and case-sensitive, so LAMEDB, Lamedb and lamedb.bak do not count, and
  // an empty folder offers nothing.
  const Case cases[] = {
      {{"lamedb"}, true},
      {{"lamedb", "bouquets.tv", "satellites.xml"}, true},
      {{"LAMEDB", "bouquets.tv"}, false},
      {{"lamedb.bak"}, false},
      {{"Lamedb"}, false},
      {{"bouquets.tv"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    QTemporaryDir folder;
    for (const QString& name : c.files) WriteFile(folder.filePath(name), "x");
    OpenFolder(folder.path());
    EXPECT_EQ(Panel().Button18->isEnabled(), c.offered) << c.files.join(",").toStdString();
  }
  QTemporaryDir withFolder;
  QDir().mkpath(withFolder.filePath("lamedb"));
  OpenFolder(withFolder.path());
  // A directory named lamedb must not enable upload, so only a regular file counts.
  EXPECT_FALSE(Panel().Button18->isEnabled()) << "a folder named lamedb is not the file";
}

// The real channel list arrives byte for byte, every listed file whether
// selected or not, in the list's order; satellites.xml goes to both folders.
TEST_F(ChannelPanelTest, SendsEveryListedFileInListOrderByteForByte) {
  CopyFixture();
  // The mask's patterns in turn (*.xml, *.tv, *.radio, names without a dot),
  // each in the order the folder yields; notes.txt matches none.
  const QStringList listed =
      InFolderOrder(local.path(), {"satellites.xml"}) +
      InFolderOrder(local.path(), {"bouquets.tv", "subbouquet.ARABIC.tv", "subbouquet.DIVERS.tv",
                                   "subbouquet.INFO.tv", "subbouquet.SPORT.tv", "userbouquet.Favourites_(TV).tv",
                                   "userbouquet.LastScanned.tv", "userbouquet.portugues.tv"}) +
      InFolderOrder(local.path(), {"bouquets.radio"}) + InFolderOrder(local.path(), {"blacklist", "lamedb"});
  ASSERT_EQ(Listed(), listed);
  // One row is made current to show that the selection does not narrow what is sent.
  Panel().FileListBox2->setCurrentRow(3);
  std::set<TKeepAliveMode> modesWhileSending;
  // With a zero interval, timer ticks arrive during the upload, and each one records the
  // keep-alive mode while Button7 is disabled.
  QObject::connect(&form->Timer, &QTimer::timeout, [&] {
    if (!form->Button7->isEnabled()) modesWhileSending.insert(form->State.KeepAliveMode);
  });
  form->Timer.setInterval(0);
  Send();

  EXPECT_EQ(dialogs.Shown, (QStringList{kAsk, kDone}));
  QStringList expectedStores, expectedPaths, expectedLines;
  for (const QString& name : listed) {
    expectedStores << "STOR /etc/enigma2/" + name + ".part";
    expectedPaths << "/etc/enigma2/" + name;
    expectedLines << "/etc/enigma2/" + name + " upload complete";
    // Each listed file is stored under a ".part" name, and its receiver copy must equal the local
    // bytes.
    EXPECT_EQ(receiver.ReadFile("/etc/enigma2/" + name), ReadFile(Local(name))) << name.toStdString();
  }
  // After the enigma2 files, satellites.xml is sent once more, to /etc/tuxbox, so it is the last
  // entry of each list.
  expectedStores << "STOR /etc/tuxbox/satellites.xml.part";
  expectedPaths << "/etc/tuxbox/satellites.xml";
  expectedLines << "/etc/tuxbox/satellites.xml upload complete";
  EXPECT_EQ(Stored(2), expectedStores);
  EXPECT_EQ(Items(Panel().ListBox6), expectedPaths);
  // The first information line is skipped; the upload lines that follow must match exactly.
  EXPECT_EQ(Information().mid(1), expectedLines);
  EXPECT_EQ(receiver.ReadFile("/etc/tuxbox/satellites.xml"), ReadFile(kFixture + "/satellites.xml"));
  EXPECT_EQ(receiver.ReadFile("/etc/enigma2/userbouquet.portugues.tv"), kCrlfBouquet);
  EXPECT_EQ(receiver.ReadFile("/etc/enigma2/blacklist"), "");
  // An empty local file still becomes a regular file on the receiver.
  EXPECT_TRUE(QFileInfo(Remote("/etc/enigma2/blacklist")).isFile());
  // During the upload only FTP2 is left out of keep-alive pings.
  EXPECT_EQ(modesWhileSending, std::set<TKeepAliveMode>{TKeepAliveMode::SkipFTP2});
  ExpectIdle();
  SavePicture(*form, "channel-panel-after-upload.png");
}

TEST_F(ChannelPanelTest, OnlyTheExactSatellitesXmlGoesToTuxbox) {
  const QByteArray tuxboxBefore = receiver.ReadFile("/etc/tuxbox/satellites.xml");
  struct Case {
    QStringList files;
    QStringList sent;
  };
  const Case cases[] = {
      {{"lamedb"}, {"/etc/enigma2/lamedb"}},
      {{"lamedb", "Satellites.XML", "cables.xml"}, {"/etc/enigma2/Satellites.XML", "/etc/enigma2/cables.xml", "/etc/enigma2/lamedb"}},
  };
  for (const Case& c : cases) {
    QTemporaryDir folder;
    for (const QString& name : c.files) WriteFile(folder.filePath(name), name.toUtf8());
    OpenFolder(folder.path());
    dialogs.Shown.clear();
    Send();
    QStringList sent = Items(Panel().ListBox6);
    // lamedb comes last; the other names follow folder order, so they are compared after a
    // case-insensitive sort.
    EXPECT_EQ(sent.last(), "/etc/enigma2/lamedb");
    sent.sort(Qt::CaseInsensitive);
    QStringList expected = c.sent;
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(receiver.ReadFile("/etc/tuxbox/satellites.xml"), tuxboxBefore);
    EXPECT_EQ(dialogs.Shown.last(), kDone);
  }
  EXPECT_EQ(receiver.ReadFile("/etc/enigma2/Satellites.XML"), "Satellites.XML");
}

TEST_F(ChannelPanelTest, AnsweringNoSendsNothing) {
  CopyFixture();
  Panel().ListBox6->addItem("/etc/enigma2/from before");
  dialogs.Answers = {false};
  // The receiver's command count is taken before sending, so answering No must leave it unchanged.
  const qsizetype commandsBefore = receiver.Commands().size();
  const TKeepAliveMode modeBefore = form->State.KeepAliveMode;
  Send();
  EXPECT_EQ(dialogs.Shown, QStringList{kAsk});
  EXPECT_EQ(receiver.Commands().size(), commandsBefore);
  EXPECT_EQ(Items(Panel().ListBox6), QStringList{"/etc/enigma2/from before"});
  EXPECT_EQ(form->State.KeepAliveMode, modeBefore);
}

// A failing step ends the upload with the error's box and gives the window
// back; the files sent before it stay sent.
TEST_F(ChannelPanelTest, FailuresShowTheErrorAndFreeTheButtons) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    QString failingPath;
  };
  const Case cases[] = {
      {"refused STOR",
       [&] {
         QFile::remove(Remote("/etc/enigma2/lamedb"));
         // With a directory in place of lamedb, the STOR for it is refused.
         QDir().mkpath(Remote("/etc/enigma2/lamedb"));
       },
       "/etc/enigma2/lamedb"},
      {"refused CWD into /etc/tuxbox/", [&] { QDir(Remote("/etc/tuxbox")).removeRecursively(); },
       "/etc/enigma2/lamedb"},
      {"unreadable local file", [&] { QFile::remove(Local("bouquets.tv")); }, "/etc/enigma2/bouquets.tv"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh local folder holding the same three files.
    QDir(local.path()).removeRecursively();
    QDir().mkpath(local.path());
    WriteFile(Local("satellites.xml"), "<satellites/>");
    WriteFile(Local("bouquets.tv"), "#NAME x\r\n");
    WriteFile(Local("lamedb"), "eDVB services /4/\n");
    OpenFolder(local.path());
    c.arrange();
    dialogs.Shown.clear();
    Send();
    ASSERT_EQ(dialogs.Shown.size(), 2) << c.what << dialogs.Shown.join("|").toStdString();
    EXPECT_TRUE(dialogs.Shown[1].startsWith("error: ")) << c.what;
    EXPECT_EQ(Items(Panel().ListBox6).last(), c.failingPath) << c.what;
    // satellites.xml comes first in the mask's order, so it reaches the receiver before any of the
    // failures.
    EXPECT_EQ(receiver.ReadFile("/etc/enigma2/satellites.xml"), "<satellites/>") << c.what << ": sent before the failure";
    ExpectIdle();
    // The receiver is put back the way it was for the next case.
    QDir(Remote("/etc/enigma2/lamedb")).removeRecursively();
    QDir().mkpath(Remote("/etc/tuxbox"));
  }
}

const QString kReloaded =
    "information: Channel List Uploaded and reloaded on the receiver! No need to power it off and on";
const QString kNotReloaded = "Channel List not reloaded on the receiver: ";

// The same window with the reload checked, and the receiver's web interface.
class ChannelReloadTest : public ChannelPanelTest {
 protected:
  std::unique_ptr<ReceiverWeb> web;

  void SetUp() override {
    ChannelPanelTest::SetUp();
    Panel().CheckBox1->setChecked(true);
    AnswerOnTheWeb(ReceiverWeb::Answer::True);
  }
  void AnswerOnTheWeb(ReceiverWeb::Answer answer, const QString& password = {}) {
    web.reset();
    // The web double accepts the receiver's FTP password unless a case gives another.
    web = std::make_unique<ReceiverWeb>(answer, "root", password.isEmpty() ? receiver.Password() : password);
    // The window is pointed at this double's port, which is a new one each time.
    form->State.WebControlPortText = QString::number(web->Port());
  }
  void UploadFolderOf(const QStringList& files) {
    for (const QString& name : files) WriteFile(Local(name), name.toUtf8());
    OpenFolder(local.path());
    Send();
  }
  QStringList Queries() {
    QStringList queries;
    for (const WebRequest& request : web->Requests()) {
      EXPECT_EQ(request.path, "/web/servicelistreload");
      // The double records a request only after checking the password, so seeing the login here
      // means the password was accepted.
      EXPECT_EQ(request.login, "Basic root") << "httpd let it through only with the right password";
      queries << request.query;
    }
    return queries;
  }
};

TEST_F(ChannelReloadTest, ReloadsTheListsAfterTheLastFile) {
  struct Case {
    QStringList files;
    QStringList queries;
    QStringList lines;
  };
  const Case cases[] = {
      {{"lamedb", "bouquets.tv"}, {"mode=0"}, {"Receiver reloaded lamedb and the bouquets"}},
      {{"lamedb", "satellites.xml"},
       {"mode=0", "mode=3"},
       {"Receiver reloaded lamedb and the bouquets", "Receiver reloaded the transponders of satellites.xml"}},
  };
  for (const Case& c : cases) {
    AnswerOnTheWeb(ReceiverWeb::Answer::True);
    dialogs.Shown.clear();
    UploadFolderOf(c.files);
    EXPECT_EQ(Queries(), c.queries) << c.files.join(",").toStdString();
    EXPECT_EQ(dialogs.Shown, (QStringList{kAsk, kReloaded}));
    // The reload lines come last in the information list, after the upload lines.
    EXPECT_EQ(Information().mid(Information().size() - c.lines.size()), c.lines);
    // Information accumulates across cases and satellites.xml adds a tuxbox line, so only a lower
    // bound is checked.
    EXPECT_TRUE(Information().filter("upload complete").size() >= c.files.size());
    ExpectIdle();
  }
  SavePicture(*form, "channel-panel-reload.png");
}

// A reload that does not happen leaves the power-cycle advice and one line
// saying why; a failed first reload sends no second one.
TEST_F(ChannelReloadTest, FailedReloadKeepsThePowerCycleAdvice) {
  struct Case {
    const char* what;
    ReceiverWeb::Answer answer;
    QString password;
    bool listening;
    QString reason;
  };
  const Case cases[] = {
      {"state False", ReceiverWeb::Answer::False, {}, true, "the receiver answered: " + ReceiverWeb::FalseStateText()},
      {"login refused", ReceiverWeb::Answer::True, "other", true, "(HTTP 401)"},
      {"nothing listening", ReceiverWeb::Answer::True, {}, false, "no web interface answers at 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    AnswerOnTheWeb(c.answer, c.password);
    // A loopback port with nothing listening makes the reload fail to connect.
    if (!c.listening) form->State.WebControlPortText = QString::number(ClosedLoopbackPort());
    dialogs.Shown.clear();
    const qsizetype linesBefore = Information().size();
    UploadFolderOf({"lamedb", "satellites.xml"});
    EXPECT_EQ(dialogs.Shown, (QStringList{kAsk, kDone})) << c.what;
    const QStringList lines = Information().mid(linesBefore);
    // There must be exactly one reason line, and it must be the last line.
    ASSERT_EQ(lines.filter(kNotReloaded).size(), 1) << c.what << lines.join("|").toStdString();
    EXPECT_EQ(lines.last(), lines.filter(kNotReloaded).first()) << c.what;
    EXPECT_TRUE(lines.last().contains(c.reason)) << c.what << lines.last().toStdString();
    // After a failed lamedb reload, no satellites reload is asked for.
    EXPECT_FALSE(Queries().contains("mode=3")) << c.what;
    ExpectIdle();
  }
}

TEST_F(ChannelReloadTest, NothingIsReloadedUncheckedOrAfterAFailedUpload) {
  Panel().CheckBox1->setChecked(false);
  UploadFolderOf({"lamedb", "satellites.xml"});
  EXPECT_EQ(dialogs.Shown.last(), kDone);

  Panel().CheckBox1->setChecked(true);
  QFile::remove(Remote("/etc/enigma2/lamedb"));
  // A directory in place of lamedb makes the upload fail before any reload.
  QDir().mkpath(Remote("/etc/enigma2/lamedb"));
  dialogs.Shown.clear();
  Send();
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_TRUE(dialogs.Shown[1].startsWith("error: "));

  // Neither upload reaches the web interface: the first because the reload was unchecked, the
  // second because it failed.
  EXPECT_EQ(web->Requests().size(), 0);
  EXPECT_TRUE(Information().filter(kNotReloaded).isEmpty());
  EXPECT_TRUE(Panel().CheckBox1->isChecked()) << "a failure leaves the choice as it was";
}

}  // namespace
