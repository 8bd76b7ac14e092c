#pragma once
// The media panel's tests share one window connected to the receiver double.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/MediaPanel.h"
#include "tests/support/Files.h"
#include "tests/tasks/PanelTestSupport.h"

namespace {

const QString kSampleRecording = "20260101 2000 - Das Erste - News.ts";

QByteArray Pattern(int size, char seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char(seed + i % 251);
  return bytes;
}

// A window connected to the receiver double with the media panel open on
// an empty local folder.
class MediaPanelTest : public ConnectedWindowTest {
 protected:
  TMediaPanel& Panel() { return *form->Media; }

  void SetUp() override {
    Connect();
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    ASSERT_TRUE(form->MediaPanel->isVisibleTo(form.get()));
    Panel().DirectoryListBox1->SetDirectory(local.path());
  }

  void ChooseDisk(int index) {
    Panel().ComboBox1->setCurrentIndex(index);
    Panel().ComboBox1Change();
  }
  void RereadLocal() { Panel().FileListBox1->Update(); }
  // Selects local files; the first of them becomes the current item.
  void SelectLocal(const QStringList& names) {
    RereadLocal();
    TFileListBox* list = Panel().FileListBox1;
    const QList<QListWidgetItem*> found = list->findItems(names.value(0), Qt::MatchExactly);
    if (!found.isEmpty()) list->setCurrentItem(found.first());
    SelectItems(list, names);
  }
  void Upload() { QTest::mouseClick(Panel().Button10, Qt::LeftButton); }
  void Download() { QTest::mouseClick(Panel().Button11, Qt::LeftButton); }
  void DeleteLocal() { QTest::mouseClick(Panel().Button13, Qt::LeftButton); }
  void DeleteRemote() { QTest::mouseClick(Panel().Button14, Qt::LeftButton); }

  // The panel after a task, whether it ended well or not.
  void ExpectIdle() {
    for (QPushButton* button : form->State.TaskButtons) EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    for (QWidget* control : std::initializer_list<QWidget*>{
             Panel().Button10, Panel().Button11, Panel().Button13, Panel().Button14, Panel().ComboBox1,
             Panel().DriveComboBox1, Panel().DirectoryListBox1, Panel().FileListBox1, Panel().ListBox5})
      EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(Panel().Label8->text(), "");
    EXPECT_EQ(Panel().ProgressBar2->value(), 0);
    EXPECT_EQ(form->State.KeepAliveMode, TKeepAliveMode::AllSessions);
  }
  void ExpectOneError() {
    ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Shown.join("|").toStdString();
    EXPECT_TRUE(dialogs.Shown[0].startsWith("error: ")) << dialogs.Shown[0].toStdString();
    EXPECT_GT(dialogs.Shown[0].size(), QString("error: ").size());
  }
  QStringList LocalFiles() { return QDir(local.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

}  // namespace
