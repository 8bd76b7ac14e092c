/*
 * Tests the receiver list: its text form in Receivers.ini, how it is first built from an older
 * Norvik.ini, and how the receivers dialog, the network panel's fields and a secret store keep it
 * up to date. The fixture builds the main window over a temporary program folder with scripted
 * dialogs. It answers each name prompt from a queue the test fills before clicking Add or Rename.
 * Restarts go through Reopen, so later checks read back only what the window wrote at Shutdown.
 */
#include <gtest/gtest.h>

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
#include <deque>

#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "app/SettingsFile.h"
#include "tests/support/Files.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

// Collects every item text in order, so a whole combo box is checked with one comparison.
QStringList Names(const QComboBox* box) {
  QStringList names;
  for (int i = 0; i < box->count(); ++i) names << box->itemText(i);
  return names;
}

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Gives the six fields in widget order, which is not the Norvik.ini line order: a receiver written
// to Norvik.ini as ports 21, 23, 80 reads back here ending "80", "21", "23".
QStringList Fields(const TNetworkPanel& net) {
  QStringList fields;
  for (const QLineEdit* edit : {net.Edit1, net.Edit2, net.Edit3, net.Edit4, net.Edit5, net.Edit6})
    fields << edit->text();
  return fields;
}

// Folds the checkbox and port into one string, such as "SSH on 2222", so one expectation checks
// both.
QString SshChoice(const TNetworkPanel& net) {
  return (net.UseSshBox->isChecked() ? "SSH on " : "SSH off ") + net.SshPortEdit->text();
}

// The round trip covers a password with spaces and an equals sign, an empty password, and SSH set
// on just one entry.
TEST(ReceiversFile, RoundTripAndDamagedValues) {
  TReceiverList list;
  list.Current = 1;
  list.SnapshotLimit = 12;
  list.Entries << TReceiverEntry{"Living room", "192.168.1.20", "root", " pass=word ", "21", "23", "80"}
               << TReceiverEntry{"Grandma's", "10.0.0.1", "root", "", "2121", "2323", "8080"};
  list.Entries[1].UseSsh = true;
  list.Entries[1].SshPort = "2222";
  EXPECT_EQ(DecodeReceivers(EncodeReceivers(list)), list);

  // Each damaged file must still decode: a Current past the entries falls back to 0, a
  // SnapshotLimit that is not a number or is 0 falls back to 30, and only "[Receiver]" lines start
  // entries, so unknown keys and stray lines add none.
  const struct {
    const char* name;
    QStringList lines;
    int current, limit;
    qsizetype entries;
  } cases[] = {
      {"current beyond the list", {"Current=5", "[Receiver]", "Name=a"}, 0, 30, 1},
      {"limit not a number", {"SnapshotLimit=many", "[Receiver]", "Name=a", "[Receiver]", "Name=b"}, 0, 30, 2},
      {"limit zero", {"SnapshotLimit=0", "Current=1", "[Receiver]", "[Receiver]"}, 1, 30, 2},
      {"unknown keys and stray lines", {"Colour=blue", "no equals sign", "[Receiver]", "Shape=round"}, 0, 30, 1},
  };
  for (const auto& c : cases) {
    const TReceiverList decoded = DecodeReceivers(c.lines);
    EXPECT_EQ(decoded.Current, c.current) << c.name;
    EXPECT_EQ(decoded.SnapshotLimit, c.limit) << c.name;
    EXPECT_EQ(decoded.Entries.size(), c.entries) << c.name;
  }
}

// A secret store in memory that outlives the windows using it.
class TMemoryPasswordStore : public TPasswordStore {
 public:
  // The map is shared, so a second store made after the window is destroyed sees every password
  // the first one wrote.
  explicit TMemoryPasswordStore(std::shared_ptr<QMap<QString, QString>> kept) : kept_(std::move(kept)) {}
  bool Available() override { return true; }
  QString Read(const QString& receiver) override { return kept_->value(receiver); }
  void Write(const QString& receiver, const QString& password) override { kept_->insert(receiver, password); }
  void Remove(const QString& receiver) override { kept_->remove(receiver); }

 private:
  std::shared_ptr<QMap<QString, QString>> kept_;
};

// A program folder with Norvik.ini, and the window over it.
class ReceiversTest : public testing::Test {
 protected:
  QTemporaryDir dir;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  std::unique_ptr<TForm1> form;
  // Names handed out, front first, each time the panel asks for a receiver name.
  std::deque<QString> names;

  QString Folder() const { return dir.path() + "/"; }
  QString ReceiversPath() const { return Folder() + "Receivers.ini"; }
  TNetworkPanel& Net() { return *form->Network; }

  // An empty queue answers with a null QString.
  void Open() {
    ApplyProgramLook();
    form = std::make_unique<TForm1>(Folder(), &dialogs, &shell);
    Net().AskName = [this](const QString&, const QString&) {
      const QString name = names.empty() ? QString() : names.front();
      if (!names.empty()) names.pop_front();
      return name;
    };
  }
  // Shutdown comes before destruction because the tests read Receivers.ini and Norvik.ini only
  // after it.
  void Reopen() {
    form->Shutdown();
    form.reset();
    Open();
  }
};

// An older Norvik.ini holds host, user, password and three ports, one per line; its only receiver
// is named after the host.
TEST_F(ReceiversTest, OlderSettingsFileAloneBecomesTheFirstReceiver) {
  WriteFile(Folder() + "Norvik.ini", "192.168.1.20\nroot\nsecret\n2121\n2323\n8080\n");
  Open();
  EXPECT_EQ(Names(Net().ReceiverBox), QStringList{"192.168.1.20"});
  EXPECT_EQ(form->State.ReceiverName, "192.168.1.20");
  const TReceiverList stored = ReadReceiversFile(ReceiversPath());
  ASSERT_EQ(stored.Entries.size(), 1);
  EXPECT_EQ(stored.Entries[0], (TReceiverEntry{"192.168.1.20", "192.168.1.20", "root", "secret", "2121", "2323",
                                               "8080"}));
  // The group and other read bits must both be clear.
  EXPECT_EQ(QFile(ReceiversPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
      << "it holds passwords";
}

TEST_F(ReceiversTest, NewInstallStartsWithTheDemoReceiver) {
  WriteFile(Folder() + "Norvik.ini", "127.0.0.1\nroot\n\n21\n23\n80\n");
  Open();
  EXPECT_EQ(Names(Net().ReceiverBox), QStringList{"Demo receiver"});
  EXPECT_EQ(SshChoice(Net()), "SSH off 2222") << "the demo receiver's SSH port";
}

// With no Norvik.ini the box shows a single "Receiver", and Shutdown writes no Receivers.ini.
TEST_F(ReceiversTest, WithoutNorvikIniNothingIsWritten) {
  Open();
  EXPECT_EQ(Names(Net().ReceiverBox), QStringList{"Receiver"});
  form->Shutdown();
  EXPECT_FALSE(QFile::exists(ReceiversPath()));
}

// Two receivers, switched between and edited, survive a restart; Norvik.ini
// keeps exactly its six lines for the receiver in use.
TEST_F(ReceiversTest, ReceiversRoundTripAndNorvikIniFollowsTheOneInUse) {
  WriteFile(Folder() + "Norvik.ini", "127.0.0.1\nroot\n\n21\n23\n80\n");
  Open();
  {
    TReceiversDialog dialog(Net());
    // The queue is filled before the click because Add asks for the name through AskName.
    names = {"Attic"};
    QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
    EXPECT_EQ(Items(dialog.Names), (QStringList{"Demo receiver", "Attic"}));
  }
  EXPECT_EQ(Fields(Net()), (QStringList{"", "root", "", "80", "21", "23"})) << "a new receiver starts blank";
  EXPECT_EQ(SshChoice(Net()), "SSH off 22");
  Net().Edit1->setText("10.0.0.7");
  Net().Edit3->setText("attic-pass");
  Net().UseSshBox->setChecked(true);
  Net().SshPortEdit->setText("2222");
  // Switching away must keep what was typed for Attic, including its SSH choice.
  Net().ChooseReceiver(0);
  EXPECT_EQ(Net().Edit1->text(), "127.0.0.1");
  EXPECT_EQ(SshChoice(Net()), "SSH off 2222") << "each receiver has its own way in";
  EXPECT_EQ(form->State.ReceiverName, "Demo receiver");
  Net().ChooseReceiver(1);
  EXPECT_EQ(Fields(Net()), (QStringList{"10.0.0.7", "root", "attic-pass", "80", "21", "23"}));
  EXPECT_EQ(form->State.ReceiverName, "Attic");

  Reopen();
  EXPECT_EQ(Names(Net().ReceiverBox), (QStringList{"Demo receiver", "Attic"}));
  EXPECT_EQ(Net().ReceiverBox->currentText(), "Attic");
  EXPECT_EQ(Fields(Net()), (QStringList{"10.0.0.7", "root", "attic-pass", "80", "21", "23"}));
  EXPECT_EQ(SshChoice(Net()), "SSH on 2222");
  // Norvik.ini is written with CRLF line ends and the ports in order 21, 23, 80.
  EXPECT_EQ(ReadFile(Folder() + "Norvik.ini"), "10.0.0.7\r\nroot\r\nattic-pass\r\n21\r\n23\r\n80\r\n");
}

TEST_F(ReceiversTest, RenameAndRemoveRefuseWhatWouldLoseAReceiver) {
  WriteFile(Folder() + "Norvik.ini", "127.0.0.1\nroot\n\n21\n23\n80\n");
  Open();
  TReceiversDialog dialog(Net());
  QTest::mouseClick(dialog.RemoveButton, Qt::LeftButton);
  EXPECT_EQ(dialogs.Shown.last(), "message: The last receiver cannot be removed");

  // The first Add takes "Attic", the second is refused because "attic" matches it ignoring case,
  // and the next Rename takes "Loft".
  names = {"Attic", "attic", "Loft"};
  QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
  QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
  EXPECT_EQ(dialogs.Shown.last(), "message: A receiver named attic exists already");
  dialog.Names->setCurrentRow(1);
  QTest::mouseClick(dialog.RenameButton, Qt::LeftButton);
  EXPECT_EQ(Names(Net().ReceiverBox), (QStringList{"Demo receiver", "Loft"}));
  EXPECT_EQ(form->State.ReceiverName, "Loft");

  dialog.Names->setCurrentRow(1);
  QTest::mouseClick(dialog.RemoveButton, Qt::LeftButton);
  EXPECT_EQ(Items(dialog.Names), QStringList{"Demo receiver"});
  EXPECT_EQ(Net().Edit1->text(), "127.0.0.1") << "the receiver in use went, so the first one is used";
  EXPECT_EQ(ReadReceiversFile(ReceiversPath()).Entries.size(), 1);
  // With no secret store the label points at Receivers.ini as the place passwords are kept.
  EXPECT_TRUE(dialog.PasswordsLabel->text().contains("Receivers.ini"));
}

// With a secret store the file holds no password; the store follows
// renames and removals, and a later start reads the passwords back, even
// after a start that found the store silent.
TEST_F(ReceiversTest, PasswordsGoToTheSecretStoreWhenOneRuns) {
  WriteFile(Folder() + "Norvik.ini", "127.0.0.1\nroot\ndemo-pass\n21\n23\n80\n");
  Open();
  auto kept = std::make_shared<QMap<QString, QString>>();
  // The store is swapped in after Open, before any receiver is added.
  Net().Passwords = std::make_unique<TMemoryPasswordStore>(kept);
  {
    TReceiversDialog dialog(Net());
    EXPECT_EQ(dialog.PasswordsLabel->text(), "Passwords are kept in the desktop's secret store.");
    names = {"Attic", "Loft"};
    QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
    Net().Edit3->setText("attic-pass");
    // Rename takes "Loft", and the store's key for the password moves with it.
    QTest::mouseClick(dialog.RenameButton, Qt::LeftButton);
  }
  form->Shutdown();
  EXPECT_EQ(*kept, (QMap<QString, QString>{{"Demo receiver", "demo-pass"}, {"Loft", "attic-pass"}}));
  const QByteArray file = ReadFile(ReceiversPath());
  EXPECT_FALSE(file.contains("pass=") || file.contains("-pass")) << file.toStdString();
  // Both entries are flagged as keeping their password in the store.
  EXPECT_EQ(file.count("PasswordInStore=1"), 2);

  // This start finds no store (the test machine runs none): the entries
  // still point at it, and a store that answers later gives them back.
  form.reset();
  Open();
  Net().Passwords = std::make_unique<TMemoryPasswordStore>(kept);
  Net().LoadReceivers(false);
  EXPECT_EQ(Net().Receivers().Entries[0].Password, "") << "the store is not asked while the window is built";
  // Closing the dialog is what asks the store for the passwords.
  TReceiversDialog(Net()).CloseButton->click();
  EXPECT_EQ(Net().Receivers().Entries[0].Password, "demo-pass");
  EXPECT_EQ(Net().Edit3->text(), "attic-pass") << "Loft was in use";
  // Removing Loft also deletes its key from the store.
  EXPECT_TRUE(Net().RemoveReceiver(1));
  EXPECT_EQ(kept->keys(), QStringList{"Demo receiver"});
}

TEST_F(ReceiversTest, SavesPicturesOfTheNetworkPanelAndTheDialog) {
  WriteFile(Folder() + "Norvik.ini", "127.0.0.1\nroot\n\n21\n23\n80\n");
  Open();
  form->show();
  // Pictures go to a screenshots folder under the build folder, which is made first if it is
  // missing.
  const QString folder = QStringLiteral(NORVIK_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(form->grab().save(folder + "/network-receivers.png"));
  TReceiversDialog dialog(Net());
  EXPECT_TRUE(dialog.grab().save(folder + "/receivers-dialog.png"));
}

}  // namespace
