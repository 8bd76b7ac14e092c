// The main window on a real X server (the xcb platform), closed and painted
// as a user meets it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <xcb/xcb.h>

#include "app/About.h"
#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "app/Program.h"
#include "music/Music.h"
#include "platform/FitText.h"
#include "platform/FolderLists.h"
#include "tasks/MediaPanel.h"
#include "tests/receiver/ftp/ReceiverFtp.h"
#include "tests/support/Files.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

template <typename T>
QList<T*> TopLevels() {
  QList<T*> found;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* each = dynamic_cast<T*>(widget)) found << each;
  return found;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// Asks a window to close the way a window manager does when the user clicks
// the title bar's close button: a WM_DELETE_WINDOW message from another client.
void CloseAsWindowManager(QWidget* window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(connection), 0);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = Atom(connection, "WM_PROTOCOLS");
  message.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  // A round trip, so the server has delivered the message before this
  // client goes away.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

class WindowOnX11 : public testing::Test {
 protected:
  QTemporaryDir dir;
  TScriptedDialogs dialogs;
  TRecordingShell shell;

  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ApplyProgramLook();
  }
  void TearDown() override { StopModule(); }
  QString Folder() const { return dir.path() + "/"; }
  // Runs the program as main() does; whatever the test scheduled in it, the
  // run must end once the main window is closed, and never outlive a minute.
  void RunUntilClosed() {
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      stuck = true;
      QApplication::closeAllWindows();
      QApplication::quit();
    });
    watchdog.start(60000);
    EXPECT_EQ(RunProgram(Folder(), &dialogs, &shell), 0);
    watchdog.stop();
    EXPECT_FALSE(stuck) << "the run went on after the main window was closed";
  }
};

// The whole run after a real Connect, with the About window open and its
// music playing: the window manager's close ends the run, every session says
// QUIT, the music stops and Norvik.ini is written.
TEST_F(WindowOnX11, WindowManagerCloseEndsTheRunWithAboutOpenAfterConnect) {
  ReceiverFtp receiver;
  WriteFile(Folder() + "Norvik.ini", "10.0.0.9\nroot\nold\n21\n23\n80\nkept\n");
  bool aboutWasPlaying = false;
  QTimer::singleShot(0, [&] {
    TForm1* form = TopLevels<TForm1>().value(0);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    TNetworkPanel& net = *form->Network;
    net.Edit1->setText("127.0.0.1");
    net.Edit3->setText(receiver.Password());
    net.Edit5->setMaxLength(5);  // test servers listen on five-digit ports
    net.Edit5->setText(QString::number(receiver.Port()));
    QTest::mouseClick(net.Button12, Qt::LeftButton);
    ASSERT_TRUE(form->Button3->isEnabled()) << dialogs.Shown.join("|").toStdString();
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    aboutWasPlaying = ModulePlaying();
    const QList<TForm2*> abouts = TopLevels<TForm2>();
    ASSERT_EQ(abouts.size(), 2);  // the hidden one and the open one
    for (TForm2* about : abouts)
      if (about->isVisible()) ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    CloseAsWindowManager(form);
  });
  RunUntilClosed();
  EXPECT_TRUE(aboutWasPlaying);
  EXPECT_FALSE(ModulePlaying());
  EXPECT_TRUE(TopLevels<TForm2>().isEmpty()) << "the About window is left on screen";
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Shown.join("|").toStdString();
  EXPECT_EQ(ReadFile(Folder() + "Norvik.ini"),
            "127.0.0.1\r\nroot\r\n" + receiver.Password().toUtf8() + "\r\n" + QByteArray::number(receiver.Port()) + "\r\n23\r\n80\r\nkept\r\n");
  ASSERT_TRUE(WaitFor([&] {
    const QList<QStringList> sessions = receiver.SessionCommands();
    return sessions.size() == 4 &&
           std::all_of(sessions.begin(), sessions.end(), [](const QStringList& s) { return s.value(s.size() - 1) == "QUIT"; });
  })) << receiver.Commands().join("|").toStdString();
}

// The window manager's close during a download: the transfer is cancelled,
// the earlier local copy stays, and the run ends instead of downloading on
// with no window.
TEST_F(WindowOnX11, WindowManagerCloseDuringADownloadCancelsItAndEndsTheRun) {
  ReceiverFtp receiver;
  receiver.AddFile("/media/hdd/movie/long.ts", QByteArray(8 << 20, 'l'));
  QTemporaryDir local;
  WriteFile(local.filePath("long.ts"), "the earlier copy");
  WriteFile(Folder() + "Norvik.ini", "127.0.0.1\nroot\nsecret\n" + QByteArray::number(receiver.Port()) + "\n23\n80\n");
  QStringList information;
  QTimer::singleShot(0, [&] {
    TForm1* form = TopLevels<TForm1>().value(0);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->Network->Edit5->setMaxLength(5);
    form->Network->Edit5->setText(QString::number(receiver.Port()));
    QTest::mouseClick(form->Network->Button12, Qt::LeftButton);
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    TMediaPanel& media = *form->Media;
    media.DirectoryListBox1->SetDirectory(local.path());
    media.ComboBox1->setCurrentIndex(1);
    media.ComboBox1Change();
    media.ListBox5->findItems("long.ts", Qt::MatchExactly).value(0)->setSelected(true);
    auto onWork = form->State.FTP3.OnWork;
    form->State.FTP3.OnWork = [=, closed = false](TFtpSession* sender, TWorkMode mode, qint64 count) mutable {
      onWork(sender, mode, count);
      if (closed || count < 65536) return;
      closed = true;
      CloseAsWindowManager(form);
    };
    QTest::mouseClick(media.Button11, Qt::LeftButton);
    for (int i = 0; i < form->Network->ListBox1->count(); ++i) information << form->Network->ListBox1->item(i)->text();
  });
  RunUntilClosed();
  EXPECT_TRUE(information.contains("Cancelled: /media/hdd/movie/long.ts")) << information.join("|").toStdString();
  EXPECT_EQ(ReadFile(local.filePath("long.ts")), "the earlier copy");
  EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"long.ts"});
}

// The first row, from the top, where the box's right part is drawn in
// another colour than the box's top-right corner: its frame line.
int FrameLineRow(const QImage& image) {
  const int x = image.width() - 20;
  for (int y = 1; y < image.height(); ++y)
    if (image.pixel(x, y) != image.pixel(x, 0)) return y;
  return -1;
}

// Checks one shown group box as painted: the frame's top line runs through
// the middle of the title's text line and every control lies below it.
void ExpectFramedAsDesigned(QGroupBox* box) {
  SCOPED_TRACE(box->title().toStdString());
  const int frameTop = FrameLineRow(box->grab().toImage());
  const int titleMiddle = box->fontMetrics().height() / 2;
  EXPECT_LE(std::abs(frameTop - titleMiddle), 1) << "frame line at " << frameTop << ", title middle at "
                                                 << titleMiddle;
  for (const QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isVisibleTo(box)) continue;
    EXPECT_GT(child->geometry().top(), frameTop + 1)
        << child->metaObject()->className() << " at " << child->geometry().top() << " covers the frame line";
  }
}

// The pixels where a widget's text is drawn, in its parent's coordinates: the
// widget painted with its text against the same widget painted without.
QRect DrawnTextRect(QWidget* widget, const std::function<QString()>& text,
                    const std::function<void(const QString&)>& setText) {
  const QString kept = text();
  const QImage with = widget->grab().toImage();
  setText(QString());
  const QImage without = widget->grab().toImage();
  setText(kept);
  QRect drawn;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) drawn |= QRect(x, y, 1, 1);
  return drawn.translated(widget->pos());
}

// Every button caption stays clear of its button's edges, and every label's
// text clear of the controls beside it, as painted with the program's fonts.
TEST_F(WindowOnX11, CaptionsAndLabelsFitTheirPlaces) {
  TForm1 form(Folder(), &dialogs, &shell);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (QWidget* panel : {form.NetworkPanel, form.TelnetPanel, form.SettingsPanel, form.MediaPanel,
                         form.HDD_Manager_Panel, form.ChannelPanel, static_cast<QWidget*>(form.IPK_Panel)}) {
    form.ShowPanel(panel);
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
      if (!button->isVisible() || button->text().isEmpty()) continue;
      SCOPED_TRACE(button->text().toStdString());
      const QRect text = DrawnTextRect(
          button, [button] { return button->text(); }, [button](const QString& t) { button->setText(t); });
      const QRect inside = button->geometry().adjusted(kButtonCaptionInset, 0, -kButtonCaptionInset, 0);
      EXPECT_GE(text.left(), inside.left()) << "caption from " << text.left() << " to " << text.right();
      EXPECT_LE(text.right(), inside.right()) << "caption from " << text.left() << " to " << text.right();
    }
    for (QLabel* label : panel->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      SCOPED_TRACE(label->text().toStdString());
      const QRect text = DrawnTextRect(
          label, [label] { return label->text(); }, [label](const QString& t) { label->setText(t); });
      for (QWidget* sibling : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (sibling == label || !sibling->isVisible() || qobject_cast<QLabel*>(sibling)) continue;
        EXPECT_FALSE(sibling->geometry().intersects(text))
            << "text at " << text.left() << ".." << text.right() << " under " << sibling->metaObject()->className()
            << " at " << sibling->geometry().left() << ".." << sibling->geometry().right();
      }
    }
  }
}

// Every panel and the About window, saved as pictures for people to look at.
TEST_F(WindowOnX11, GroupBoxFramesRunThroughTheirTitlesAboveTheControls) {
  TForm1 form(Folder(), &dialogs, &shell);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QString folder = QStringLiteral(NORVIK_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  const std::pair<QWidget*, const char*> panels[] = {
      {form.NetworkPanel, "network"}, {form.TelnetPanel, "telnet"},       {form.SettingsPanel, "settings"},
      {form.MediaPanel, "media"},     {form.HDD_Manager_Panel, "hdd"},    {form.ChannelPanel, "channel"},
      {form.IPK_Panel, "ipk"}};
  for (const auto& [panel, name] : panels) {
    form.ShowPanel(panel);
    ASSERT_TRUE(form.grab().save(folder + "/frames-" + name + ".png"));
    ExpectFramedAsDesigned(form.GroupBox1);
    if (auto* box = qobject_cast<QGroupBox*>(panel)) ExpectFramedAsDesigned(box);
    for (QGroupBox* box : panel->findChildren<QGroupBox*>()) ExpectFramedAsDesigned(box);
  }
  TForm2* about = OpenAboutWindow(form.Button6);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  ASSERT_TRUE(about->grab().save(folder + "/frames-about.png"));
  ExpectFramedAsDesigned(about->GroupBox1);
  delete about;
}

}  // namespace
