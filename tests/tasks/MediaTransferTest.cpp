// The media panel at a real receiver's scale: Cancel mid-file and between
// files, whole files only on both sides, closing during a transfer, and a
// receiver lost while a transfer runs.
#include <gtest/gtest.h>

#include "tests/receiver/ftp/FakeFtpServer.h"
#include "tests/tasks/MediaPanelFixture.h"

namespace {

// Large enough to take many blocks, so a click during the first one lands
// in the middle of the file.
const QByteArray kRecording = Pattern(4 << 20, 'r');

class MediaTransferTest : public MediaPanelTest {
 protected:
  void ChooseDisk() { MediaPanelTest::ChooseDisk(1); }
  // Runs action at the first work event of FTP3 in the given direction past
  // the first blocks of a file (a listing is shorter), while the transfer is
  // in the middle of the file.
  void AtFirstWork(TWorkMode direction, std::function<void()> action) {
    auto onWork = form->State.FTP3.OnWork;
    form->State.FTP3.OnWork = [=, done = false](TFtpSession* sender, TWorkMode mode, qint64 count) mutable {
      onWork(sender, mode, count);
      if (done || mode != direction || count < 65536) return;
      done = true;
      action();
    };
  }
  void ClickCancel() {
    EXPECT_TRUE(Panel().CancelButton->isEnabled());
    QTest::mouseClick(Panel().CancelButton, Qt::LeftButton);
  }
  // The panel after a cancel: free as after a failure, with the cancel told.
  void ExpectCancelled(const QString& file) {
    const QString told = "Cancelled: " + file;
    EXPECT_EQ(Panel().Label8->text(), told);
    EXPECT_EQ(Information().last(), told);
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
    for (QPushButton* button : form->State.TaskButtons) EXPECT_TRUE(button->isEnabled());
    for (QWidget* control : std::initializer_list<QWidget*>{Panel().Button10, Panel().Button11,
                                                            Panel().ComboBox1, Panel().ListBox5})
      EXPECT_TRUE(control->isEnabled());
    EXPECT_FALSE(Panel().CancelButton->isEnabled());
    EXPECT_EQ(Panel().ProgressBar2->value(), 0);
    EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
    EXPECT_FALSE(form->Network->Button12->isEnabled()) << "the window must stay connected";
  }
  QStringList MovieFolder() {
    return QDir(Remote("/media/hdd/movie")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
};

// Cancel stops a file in its middle; both sides keep the earlier copy, no
// temporary file is left on either, and the sessions work on as before.
TEST_F(MediaTransferTest, CancelMidFileKeepsEarlierCopiesOnBothSides) {
  receiver.AddFile("/media/hdd/movie/down.ts", kRecording);
  receiver.AddFile("/media/hdd/movie/up.ts", "the receiver's earlier copy");
  WriteFile(Local("down.ts"), "the local earlier copy");
  WriteFile(Local("up.ts"), kRecording);
  const QStringList remoteBefore = (QStringList{kSampleRecording, "down.ts", "up.ts"});
  ChooseDisk();
  ASSERT_EQ(MovieFolder(), remoteBefore);

  AtFirstWork(wmRead, [this] { ClickCancel(); });
  SelectItems(Panel().ListBox5, {"down.ts"});
  Download();
  ExpectCancelled("/media/hdd/movie/down.ts");
  EXPECT_EQ(ReadFile(Local("down.ts")), "the local earlier copy");
  EXPECT_EQ(LocalFiles(), (QStringList{"down.ts", "up.ts"}));

  AtFirstWork(wmWrite, [this] { ClickCancel(); });
  SelectLocal({"up.ts"});
  Upload();
  ExpectCancelled("/media/hdd/movie/up.ts");
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/up.ts"), "the receiver's earlier copy");
  EXPECT_EQ(MovieFolder(), remoteBefore);

  // The same sessions move both files whole afterwards.
  AtFirstWork(wmRead, [] {});
  SelectItems(Panel().ListBox5, {"down.ts"});
  Download();
  SelectLocal({"up.ts"});
  Upload();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  EXPECT_EQ(ReadFile(Local("down.ts")), kRecording);
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/up.ts"), kRecording);
  EXPECT_EQ(MovieFolder(), remoteBefore);
}

// Files moved before the cancel stay moved; the rest are not started.
TEST_F(MediaTransferTest, CancelBetweenFilesKeepsWhatMoved) {
  WriteFile(Local("first.ts"), Pattern(100000, 'f'));
  WriteFile(Local("second.ts"), Pattern(100000, 's'));
  ChooseDisk();
  SelectLocal({"first.ts", "second.ts"});
  const QString firstName = Panel().FileListBox1->SelectedNames().first();
  const QString secondName = Panel().FileListBox1->SelectedNames().last();
  QObject::connect(form->Network->ListBox1->model(), &QAbstractItemModel::rowsInserted, form.get(), [&] {
    if (Information().last().endsWith(firstName + " upload complete")) ClickCancel();
  });
  Upload();
  EXPECT_TRUE(Panel().Label8->text().startsWith("Cancelled")) << Panel().Label8->text().toStdString();
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/" + firstName), ReadFile(Local(firstName)));
  EXPECT_FALSE(MovieFolder().contains(secondName));
  EXPECT_FALSE(MovieFolder().contains(secondName + ".part"));
  EXPECT_FALSE(Stored(3).contains("STOR /media/hdd/movie/" + secondName + ".part"));
}

// An upload goes to a temporary name and becomes the real file only once
// stored whole; a rename the receiver refuses is one clear error, and the
// temporary file goes.
TEST_F(MediaTransferTest, UploadIsRenamedIntoPlaceOnlyWhenStoredWhole) {
  WriteFile(Local("new.ts"), Pattern(70000, 'n'));
  WriteFile(Local("refused.denied"), "never under this name");
  ChooseDisk();
  SelectLocal({"new.ts"});
  Upload();
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/new.ts"), Pattern(70000, 'n'));
  QStringList sent = SessionLines(3).filter(QRegularExpression("^(STOR|SIZE|RNFR|RNTO|DELE) "));
  EXPECT_EQ(sent, (QStringList{"STOR /media/hdd/movie/new.ts.part", "SIZE /media/hdd/movie/new.ts.part",
                               "RNFR /media/hdd/movie/new.ts.part", "RNTO /media/hdd/movie/new.ts"}));

  SelectLocal({"refused.denied"});
  Upload();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Shown[0].startsWith("error: Upload of /media/hdd/movie/refused.denied failed: 550 "))
      << dialogs.Shown[0].toStdString();
  EXPECT_FALSE(MovieFolder().contains("refused.denied"));
  EXPECT_FALSE(MovieFolder().contains("refused.denied.part"));
  EXPECT_TRUE(SessionLines(3).contains("DELE /media/hdd/movie/refused.denied.part"));
}

// A data connection that ends early and is followed by 226 is no complete
// recording: the size the receiver gave decides, and the local copy stays.
TEST_F(MediaTransferTest, ShortDownloadIsAnErrorAndKeepsTheLocalCopy) {
  FakeFtpServer short_(Dialog("220 fake\r\n", WithLogin({ServePassive(), Answer("SIZE", "213 1000\r\n"),
                                                         ServeData("LIST", ""), ServeData("RETR", "0123456789")})));
  ChooseDisk();
  TFtpSession& ftp3 = form->State.FTP3;
  ftp3.Disconnect();
  ftp3.Port = short_.Port();
  ftp3.Connect();
  WriteFile(Local(kSampleRecording), "the local copy");
  SelectItems(Panel().ListBox5, {kSampleRecording});
  Download();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Shown[0].startsWith("error: Download of /media/hdd/movie/" + kSampleRecording + " failed: "))
      << dialogs.Shown[0].toStdString();
  EXPECT_EQ(ReadFile(Local(kSampleRecording)), "the local copy");
  EXPECT_EQ(LocalFiles(), QStringList{kSampleRecording});
  EXPECT_FALSE(Information().contains(local.path() + "/" + kSampleRecording + " download complete"));
}

// Closing the window during a transfer cancels it; the window goes once the
// task has ended, and nothing goes on afterwards.
TEST_F(MediaTransferTest, ClosingDuringATransferCancelsItThenCloses) {
  receiver.AddFile("/media/hdd/movie/down.ts", kRecording);
  WriteFile(Local("down.ts"), "the local earlier copy");
  form->show();
  ChooseDisk();
  bool visibleAfterClose = false;
  AtFirstWork(wmRead, [&] {
    form->close();
    visibleAfterClose = form->isVisible();
  });
  SelectItems(Panel().ListBox5, {"down.ts"});
  Download();
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_EQ(Information().last(), "Cancelled: /media/hdd/movie/down.ts");
  EXPECT_EQ(ReadFile(Local("down.ts")), "the local earlier copy");
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
}

// The keep-alive may find a session lost while a task uses another one; the
// window goes to its not-connected state only once the task has ended.
TEST_F(MediaTransferTest, SessionLostDuringATaskIsDealtWithAfterIt) {
  WriteFile(Local("up.ts"), kRecording);
  ChooseDisk();
  bool connectedDuringTask = false;
  AtFirstWork(wmWrite, [&] {
    form->State.FTP2.Disconnect();
    form->TimerTimer();
    connectedDuringTask = !form->Network->Button12->isEnabled() && form->MediaPanel->isVisibleTo(form.get());
  });
  SelectLocal({"up.ts"});
  Upload();
  EXPECT_TRUE(connectedDuringTask);
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/up.ts"), kRecording);
  EXPECT_TRUE(form->Network->Button12->isEnabled());
  EXPECT_FALSE(form->Button4->isEnabled());
  EXPECT_TRUE(form->NetworkPanel->isVisibleTo(form.get()));
  EXPECT_EQ(Information().last(), "Connection to the receiver was lost");
}

}  // namespace
