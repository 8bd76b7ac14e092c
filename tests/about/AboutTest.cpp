/*
 * Tests the about window as it is opened from a button under a main widget: layout and texts,
 * music start and stop, reopening, minimizing, losing the main widget, a missing sound device, a
 * hidden instance and a saved picture. The fixture holds the window and the button in QPointers,
 * so a window that deletes itself reads back as null. TearDown removes any window still left and
 * stops the music, so each test starts silent.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/About.h"
#include "music/Music.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/QtPrinting.h"

namespace {

class AboutWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // A dummy audio driver lets the music play without a sound card; the final 1 overwrites any
    // value left by an earlier test.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    main_ = std::make_unique<QWidget>();
    button_ = new QPushButton(QStringLiteral("ABOUT"), main_.get());
  }
  void TearDown() override {
    // Deleting through the pointer does nothing when the window is already gone, since data() is
    // then null.
    delete about_.data();
    StopModule();
  }

  // Keeps the result in about_, so TearDown can delete it.
  TForm2* Open() {
    about_ = OpenAboutWindow(button_);
    return about_.data();
  }

  void CloseAndFlush() {
    about_->close();
    // Runs the pending deferred deletions now, so a window that removes itself on close is gone
    // before the checks look at the pointers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<QWidget> main_;
  // Guarded, since the button is a child of main_ and is deleted along with it.
  QPointer<QPushButton> button_;
  QPointer<TForm2> about_;
};

TEST_F(AboutWindowTest, OpensWithItsTextsPictureAndMusicAndDisablesTheButton) {
  TForm2* about = Open();
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(about->size(), QSize(372, 339));
  EXPECT_EQ(about->GroupBox1->geometry(), QRect(16, 16, 337, 305));
  EXPECT_EQ(about->windowTitle(), QStringLiteral("About Norvik Control Panel"));
  EXPECT_EQ(about->Label1->text(), QStringLiteral("Norvik Control Panel 1.0"));
  EXPECT_EQ(about->Label1->pos(), QPoint(90, 223));
  EXPECT_TRUE(about->Label1->font().bold());
  EXPECT_FALSE(about->Label3->font().bold());
  for (QLabel* label : {about->Label2, about->Label3, about->Label4}) EXPECT_FALSE(label->text().isEmpty());
  EXPECT_EQ(about->Image1->pixmap().size(), QSize(218, 207));
  EXPECT_FALSE(button_->isEnabled());
  EXPECT_TRUE(ModulePlaying());
}

TEST_F(AboutWindowTest, CloseStopsTheMusicEnablesTheButtonAndDestroysTheWindow) {
  Open();
  CloseAndFlush();
  EXPECT_TRUE(about_.isNull());
  EXPECT_TRUE(button_->isEnabled());
  EXPECT_FALSE(ModulePlaying());
}

// Rows of the tune last 120 ms: the first opening plays on to row 16, the
// second must be heard from the first rows again.
TEST_F(AboutWindowTest, ReopeningStartsTheMusicFromTheBeginning) {
  Open();
  int order = 0, row = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ModuleSongPosition(order, row);
    // Waits up to 30 s for the tune to pass row 15 of the first order, or to reach a later order.
    return order > 0 || row >= 16;
  }, 30000));
  CloseAndFlush();
  Open();
  EXPECT_TRUE(ModulePlaying());
  ModuleSongPosition(order, row);
  EXPECT_EQ(order, 0);
  // Back at order 0 and before row 16, so the music restarted instead of resuming.
  EXPECT_LT(row, 16);
}

// Minimized, the window is not closed: the tune goes on sounding.
TEST_F(AboutWindowTest, MinimizedWindowKeepsPlaying) {
  TForm2* about = Open();
  about->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return about->isMinimized(); }, 10000));
  const std::int64_t minimizedAt = ModulePlayTime();
  // Play time must advance by more than 300 ms after minimizing, within 20 s.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ModulePlayTime() > minimizedAt + 300; }, 20000))
      << "play time stuck at " << ModulePlayTime() << " ms";
  EXPECT_TRUE(ModulePlaying());
  EXPECT_FALSE(button_->isEnabled());
}

TEST_F(AboutWindowTest, ClosingAfterTheMainWindowIsGoneIsHarmless) {
  Open();
  // Deleting main_ also deletes the button, so the close path runs with its button gone.
  main_.reset();
  CloseAndFlush();
  EXPECT_TRUE(about_.isNull());
  EXPECT_FALSE(ModulePlaying());
}

// No sound card: the window opens without music and without ALSA's
// complaints on stderr; once a device is there, the next opening plays.
TEST_F(AboutWindowTest, WithoutASoundDeviceTheWindowOpensSilently) {
  // Points ALSA at a card that does not exist, so opening the audio device fails.
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("ALSA_CARD", "NoSuchCard", 1);
  TCapturedStderr stderrText;
  TForm2* about = Open();
  const std::string printed = stderrText.Text();
  // Removed before the checks, so a failing expectation cannot leave it set for later tests.
  unsetenv("ALSA_CARD");
  EXPECT_EQ(printed.find("ALSA"), std::string::npos) << printed;
  EXPECT_TRUE(about->isVisible());
  EXPECT_FALSE(button_->isEnabled());
  EXPECT_FALSE(ModulePlaying());
  CloseAndFlush();
  EXPECT_TRUE(button_->isEnabled());

  // With a working driver again, the next opening starts the music.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Open();
  EXPECT_TRUE(ModulePlaying());
}

TEST_F(AboutWindowTest, HiddenWindowMadeAtStartPlaysNothing) {
  // Built directly, without OpenAboutWindow, and never shown.
  TForm2 hidden;
  EXPECT_FALSE(hidden.isVisible());
  EXPECT_EQ(hidden.Label1->text(), QStringLiteral("Norvik Control Panel 1.0"));
  EXPECT_FALSE(ModulePlaying());
}

TEST_F(AboutWindowTest, SavesAPictureOfTheWindow) {
  TForm2* about = Open();
  // Pictures go under the build folder, which is created if it is missing.
  const QString folder = QStringLiteral(NORVIK_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  ASSERT_TRUE(about->grab().save(folder + "/about-window.png"));
  EXPECT_EQ(QImage(folder + "/about-window.png").size(), QSize(372, 339));
}

}  // namespace
