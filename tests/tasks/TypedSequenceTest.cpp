/*
 * Drives a TTypedSequence on a manual clock and checks the step timing, what restart, cancel and
 * failure drop, and that a destroyed sequence sends nothing. It then checks the helpers behind the
 * opkg commands: ShellWord quoting, TypableName refusals, and TExitStatusWatch finding the status
 * line however the output is split. The fixture sets up the clock, the sequence and the record of
 * sent texts. Its RunAll steps the clock until nothing is scheduled.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <cstring>
#include <stdexcept>

#include "tasks/OpkgCommand.h"
#include "tasks/TypedSequence.h"
#include "tests/support/ManualClock.h"

namespace {

// Records each text with the clock's time when it was sent.
class TypedSequenceTest : public testing::Test {
 protected:
  TManualClock clock;
  TTypedSequence sequence;
  QStringList sent;
  int done = 0;

  // Counts completions, so tests can check that OnDone fires once for a finished sequence and
  // never for a cancelled or failed one.
  void SetUp() override { sequence.OnDone = [this] { ++done; }; }
  TTypedSequence::TSend Recorder() {
    // Each entry is "time text", so one list comparison checks both the order and the moment of
    // every send.
    return [this](const QString& text) { sent << QStringLiteral("%1 %2").arg(clock.Now()).arg(text); };
  }
  void RunAll() {
    // A negative result from RunNext ends the loop because nothing is left to run. A later test
    // uses a non-negative result as the time of the step it ran.
    while (clock.RunNext() >= 0) {
    }
  }
};

TEST_F(TypedSequenceTest, PausesAddUpAndStepsWithoutPauseFollowAtOnce) {
  sequence.Start(clock, Recorder(), {{3000, "user"}, {0, "password"}, {0, "cd /"}, {5000, "mkfs"}, {5000, "mount"}});
  EXPECT_TRUE(sent.isEmpty()) << "the first text waits for its pause";
  EXPECT_TRUE(sequence.Running());
  RunAll();
  // Each pause counts from the previous send: user at 3000, password and cd / at once after it,
  // mkfs at 3000+5000=8000, mount at 8000+5000=13000.
  EXPECT_EQ(sent, (QStringList{"3000 user", "3000 password", "3000 cd /", "8000 mkfs", "13000 mount"}));
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(sequence.Running());
}

TEST_F(TypedSequenceTest, CancelAndRestartDropWhatTheOldSequenceHadLeft) {
  sequence.Start(clock, Recorder(), {{3000, "old user"}, {3000, "old password"}});
  ASSERT_EQ(clock.RunNext(), 3000);
  // The restart comes at 3000, so new user is due at 6000 and new password at 9000. Old password,
  // due at 6000, is dropped and never sent.
  sequence.Start(clock, Recorder(), {{3000, "new user"}, {3000, "new password"}});
  RunAll();
  EXPECT_EQ(sent, (QStringList{"3000 old user", "6000 new user", "9000 new password"}));
  EXPECT_EQ(done, 1);

  sent.clear();
  sequence.Start(clock, Recorder(), {{3000, "never"}});
  // Cancel neither sends nor completes: done stays at 1 from the earlier run.
  sequence.Cancel();
  RunAll();
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_FALSE(sequence.Running());
  EXPECT_EQ(done, 1);
}

TEST_F(TypedSequenceTest, AFailedSendEndsTheSequenceAndReportsTheError) {
  QString failure;
  sequence.OnFailed = [&](const std::exception& error) { failure = error.what(); };
  int sends = 0;
  sequence.Start(clock, [&](const QString&) {
      // The second send throws. The third step, due 3000 later, must never run, and OnDone is not
      // called.
      if (++sends == 2) throw std::runtime_error("Socket is not connected");
    }, {{0, "user"}, {3000, "password"}, {3000, "cd /"}});
  RunAll();
  EXPECT_EQ(sends, 2) << "nothing is typed after the failed send";
  EXPECT_EQ(failure, "Socket is not connected");
  EXPECT_FALSE(sequence.Running());
  EXPECT_EQ(done, 0);
}

TEST_F(TypedSequenceTest, ASequenceThatIsGoneTypesNothing) {
  auto owned = std::make_unique<TTypedSequence>();
  owned->Start(clock, Recorder(), {{3000, "user"}});
  // The sequence is destroyed while its first step is still scheduled on the clock. The pending
  // step must then type nothing when the clock runs it.
  owned.reset();
  RunAll();
  EXPECT_TRUE(sent.isEmpty());
}

TEST(ShellWord, PlainNamesStandAsTheyAreOthersAreQuotedAsOneWord) {
  // Names made only of plain characters stand as they are. Any other name is wrapped in single
  // quotes, and an embedded quote becomes '\'' so the shell still reads one word.
  const std::pair<const char*, const char*> cases[] = {
      {"plugin.ipk", "plugin.ipk"},
      {"enigma2-plugin-extensions_1.0+r2_all.ipk", "enigma2-plugin-extensions_1.0+r2_all.ipk"},
      {"my plugin.ipk", "'my plugin.ipk'"},
      {"a;reboot.ipk", "'a;reboot.ipk'"},
      {"$(reboot).ipk", "'$(reboot).ipk'"},
      {"it's.ipk", "'it'\\''s.ipk'"},
      {"`id`\"x\".ipk", "'`id`\"x\".ipk'"},
  };
  for (const auto& [name, word] : cases) EXPECT_EQ(ShellWord(QString::fromUtf8(name)), word) << name;
}

TEST(TypableName, RefusesWhatWouldReachTheShellAsAnotherCharacter) {
  EXPECT_TRUE(TypableName("plugin.ipk"));
  // Characters beyond ASCII are accepted when they cannot become a control byte.
  EXPECT_TRUE(TypableName(QString::fromUtf8("caf\u00e9 plugin.ipk")));
  EXPECT_FALSE(TypableName("a\rreboot.ipk"));
  EXPECT_FALSE(TypableName("a\nreboot.ipk"));
  EXPECT_FALSE(TypableName(QString::fromUtf8("\u010d.ipk"))) << "its low byte is a carriage return";
  EXPECT_FALSE(TypableName(QString(QChar(0x9B)) + "2J.ipk"));
  // An empty name is refused as well.
  EXPECT_FALSE(TypableName(""));
}

TEST(ExitStatusWatch, FindsTheStatusLineInAnyPiecesButNotTheEchoedCommand) {
  struct Case {
    const char* name;
    std::vector<const char*> pieces;
    std::optional<int> status;
  };
  // Five thousand bytes of output come before the status line. The watch must still find the line
  // after that much output, even when it arrives in two pieces.
  const std::string longOutput(5000, 'x');
  const Case cases[] = {
      {"whole", {"echo \"opkg finished with status $?\"\r\nopkg finished with status 0\r\nroot@receiver:/tmp# "}, 0},
      {"split in the number", {"Configuring x.\r\nopkg finished with status 2", "55\r\n"}, 255},
      {"split in the words", {"opkg finished wi", "th status 1\n"}, 1},
      {"echo only", {"root@receiver:/tmp# echo \"opkg finished with status $?\"\r\n"}, std::nullopt},
      {"line not ended yet", {"opkg finished with status 1"}, std::nullopt},
      {"after much output", {longOutput.c_str(), "\r\nopkg finished with status ", "7\r\n"}, 7},
  };
  for (const Case& c : cases) {
    TExitStatusWatch watch;
    std::optional<int> status;
    // Only the result of the last piece is kept. A status counts only once its line has ended and
    // it is not the echoed command.
    for (const char* piece : c.pieces) status = watch.Feed(piece, int(strlen(piece)));
    EXPECT_EQ(status, c.status) << c.name;
  }
}

}  // namespace
