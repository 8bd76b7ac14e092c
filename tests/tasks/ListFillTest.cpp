// Lists filled from a receiver's listing: in one step, whatever the folder
// holds, and without stopping at a line that gives no entry.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>

#include "tasks/MediaPanel.h"
#include "tasks/SettingsPanel.h"
#include "tests/support/Files.h"
#include "tests/tasks/PanelTestSupport.h"

namespace {

// Counts the paints a list's items receive while the list holds items.
class PaintsWhileFilled : public QObject {
 public:
  explicit PaintsWhileFilled(QListWidget* list) : list_(list) { list->viewport()->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && list_->count() > 0) ++Count;
    return false;
  }

 private:
  QListWidget* list_;
};

class ListFillTest : public ConnectedWindowTest {
 protected:
  void OpenMediaPanel() {
    Connect();
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    ASSERT_TRUE(form->MediaPanel->isVisibleTo(form.get()));
  }
  void ChooseSataDisk() {
    form->Media->ComboBox1->setCurrentIndex(1);
    form->Media->ComboBox1Change();
  }
  QStringList MovieFiles() {
    return QDir(Remote("/media/hdd/movie")).entryList(QDir::Files, QDir::Name);
  }
};

TEST_F(ListFillTest, ReceiverListIsFilledInOneInsertionAndPaintedOnce) {
  for (int i = 0; i < 300; ++i) receiver.AddFile(QStringLiteral("/media/hdd/movie/rec%1.ts").arg(i, 3, 10, QChar(u'0')), "");
  OpenMediaPanel();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QListWidget* list = form->Media->ListBox5;
  int insertions = 0;
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
  PaintsWhileFilled paints(list);

  ChooseSataDisk();

  EXPECT_EQ(Items(list), MovieFiles());
  EXPECT_EQ(insertions, 1);
  // Painted once during the task; the window paints again when it next runs.
  EXPECT_EQ(paints.Count, 1);
}

// vsftpd lists a name holding a line break as it is, cut in two lines.
TEST_F(ListFillTest, ReceiverListSkipsANameCutByALineBreakAndSaysSo) {
  receiver.AddFile("/media/hdd/movie/cut\nin two.ts", "x");
  receiver.AddFile("/media/hdd/movie/whole.ts", "x");
  OpenMediaPanel();

  ChooseSataDisk();

  QStringList whole = MovieFiles().filter(QRegularExpression("^[^\n]*$"));
  EXPECT_EQ(Items(form->Media->ListBox5), whole);
  EXPECT_TRUE(whole.contains("whole.ts"));
  EXPECT_EQ(Information().filter("skipped"),
            QStringList{"2 listing lines of /media/hdd/movie/ skipped: not understood"});
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
}

TEST_F(ListFillTest, SettingsBackupSkipsANameCutByALineBreakAndGoesOn) {
  receiver.AddFile("/etc/enigma2/cut\nin two.tv", "x");
  receiver.AddFile("/etc/enigma2/lamedb", "eDVB services /4/\n");
  Connect();
  QTest::mouseClick(form->Button3, Qt::LeftButton);

  QTest::mouseClick(form->Settings->Button8, Qt::LeftButton);

  EXPECT_EQ(ReadFile(program.path() + "/enigma2/lamedb"), "eDVB services /4/\n");
  EXPECT_EQ(Information().filter("skipped"),
            QStringList{"2 listing lines of /etc/enigma2/ skipped: not understood"});
  ASSERT_FALSE(dialogs.Shown.isEmpty());
  EXPECT_TRUE(dialogs.Shown.last().startsWith("information: Settings Saved")) << dialogs.Shown.join("|").toStdString();
}

}  // namespace
