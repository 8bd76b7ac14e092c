// The media panel with recordings as the receiver writes them: a .ts with
// its companions moves and goes as one, the room is checked before a
// download, the lists refresh, and a chosen recording is described.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>

#include "tests/receiver/ftp/FakeFtpServer.h"
#include "tests/tasks/MediaPanelFixture.h"

namespace {

const QString kFolder = "/media/hdd/movie/";
const QString kShow = "20261207 2000 - Das Erste HD - Tagesschau.ts";
const QByteArray kShowMeta =
    "1:0:19:283D:3FB:1:C00000:0:0:0::Das Erste HD\nTatort: Schöne Grüße aus Köln\nKrimi\n1796673600\n\n"
    "81000000\n262144\n";

// Each file of a recording with content of its own.
QHash<QString, QByteArray> RecordingFiles(const QString& recording) {
  QHash<QString, QByteArray> files{{recording, Pattern(262144, 't')}};
  char seed = 'a';
  for (const QString& companion : CompanionNames(recording)) files.insert(companion, Pattern(3000, seed++));
  files.insert(recording + ".meta", kShowMeta);
  return files;
}

class MediaRecordingsTest : public MediaPanelTest {
 protected:
  const QHash<QString, QByteArray> show = RecordingFiles(kShow);

  void PutOnReceiver(const QStringList& names) {
    for (const QString& name : names) receiver.AddFile(kFolder + name, show.value(name));
  }
  void PutLocally(const QStringList& names) {
    for (const QString& name : names) WriteFile(Local(name), show.value(name));
  }
  QStringList MovieFolder() { return QDir(Remote(kFolder)).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
  static QStringList Sorted(QStringList names) {
    names.sort();
    return names;
  }
  QStringList WholeSet() const { return Sorted(CompanionNames(kShow) << kShow); }
  void ExpectLocalCopies(const QStringList& names) {
    for (const QString& name : names) EXPECT_EQ(ReadFile(Local(name)), show.value(name)) << name.toStdString();
  }
  void ExpectReceiverCopies(const QStringList& names) {
    for (const QString& name : names)
      EXPECT_EQ(receiver.ReadFile(kFolder + name), show.value(name)) << name.toStdString();
  }
  // Records the set size the percentage is reckoned against at every
  // transfer event of FTP3.
  void WatchTransferSizes() {
    auto sizes = std::make_shared<QList<qint64>>();
    auto onWork = form->State.FTP3.OnWork;
    form->State.FTP3.OnWork = [=, this](TFtpSession* sender, TWorkMode mode, qint64 count) {
      onWork(sender, mode, count);
      if (count > 4096) sizes->append(form->State.MediaTransferSize);
    };
    watched_ = sizes;
  }
  QList<qint64> TransferSizes() const { return *watched_; }
  qint64 SetSize(const QStringList& names) const {
    qint64 total = 0;
    for (const QString& name : names) total += show.value(name).size();
    return total;
  }

 private:
  std::shared_ptr<QList<qint64>> watched_;
};

// Down, deleted on the receiver, and up again: every file byte-identical,
// one percentage over the whole set, and the recording whole on both sides.
TEST_F(MediaRecordingsTest, RecordingGoesToTheLocalDiskAndBackWithAllItsFiles) {
  ASSERT_TRUE(Panel().CompanionsCheckBox->isChecked());
  PutOnReceiver(show.keys());
  ChooseDisk(1);
  WatchTransferSizes();

  SelectItems(Panel().ListBox5, {kShow});
  Download();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  EXPECT_EQ(LocalFiles(), WholeSet());
  ExpectLocalCopies(WholeSet());
  EXPECT_EQ(Panel().Label16->text(), "100%");
  EXPECT_EQ(TransferSizes(), QList<qint64>(TransferSizes().size(), SetSize(WholeSet())));
  ExpectIdle();

  SelectItems(Panel().ListBox5, {kShow});
  DeleteRemote();
  EXPECT_EQ(MovieFolder(), QStringList{kSampleRecording});
  EXPECT_EQ(Items(Panel().ListBox5), QStringList{kSampleRecording});
  dialogs.Shown.clear();

  SelectLocal({kShow});
  Upload();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  EXPECT_EQ(MovieFolder(), Sorted(WholeSet() << kSampleRecording));
  ExpectReceiverCopies(WholeSet());
  ExpectIdle();

  WriteFile(Local("other.ts"), "another recording");
  SelectLocal({kShow});
  DeleteLocal();
  EXPECT_EQ(LocalFiles(), QStringList{"other.ts"});
  EXPECT_EQ(dialogs.Shown, (QStringList{"confirm: Are you sure you want to delete all the selected files?",
                                        "message: All selected files have been deleted"}));
}

// Only the companions present on the sending side move; missing ones are no
// error, and a companion chosen on its own is a plain file.
TEST_F(MediaRecordingsTest, MissingCompanionsAreSkippedAndALoneCompanionMovesAlone) {
  const QStringList some{kShow, kShow + ".meta", kShow + ".cuts"};
  PutOnReceiver(some);
  PutLocally({kShow, "20261207 2000 - Das Erste HD - Tagesschau.eit"});
  ChooseDisk(1);
  SelectItems(Panel().ListBox5, {kShow});
  Download();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  EXPECT_EQ(LocalFiles(), Sorted(QStringList(some) << "20261207 2000 - Das Erste HD - Tagesschau.eit"));
  ExpectLocalCopies(some);

  SelectItems(Panel().ListBox5, {kShow + ".cuts"});
  WriteFile(Local(kShow + ".cuts"), "older cut marks");
  Download();
  EXPECT_EQ(ReadFile(Local(kShow + ".cuts")), show.value(kShow + ".cuts"));
  EXPECT_EQ(SessionLines(3).filter("RETR ").size(), 4);
}

// With the box off only the chosen file moves or goes; the choice is kept
// for the next start in a file of its own.
TEST_F(MediaRecordingsTest, CheckBoxOffMovesAndDeletesOnlyTheChosenFile) {
  PutOnReceiver(show.keys());
  PutLocally(show.keys());
  ChooseDisk(1);
  Panel().CompanionsCheckBox->click();

  const QString ownName = "own.ts";
  WriteFile(Local(ownName), "own");
  WriteFile(Local(ownName + ".meta"), "own meta");
  SelectLocal({ownName});
  Upload();
  EXPECT_TRUE(MovieFolder().contains(ownName));
  EXPECT_FALSE(MovieFolder().contains(ownName + ".meta"));

  SelectItems(Panel().ListBox5, {kShow});
  DeleteRemote();
  EXPECT_EQ(MovieFolder(), Sorted(CompanionNames(kShow) << kSampleRecording << ownName));
  SelectLocal({kShow});
  DeleteLocal();
  EXPECT_EQ(LocalFiles(), Sorted(CompanionNames(kShow) << ownName << ownName + ".meta"));

  TForm1 restarted(program.path() + "/", &dialogs, &shell);
  EXPECT_FALSE(restarted.Media->CompanionsCheckBox->isChecked());
  Panel().CompanionsCheckBox->click();
  TForm1 again(program.path() + "/", &dialogs, &shell);
  EXPECT_TRUE(again.Media->CompanionsCheckBox->isChecked());
  EXPECT_FALSE(QFile::exists(program.path() + "/Norvik.ini"));
}

// A companion that fails stops the recording as the main file would: the
// files before it arrived whole, the failing one and those after it keep
// their earlier copies, and no temporary file is left on either side.
TEST_F(MediaRecordingsTest, CompanionThatFailsStopsTheRecording) {
  PutOnReceiver(show.keys());
  WriteFile(Local(kShow), "the local earlier recording");
  ChooseDisk(1);
  QFile::remove(Remote(kFolder + kShow + ".sc"));
  SelectItems(Panel().ListBox5, {kShow});
  Download();
  ExpectOneError();
  EXPECT_TRUE(dialogs.Shown[0].startsWith("error: Download of " + kFolder + kShow + ".sc failed: 550 "))
      << dialogs.Shown[0].toStdString();
  const QStringList arrived{kShow + ".meta", "20261207 2000 - Das Erste HD - Tagesschau.eit", kShow + ".ap"};
  ExpectLocalCopies(arrived);
  EXPECT_EQ(ReadFile(Local(kShow)), "the local earlier recording");
  EXPECT_EQ(LocalFiles(), Sorted(QStringList(arrived) << kShow));
  ExpectIdle();

  dialogs.Shown.clear();
  const QString upName = "up.ts";
  WriteFile(Local(upName), "up");
  for (const QString& companion : CompanionNames(upName)) WriteFile(Local(companion), companion.toUtf8());
  QDir().mkpath(Remote(kFolder + upName + ".ap.part"));
  SelectLocal({upName});
  Upload();
  ExpectOneError();
  EXPECT_TRUE(dialogs.Shown[0].startsWith("error: Upload of " + kFolder + upName + ".ap failed: "))
      << dialogs.Shown[0].toStdString();
  EXPECT_TRUE(MovieFolder().contains("up.eit"));
  for (const QString& notSent : {upName, upName + ".ap", upName + ".sc", upName + ".cuts"})
    EXPECT_FALSE(MovieFolder().contains(notSent)) << notSent.toStdString();
  ExpectIdle();
}

// A download that cannot fit on the local volume moves nothing and says how
// much is missing.
TEST_F(MediaRecordingsTest, DownloadThatDoesNotFitMovesNothing) {
  PutOnReceiver(show.keys());
  ChooseDisk(1);
  const qint64 needed = SetSize(show.keys());
  Panel().LocalRoom = [&](const QString& folder) {
    EXPECT_EQ(folder, local.path() + "/");
    return TVolumeRoom{"/home", needed - 1};
  };
  SelectItems(Panel().ListBox5, {kShow});
  Download();
  EXPECT_EQ(dialogs.Shown, QStringList{"message: " + NotEnoughSpaceMessage({"/home", needed - 1}, needed)});
  EXPECT_TRUE(LocalFiles().isEmpty());
  EXPECT_TRUE(SessionLines(3).filter("RETR ").isEmpty());
  ExpectIdle();

  dialogs.Shown.clear();
  Panel().LocalRoom = [&](const QString&) { return TVolumeRoom{"/home", needed}; };
  Download();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  EXPECT_EQ(LocalFiles(), WholeSet());
}

TEST(NotEnoughSpaceMessage, SaysNeededAndFreeInWords) {
  EXPECT_EQ(NotEnoughSpaceMessage({"/home", 3100000000}, 7900000000),
            "Not enough space on /home: 7.9 GB needed, 3.1 GB free");
}

// A receiver that refuses an upload for lack of room says so in words.
TEST_F(MediaRecordingsTest, UploadRefusedForLackOfSpaceSaysSo) {
  for (const QByteArray& reply :
       {QByteArray("552 Exceeded storage allocation.\r\n"), QByteArray("452 Insufficient storage space.\r\n")}) {
    auto stored = std::make_shared<QByteArray>();
    FakeFtpServer full(
        Dialog("220 fake\r\n", WithLogin({ServePassive(), ServeData("LIST", ""), StoreData("STOR", stored, reply),
                                          Answer("DELE", "250 ok\r\n")})));
    ChooseDisk(1);
    TFtpSession& ftp3 = form->State.FTP3;
    ftp3.Disconnect();
    ftp3.Port = full.Port();
    ftp3.Connect();
    WriteFile(Local("big.mkv"), "big");
    SelectLocal({"big.mkv"});
    dialogs.Shown.clear();
    Upload();
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0], "error: Upload of " + kFolder + "big.mkv failed: " + reply.trimmed() +
                                    " The receiver's disk has no room left for it.");
    ExpectIdle();
    ftp3.Disconnect();
    ftp3.Port = receiver.Port();
    ftp3.Connect();
  }
}

// Choosing the same disk again and F5 read both lists afresh.
TEST_F(MediaRecordingsTest, SameDiskAgainAndF5Refresh) {
  ChooseDisk(1);
  receiver.AddFile(kFolder + "added.ts", "new");
  emit Panel().ComboBox1->activated(1);
  EXPECT_TRUE(Items(Panel().ListBox5).contains("added.ts"));

  receiver.AddFile(kFolder + "later.ts", "new");
  WriteFile(Local("local.ts"), "new");
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Panel().ListBox5->setFocus();
  QTest::keyClick(Panel().ListBox5, Qt::Key_F5);
  EXPECT_TRUE(Items(Panel().ListBox5).contains("later.ts"));
  EXPECT_TRUE(Items(Panel().FileListBox1).contains("local.ts"));
}

// A chosen recording is described from its listing entry and its .ts.meta,
// below the panel's own lines.
TEST_F(MediaRecordingsTest, ChosenRecordingShowsItsDetails) {
  PutOnReceiver(show.keys());
  QFile recording(Remote(kFolder + kShow));
  ASSERT_TRUE(recording.open(QIODevice::ReadWrite));
  recording.setFileTime(QDateTime(QDate(2026, 12, 7), QTime(20, 0)), QFileDevice::FileModificationTime);
  recording.close();
  form->show();
  ChooseDisk(1);
  const QStringList expected{"262.1 kB", "2026-12-07 20:00", QString::fromUtf8("Tatort: Schöne Grüße aus Köln"),
                             "Das Erste HD", "15 min"};
  Panel().ListBox5->setCurrentItem(Panel().ListBox5->findItems(kShow, Qt::MatchExactly).first());
  EXPECT_EQ(Panel().DetailsLabel->text(), expected.join("\n"));
  EXPECT_EQ(Panel().ListBox5->currentItem()->toolTip(), expected.join(", "));
  // Hovering another recording shows what its listing line tells.
  QListWidgetItem* sample = Panel().ListBox5->findItems(kSampleRecording, Qt::MatchExactly).first();
  emit Panel().ListBox5->itemEntered(sample);
  EXPECT_TRUE(QRegularExpression("^[0-9.]+ (bytes|kB|MB), \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$")
                  .match(sample->toolTip())
                  .hasMatch())
      << sample->toolTip().toStdString();
  EXPECT_TRUE(Panel().DetailsLabel->isVisible());
  SavePicture(*form, "media-recording-details.png");

  Panel().ListBox5->setCurrentItem(Panel().ListBox5->findItems(kShow + ".cuts", Qt::MatchExactly).first());
  EXPECT_TRUE(Panel().DetailsLabel->text().startsWith("3.0 kB\n")) << Panel().DetailsLabel->text().toStdString();
  EXPECT_EQ(SessionLines(2).filter("RETR ").size(), 1);
}

}  // namespace
