/*
 * Exercises the media panel against a fake FTP receiver. Most tests share one fixture window: they
 * pick a disk with ChooseDisk, select entries in the local list or the receiver list (ListBox5),
 * run Upload, Download, DeleteLocal or DeleteRemote, and then check the boxes recorded in
 * dialogs.Shown, the files on both sides, the Information lines and the keep-alive mode. A disk
 * must be chosen before any transfer or remote delete is accepted. Several tests wrap the FTP3
 * OnWork handler or connect to the window's timer so they can watch the state while a transfer
 * runs. The last test builds a panel by hand over a scripted listing.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <algorithm>
#include <set>

#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/MediaPanel.h"
#include "tests/receiver/ftp/FakeFtpServer.h"
#include "tests/support/Files.h"
#include "tests/tasks/MediaPanelFixture.h"

namespace {

// Choosing index 1 lists the hdd movie folder and shows only its files: the subfolder made here
// never reaches ListBox5. Filling the list leaves the keep-alive mode at AllSessions.
TEST_F(MediaPanelTest, DiskChoiceListsTheMovieFolderAndItemZeroForgetsIt) {
  receiver.AddFile("/media/hdd/movie/second.ts", "x");
  QDir().mkpath(Remote("/media/hdd/movie/a folder"));
  ChooseDisk(1);
  EXPECT_EQ(Items(Panel().ListBox4), QStringList{"/media/hdd/movie"});
  QStringList listed = Items(Panel().ListBox5);
  // The order of the listing is not under test here, so both sides are sorted before the
  // comparison.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{kSampleRecording, "second.ts"}));
  EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);

  // Index 0 clears both lists and drops the accepted disk, so the later upload and download are
  // each refused with the same box.
  ChooseDisk(0);
  EXPECT_EQ(Panel().ListBox4->count(), 0);
  EXPECT_EQ(Panel().ListBox5->count(), 0);
  WriteFile(Local("a.ts"), "x");
  SelectLocal({"a.ts"});
  Upload();
  Download();
  EXPECT_EQ(dialogs.Shown, (QStringList{"message: Select PVR Device from the drop down box",
                                        "message: Select PVR Device from the drop down box"}));
}

// Without the movie folder the receiver gets one made, the disk is not
// taken as accepted, and the list shows the folder the session was in.
TEST_F(MediaPanelTest, DiskWithoutMovieFolderGetsOneAndKeepsTheLastAcceptedDisk) {
  // Disk 1 is chosen first so that an accepted disk exists; the later refusal of disk 2 then falls
  // back to it.
  QDir(Remote("/media/usb/movie")).removeRecursively();
  ChooseDisk(1);
  ChooseDisk(2);
  EXPECT_TRUE(QFileInfo(Remote("/media/usb/movie")).isDir());
  // The folder must be created by an MKD command on the session numbered 2; the joined log is
  // printed when the check fails.
  EXPECT_TRUE(SessionLines(2).contains("MKD /media/usb/movie")) << SessionLines(2).join("|").toStdString();
  EXPECT_EQ(Items(Panel().ListBox4), QStringList{"/media/hdd/movie"});
  EXPECT_EQ(Items(Panel().ListBox5), QStringList{kSampleRecording});
  EXPECT_TRUE(dialogs.Shown.isEmpty());

  // The folder now exists, so disk 2 is accepted this time; the new folder holds no files, so the
  // receiver list comes out empty.
  ChooseDisk(2);
  EXPECT_EQ(Items(Panel().ListBox4), QStringList{"/media/usb/movie"});
  EXPECT_EQ(Panel().ListBox5->count(), 0);
}

// The cases run in order on the same state, so an arrange step carries over: the disk chosen in
// the third case stays chosen for every case after it. Each case must show exactly its expected
// boxes and send no command to the receiver.
TEST_F(MediaPanelTest, ChecksAnswerInTheirOrderBeforeAnythingIsSent) {
  WriteFile(Local("a.ts"), "x");
  WriteFile(Local("b.ts"), "x");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> act;
    QStringList shown;
  };
  const Case cases[] = {
      {"upload, no disk yet", [] {}, [&] { Upload(); }, {"message: Select PVR Device from the drop down box"}},
      {"download, no disk yet", [] {}, [&] { Download(); }, {"message: Select PVR Device from the drop down box"}},
      {"upload, nothing selected", [&] { ChooseDisk(1); SelectLocal({}); }, [&] { Upload(); },
       {"message: Select a media file to upload"}},
      {"upload, current item not among the selected",
       [&] {
         SelectLocal({"a.ts", "b.ts"});
         // Other files are still selected, but the current item is not, and that alone gets the
         // same refusal as an empty selection.
         Panel().FileListBox1->currentItem()->setSelected(false);
       },
       [&] { Upload(); }, {"message: Select a media file to upload"}},
      {"download, nothing selected", [&] { Panel().ListBox5->clearSelection(); }, [&] { Download(); },
       {"message: Select a remote file to download"}},
      {"local delete, nothing selected", [&] { SelectLocal({}); }, [&] { DeleteLocal(); },
       {"message: Select a local file to delete"}},
      {"remote delete, nothing selected", [&] { Panel().ListBox5->clearSelection(); }, [&] { DeleteRemote(); },
       {"message: Select a local file to delete"}},
      {"remote delete with item 0", [&] {
         // A remote file is selected, but index 0 takes the disk away; the delete then shows no
         // box at all, and the check after the loop confirms the file was not removed.
         SelectItems(Panel().ListBox5, {kSampleRecording});
         Panel().ComboBox1->setCurrentIndex(0);
       },
       [&] { DeleteRemote(); }, {}},
  };
  for (const Case& c : cases) {
    c.arrange();
    // The counts start after arrange, so a listing fetched by ChooseDisk inside arrange is not
    // counted against the act.
    dialogs.Shown.clear();
    const qsizetype commandsBefore = receiver.Commands().size();
    c.act();
    EXPECT_EQ(dialogs.Shown, c.shown) << c.what;
    EXPECT_EQ(receiver.Commands().size(), commandsBefore) << c.what;
    // A refused action must not move the keep-alive mode away from AllSessions.
    EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions) << c.what;
  }
  EXPECT_TRUE(QFileInfo::exists(Remote("/media/hdd/movie/" + kSampleRecording)));
}

// Each folder is removed after its disk was accepted, so only the check made at the start of the
// transfer sees it missing; the message names the disk type, USB for disk 2 and Sata for disk 1.
TEST_F(MediaPanelTest, DiskCheckRefusedShowsTheDisksMessage) {
  WriteFile(Local("a.ts"), "x");
  ChooseDisk(2);
  QDir(Remote("/media/usb/movie")).removeRecursively();
  SelectLocal({"a.ts"});
  Upload();
  EXPECT_EQ(dialogs.Shown, QStringList{"message: Error, check the USB HDD is correctly mounted"});
  ChooseDisk(1);
  SelectItems(Panel().ListBox5, {kSampleRecording});
  QDir(Remote("/media/hdd/movie")).removeRecursively();
  dialogs.Shown.clear();
  Download();
  EXPECT_EQ(dialogs.Shown, QStringList{"message: Error, check the Sata HDD is correctly mounted"});
  // Neither refused transfer may have sent a STOR on the session numbered 3.
  EXPECT_TRUE(Stored(3).isEmpty());
  ExpectIdle();
}

// Uploads go in list order; the receiver list is rebuilt after each file,
// so it already shows a file when the next one starts.
TEST_F(MediaPanelTest, UploadSendsTheSelectedFilesInListOrderReplacingSameNames) {
  // Three distinct sizes, so that the set collected at each transfer event shows the size of every
  // single file.
  const QByteArray one = Pattern(100000, 'a'), sample = Pattern(4000, 'b'), three = Pattern(50000, 'c');
  WriteFile(Local("one.ts"), one);
  WriteFile(Local(kSampleRecording), sample);
  WriteFile(Local("three.ts"), three);
  WriteFile(Local("not selected.ts"), "x");
  ChooseDisk(1);
  SelectLocal({"one.ts", kSampleRecording, "three.ts"});
  // The upload follows the order of the local list, which InFolderOrder reproduces, and not the
  // order given to SelectLocal.
  const QStringList order = InFolderOrder(local.path(), {"one.ts", kSampleRecording, "three.ts"});

  QList<QStringList> remoteListAtEachStart;
  std::set<TKeepAliveMode> modesWhileMoving;
  std::set<qint64> sizesWhileMoving;
  // The original handler is kept and called last, so the panel's own progress handling still runs
  // for every event.
  auto onWork = form->State.FTP3.OnWork;
  form->State.FTP3.OnWork = [&](TFtpSession* sender, TWorkMode mode, qint64 count) {
    // A write event with a count of at most 32768 is taken as the start of a file. The size-3
    // assertion below holds only if each file yields exactly one such event.
    if (mode == wmWrite && count <= 32768) remoteListAtEachStart << Items(Panel().ListBox5);
    if (mode == wmWrite) sizesWhileMoving.insert(form->State.MediaTransferSize);
    modesWhileMoving.insert(form->State.KeepAliveMode);
    onWork(sender, mode, count);
  };
  Upload();

  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  QStringList expectedStores, expectedLines;
  for (const QString& name : order) {
    // Each file is stored under a .part name first; the checks of its contents below use the final
    // name.
    expectedStores << "STOR /media/hdd/movie/" + name + ".part";
    expectedLines << "/media/hdd/movie/" + name + " upload complete";
  }
  EXPECT_EQ(Stored(3), expectedStores);
  // Information is compared from its second line on: one "upload complete" line per file, in
  // upload order.
  EXPECT_EQ(Information().mid(1), expectedLines);
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/one.ts"), one);
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/" + kSampleRecording), sample);
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/three.ts"), three);
  EXPECT_FALSE(QFileInfo::exists(Remote("/media/hdd/movie/not selected.ts")));
  ASSERT_EQ(remoteListAtEachStart.size(), 3);
  // The name of the j-th file may appear in the snapshot taken at the start of file i only if j <
  // i; at i = 2, for example, both earlier names must be listed. The sample recording is skipped
  // because it was on the receiver before the upload began.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (order[j] != kSampleRecording)
        EXPECT_EQ(remoteListAtEachStart[i].contains(order[j]), j < i) << i << " " << order[j].toStdString();
  // Three entries: the file with the same name as the sample replaced it and did not add a second
  // entry.
  EXPECT_EQ(Panel().ListBox5->count(), 3);
  // During every transfer event only FTP3 was left out of the keep-alive.
  EXPECT_EQ(modesWhileMoving, std::set<TKeepAliveMode>{TKeepAliveMode::SkipFTP3});
  EXPECT_EQ(sizesWhileMoving, (std::set<qint64>{100000, 4000, 50000}));
  EXPECT_EQ(Panel().Label16->text(), "100%");
  ExpectIdle();
  SavePicture(*form, "media-panel-after-upload.png");

  // An empty file moves no bytes and still ends at 100%.
  WriteFile(Local("empty.ts"), "");
  SelectLocal({"empty.ts"});
  // The label is set to 50% first, so 100% afterwards proves the empty upload wrote it.
  Panel().Label16->setText("50%");
  Upload();
  EXPECT_TRUE(QFileInfo(Remote("/media/hdd/movie/empty.ts")).isFile());
  EXPECT_EQ(Panel().Label16->text(), "100%");
  ExpectIdle();
}

// Downloads replace local files of the same name; the local list is read
// once, at the end.
TEST_F(MediaPanelTest, DownloadFetchesTheSelectedFilesAndReadsTheLocalListOnce) {
  // The receiver's copy is read first so the local "an older copy" can be shown to be replaced
  // byte for byte.
  const QByteArray recording = receiver.ReadFile("/media/hdd/movie/" + kSampleRecording);
  receiver.AddFile("/media/hdd/movie/other.ts", Pattern(70000, 'o'));
  receiver.AddFile("/media/hdd/movie/left.ts", "left");
  WriteFile(Local(kSampleRecording), "an older copy");
  ChooseDisk(1);
  SelectItems(Panel().ListBox5, {kSampleRecording, "other.ts"});
  int localReads = 0;
  // OnChange counts the reads of the local list; it must come out as 1 for two downloaded files.
  Panel().FileListBox1->OnChange = [&] { ++localReads; };
  std::set<TKeepAliveMode> modesWhileMoving;
  auto onWork = form->State.FTP3.OnWork;
  form->State.FTP3.OnWork = [&](TFtpSession* sender, TWorkMode mode, qint64 count) {
    modesWhileMoving.insert(form->State.KeepAliveMode);
    // The receiver list stays disabled for as long as any transfer event arrives.
    EXPECT_FALSE(Panel().ListBox5->isEnabled());
    onWork(sender, mode, count);
  };
  Download();

  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  EXPECT_EQ(ReadFile(Local(kSampleRecording)), recording);
  EXPECT_EQ(ReadFile(Local("other.ts")), Pattern(70000, 'o'));
  // left.ts was not selected and was not fetched.
  EXPECT_EQ(LocalFiles(), (QStringList{kSampleRecording, "other.ts"}));
  EXPECT_EQ(localReads, 1);
  EXPECT_EQ(Panel().FileListBox1->count(), 2);
  // In the receiver list's order, which is vsftpd's: names in byte order.
  EXPECT_EQ(Information().mid(1), (QStringList{local.path() + "/" + kSampleRecording + " download complete",
                                               local.path() + "/other.ts download complete"}));
  EXPECT_EQ(modesWhileMoving, std::set<TKeepAliveMode>{TKeepAliveMode::SkipFTP3});
  EXPECT_EQ(Panel().Label16->text(), "100%");
  ExpectIdle();
}

// Each case is count, size and expected percent. 3999/4000 truncates to 99; a count past the size
// is held at 100; a zero size gives 100; a negative size gives no percent. The 5 GiB cases need
// 64-bit arithmetic: 4 GiB * 100 overflows 32 bits. 4 GiB over 5 GiB is exactly 80, while one byte
// more over 7 bytes more falls just short of it and truncates to 79.
TEST(TransferPercent, TruncatesHoldsAtFullAndSurvivesLargeFiles) {
  const qint64 fiveGiB = 5LL << 30;
  struct Case {
    qint64 count, size;
    std::optional<int> percent;
  };
  const Case cases[] = {
      {1000, 4000, 25},  {2000, 4000, 50},          {3999, 4000, 99},       {4000, 4000, 100},
      {5000, 4000, 100}, {0, 0, 100},               {12, -1, std::nullopt}, {0, 4000, 0},
      {4LL << 30, fiveGiB, 80}, {(4LL << 30) + 1, fiveGiB + 7, 79},   {fiveGiB / 2 - 1, fiveGiB, 49},
  };
  for (const Case& c : cases) EXPECT_EQ(TransferPercent(c.count, c.size, 100), c.percent) << c.count << "/" << c.size;
}

// The handler's display for the sizes that cannot give a plain ratio.
TEST_F(MediaPanelTest, PercentageShowsWhatIsKnown) {
  // The steps run in order on one bar and one label. A step marked end calls FTP3WorkEnd instead
  // of FTP3Work. An end step puts the bar at 0 while the label reads 100%. With size -1 the label
  // shows the bytes so far, 12300000 as "12.3 MB", and the end step leaves that text in place.
  QProgressBar* bar = Panel().ProgressBar2;
  QLabel* label = Panel().Label16;
  struct Step {
    qint64 size, count;
    bool end;
    int bar;
    QString label;
  };
  const Step steps[] = {
      {4000, 1000, false, 25, "25%"}, {4000, 2000, false, 50, "50%"}, {4000, 3000, false, 75, "75%"},
      {4000, 4000, false, 100, "100%"}, {4000, 0, true, 0, "100%"},
      {0, 0, true, 0, "100%"},
      {-1, 12300000, false, 0, "12.3 MB"}, {-1, 0, true, 0, "12.3 MB"},
      {1000, 5000, false, 100, "100%"},
      {(5LL << 30) + 3, 4LL << 30, false, 79, "79%"},
  };
  for (const Step& s : steps) {
    // MediaTransferSize is set directly because it is the field the work handlers read.
    form->State.MediaTransferSize = s.size;
    if (s.end)
      Panel().FTP3WorkEnd();
    else
      Panel().FTP3Work(s.count);
    EXPECT_EQ(bar->value(), s.bar) << s.size << " " << s.count;
    EXPECT_EQ(label->text(), s.label) << s.size << " " << s.count;
  }
}

// A file over 4 GiB: its 64-bit size reaches the percentage before the
// receiver refuses it.
TEST_F(MediaPanelTest, UploadTakesTheSizeOfALargeSparseFile) {
  // The size is just over 4 GiB, so it cannot fit in 32 bits.
  const qint64 size = (4LL << 30) + 12345;
  {
    // The block closes the file before the upload; resize gives it its length without writing any
    // data.
    QFile sparse(Local("big.denied"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(size));
  }
  ChooseDisk(1);
  SelectLocal({"big.denied"});
  Upload();
  // The 64-bit size is already stored when the receiver refuses the .denied name.
  EXPECT_EQ(form->State.MediaTransferSize, size);
  ExpectOneError();
  ExpectIdle();
}

// A receiver file that went away since the list was filled: the task fails
// and the local folder is as it was.
TEST_F(MediaPanelTest, DownloadOfAVanishedFileLeavesTheLocalFolderAsItWas) {
  // Runs once with an earlier local copy that must survive unchanged, and once without one, where
  // no file may appear.
  for (bool earlierCopy : {true, false}) {
    receiver.AddFile("/media/hdd/movie/gone.ts", "soon gone");
    // Removes what the first pass left behind so the second pass starts without a local copy.
    QFile::remove(Local("gone.ts"));
    if (earlierCopy) WriteFile(Local("gone.ts"), "the earlier copy");
    ChooseDisk(1);
    SelectItems(Panel().ListBox5, {"gone.ts"});
    // The file is removed only after the list was filled, so it is still offered for download.
    QFile::remove(Remote("/media/hdd/movie/gone.ts"));
    dialogs.Shown.clear();
    Download();
    ExpectOneError();
    EXPECT_EQ(LocalFiles(), earlierCopy ? QStringList{"gone.ts"} : QStringList{}) << earlierCopy;
    if (earlierCopy) {
      EXPECT_EQ(ReadFile(Local("gone.ts")), "the earlier copy");
    }
    ExpectIdle();
  }
}

// Every failing operation ends the task with the error's box and gives the
// panel back; files moved before the failure stay moved.
TEST_F(MediaPanelTest, FailuresShowTheErrorAndFreeThePanel) {
  // An empty named field accepts any line that starts with "error: ".
  struct Case {
    const char* what;
    std::function<void()> act;
    QString named;  // how the error begins, where the receiver refused a file
  };
  const Case cases[] = {
      {"refused STOR after a good file",
       [&] {
         WriteFile(Local("a good.ts"), "good");
         WriteFile(Local("refused.denied"), "bad");
         SelectLocal({"a good.ts", "refused.denied"});
         // The good file reaches the receiver only if it comes before the refused one in the local
         // list.
         const bool goodFirst = InFolderOrder(local.path(), {"a good.ts", "refused.denied"}).first() == "a good.ts";
         Upload();
         EXPECT_EQ(QFileInfo::exists(Remote("/media/hdd/movie/a good.ts")), goodFirst);
       },
       "error: Upload of /media/hdd/movie/refused.denied failed: 550 "},
      {"refused RETR",
       [&] {
         receiver.AddFile("/media/hdd/movie/locked.denied", "x");
         ChooseDisk(1);
         SelectItems(Panel().ListBox5, {"locked.denied"});
         Download();
         EXPECT_FALSE(QFileInfo::exists(Local("locked.denied")));
       },
       "error: Download of /media/hdd/movie/locked.denied failed: 550 "},
      {"refused DELE",
       [&] {
         receiver.AddFile("/media/hdd/movie/kept.denied", "x");
         ChooseDisk(1);
         SelectItems(Panel().ListBox5, {"kept.denied"});
         DeleteRemote();
       },
       "error: Delete of /media/hdd/movie/kept.denied failed: 550 "},
      {"refused MKD",
       [&] {
         QDir(Remote("/media/usb/movie")).removeRecursively();
         // A plain file now stands at the folder's path, so the MKD sent when disk 2 is chosen
         // fails.
         receiver.AddFile("/media/usb/movie", "a file where the folder should be");
         ChooseDisk(2);
       }},
      {"local file gone before its upload",
       [&] {
         WriteFile(Local("vanishing.ts"), "x");
         SelectLocal({"vanishing.ts"});
         // The file is removed after it was selected, so it is listed but cannot be opened.
         QFile::remove(Local("vanishing.ts"));
         Upload();
       }},
      {"local folder gone before a download",
       [&] {
         QDir().mkpath(Local("sub"));
         // The download target becomes sub and is then removed. The case restores the first folder
         // at the end so the later cases write there.
         Panel().DirectoryListBox1->SetDirectory(Local("sub"));
         SelectItems(Panel().ListBox5, {kSampleRecording});
         QDir(Local("sub")).removeRecursively();
         Download();
         Panel().DirectoryListBox1->SetDirectory(local.path());
       }},
  };
  for (const Case& c : cases) {
    ChooseDisk(1);
    dialogs.Shown.clear();
    // One yes answer is ready for any confirmation a case asks for.
    dialogs.Answers = {true};
    c.act();
    // Exactly one error box per case; the joined boxes are printed when this fails.
    ASSERT_EQ(dialogs.Shown.filter(QRegularExpression("^error: .+")).size(), 1)
        << c.what << ": " << dialogs.Shown.join("|").toStdString();
    EXPECT_TRUE(dialogs.Shown.last().startsWith(c.named.isEmpty() ? QString("error: ") : c.named)) << c.what << ": " << dialogs.Shown.last().toStdString();
    ExpectIdle();
  }
}

// A receiver that dropped the session: the error is shown, the panel is
// freed, and the window goes back to its not-connected state.
TEST_F(MediaPanelTest, LostConnectionFreesThePanelAndLeavesTheWindowNotConnected) {
  ChooseDisk(1);
  // FTP2 is dropped after the listing, so the remote delete fails on a session that is gone.
  form->State.FTP2.Disconnect();
  SelectItems(Panel().ListBox5, {kSampleRecording});
  DeleteRemote();
  ASSERT_EQ(dialogs.Shown.size(), 2) << dialogs.Shown.join("|").toStdString();
  EXPECT_TRUE(dialogs.Shown[1].startsWith("error: "));
  // The busy label is emptied and the panel's controls are enabled again.
  EXPECT_EQ(Panel().Label8->text(), "");
  EXPECT_TRUE(Panel().Button14->isEnabledTo(&Panel()));
  EXPECT_TRUE(Panel().ListBox5->isEnabledTo(&Panel()));
  // A disabled Button4 and a visible NetworkPanel make up the window's not-connected state.
  EXPECT_FALSE(form->Button4->isEnabled());
  EXPECT_TRUE(form->NetworkPanel->isVisibleTo(form.get()));
  EXPECT_EQ(Information().last(), "Connection to the receiver was lost");
  EXPECT_TRUE(QFileInfo::exists(Remote("/media/hdd/movie/" + kSampleRecording)));
}

// The first answer is no, which leaves all three files in place and shows only the confirmation.
TEST_F(MediaPanelTest, LocalDeleteReportsWhatReallyHappened) {
  WriteFile(Local("a.ts"), "x");
  WriteFile(Local("b.ts"), "x");
  WriteFile(Local("c.ts"), "x");
  SelectLocal({"a.ts", "b.ts"});
  dialogs.Answers = {false};
  DeleteLocal();
  EXPECT_EQ(LocalFiles(), (QStringList{"a.ts", "b.ts", "c.ts"}));
  EXPECT_EQ(dialogs.Shown, QStringList{"confirm: Are you sure you want to delete all the selected files?"});

  dialogs.Shown.clear();
  SelectLocal({"a.ts", "b.ts"});
  // The delete lines follow the order of the local list.
  const QStringList order = InFolderOrder(local.path(), {"a.ts", "b.ts"});
  DeleteLocal();
  EXPECT_EQ(LocalFiles(), QStringList{"c.ts"});
  EXPECT_EQ(dialogs.Shown.last(), "message: All selected files have been deleted");
  EXPECT_EQ(Items(Panel().FileListBox1), QStringList{"c.ts"});
  EXPECT_EQ(Information().mid(1), (QStringList{order[0] + " deleted", order[1] + " deleted"}));

  // A folder now stands where the listed file was: it cannot be removed
  // as a file and must not be reported as deleted.
  WriteFile(Local("d.ts"), "x");
  SelectLocal({"c.ts", "d.ts"});
  // c.ts is replaced by a folder that has content, so removing it as a file fails.
  QFile::remove(Local("c.ts"));
  QDir().mkpath(Local("c.ts/inside"));
  dialogs.Shown.clear();
  DeleteLocal();
  EXPECT_EQ(dialogs.Shown.last(), "message: Not all selected files have been deleted");
  // Skips the first line and the two lines of the earlier delete.
  const QStringList lines = Information().mid(3);
  ASSERT_EQ(lines.size(), 2) << lines.join("|").toStdString();
  EXPECT_TRUE(lines.contains("d.ts deleted"));
  EXPECT_TRUE(lines.filter(QRegularExpression("^c\\.ts not deleted: .+")).size() == 1) << lines.join("|").toStdString();
  EXPECT_TRUE(QFileInfo(Local("c.ts")).isDir());
  EXPECT_EQ(Panel().Label8->text(), "");
}

TEST_F(MediaPanelTest, RemoteDeleteAsksThenDeletesAndRefillsTheList) {
  receiver.AddFile("/media/usb/movie/a.ts", "x");
  receiver.AddFile("/media/usb/movie/b.ts", "x");
  receiver.AddFile("/media/usb/movie/c.ts", "x");
  ChooseDisk(2);
  SelectItems(Panel().ListBox5, {"a.ts", "c.ts"});
  // The first delete is declined and removes nothing; the second is confirmed.
  dialogs.Answers = {false, true};
  DeleteRemote();
  EXPECT_EQ(QDir(Remote("/media/usb/movie")).entryList(QDir::Files, QDir::Name), (QStringList{"a.ts", "b.ts", "c.ts"}));
  std::set<TKeepAliveMode> modesSeen;
  // With interval 0 the timer fires whenever the event loop runs, and each tick records the
  // keep-alive mode.
  QObject::connect(&form->Timer, &QTimer::timeout, [&] { modesSeen.insert(form->State.KeepAliveMode); });
  form->Timer.setInterval(0);
  DeleteRemote();
  EXPECT_EQ(QDir(Remote("/media/usb/movie")).entryList(QDir::Files), QStringList{"b.ts"});
  EXPECT_EQ(Items(Panel().ListBox5), QStringList{"b.ts"});
  EXPECT_EQ(Information().mid(1).filter(" deleted").size(), 2);
  EXPECT_TRUE(Information().contains("/media/usb/movie/a.ts deleted"));
  // Either no tick fell inside the delete, or each one that did left out FTP2.
  EXPECT_TRUE(modesSeen.empty() || modesSeen == std::set<TKeepAliveMode>{TKeepAliveMode::SkipFTP2});
  // Two confirmations only; unlike the local delete, no closing message is shown.
  EXPECT_EQ(dialogs.Shown.size(), 2) << "no closing box";
  ExpectIdle();
}

// The keep-alive timer fires whenever the tasks let the window work; each
// tick must leave out the session that is busy, or its NOOP would break
// into the transfer.
TEST_F(MediaPanelTest, KeepAliveTicksDuringTasksLeaveTheBusySessionAlone) {
  receiver.AddFile("/media/hdd/movie/big.ts", Pattern(300000, 'g'));
  WriteFile(Local("up.ts"), Pattern(300000, 'u'));
  // Transfers tick while their lock set is on; they give the window back
  // once more after freeing it, which may tick with every session.
  std::set<TKeepAliveMode> modesSeen;
  QObject::connect(&form->Timer, &QTimer::timeout, [&] {
    // A mode is recorded only while the panel is busy (Button10 disabled) or while the mode
    // differs from AllSessions.
    if (!Panel().Button10->isEnabled() || form->State.KeepAliveMode != TKeepAliveMode::AllSessions)
      modesSeen.insert(form->State.KeepAliveMode);
  });
  form->Timer.setInterval(0);

  // Filling the list gives the window no turn of its own; a tick that comes
  // while the listing is fetched must leave FTP2 alone.
  ChooseDisk(1);
  EXPECT_TRUE(modesSeen.empty() || modesSeen == std::set<TKeepAliveMode>{TKeepAliveMode::SkipFTP2});
  modesSeen.clear();
  // Transfers leave out FTP3, and FTP2 while they list on it; whether a
  // tick falls into a listing depends on the machine's load.
  const std::set<TKeepAliveMode> transferModes{TKeepAliveMode::SkipFTP2, TKeepAliveMode::SkipFTP3};
  SelectItems(Panel().ListBox5, {"big.ts"});
  Download();
  EXPECT_TRUE(modesSeen.contains(TKeepAliveMode::SkipFTP3));
  // std::includes on two std::set ranges, both ordered the same way, checks that every mode seen
  // is one of the two transfer modes.
  EXPECT_TRUE(std::includes(transferModes.begin(), transferModes.end(), modesSeen.begin(), modesSeen.end()));
  modesSeen.clear();
  SelectLocal({"up.ts"});
  Upload();
  EXPECT_TRUE(modesSeen.contains(TKeepAliveMode::SkipFTP3));
  EXPECT_TRUE(std::includes(transferModes.begin(), transferModes.end(), modesSeen.begin(), modesSeen.end()));
  EXPECT_EQ(ReadFile(Local("big.ts")), Pattern(300000, 'g'));
  EXPECT_EQ(receiver.ReadFile("/media/hdd/movie/up.ts"), Pattern(300000, 'u'));
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  // At least one keep-alive NOOP reached session 1, so the ticks did run.
  EXPECT_GT(SessionLines(1).count("NOOP"), 0);
}

}  // namespace

namespace {

// A receiver whose listing names point outside the folder: they are not
// offered for download, and each is named in the Information list.
TEST(MediaPanelNames, NamesThatAreNotPlainFileNamesAreNotOffered) {
  // Lines in ls -l form. The directory line is dropped without any Information line, while each of
  // the three unsafe names gets one.
  const QByteArray listing =
      "-rw-r--r--    1 root     root            7 Jan  1  2026 good.ts\r\n"
      "-rw-r--r--    1 root     root            7 Jan  1  2026 ../../escape.ts\r\n"
      "-rw-r--r--    1 root     root            7 Jan  1  2026 ..\r\n"
      "-rw-r--r--    1 root     root            7 Jan  1  2026 back\\slash.ts\r\n"
      "drwxr-xr-x    2 root     root         4096 Jan  1  2026 folder\r\n";
  // The scripted server logs in, opens passive mode and answers LIST with the listing above.
  FakeFtpServer server(Dialog("220 fake\r\n", WithLogin({ServePassive(), ServeData("LIST", listing)})));
  TScriptedDialogs dialogs;
  QListWidget information;
  QWidget window;
  TReceiverState state;
  // No window class is built here: the state carries only the dialogs, the Information list and an
  // FTP2 session to the fake server.
  state.Dialogs = &dialogs;
  state.ListBox1 = &information;
  state.FTP2.Host = "127.0.0.1";
  state.FTP2.Port = server.Port();
  state.FTP2.Username = "root";
  state.FTP2.Password = "secret";
  state.FTP2.ReadTimeout = 5000;
  state.FTP2.Passive = true;
  state.FTP2.Connect();
  TMediaPanel panel(&window, state);
  panel.ComboBox1->setCurrentIndex(1);
  // The change handler is called directly, so the listing runs whether or not setting the index
  // alone triggers it.
  panel.ComboBox1Change();

  // The server's commands are printed when the check fails.
  EXPECT_EQ(Items(panel.ListBox5), QStringList{"good.ts"}) << server.Commands().join("|").toStdString();
  EXPECT_EQ(Items(&information), (QStringList{"/media/hdd/movie/../../escape.ts skipped: not a plain file name",
                                              "/media/hdd/movie/.. skipped: not a plain file name",
                                              "/media/hdd/movie/back\\slash.ts skipped: not a plain file name"}));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

}  // namespace
