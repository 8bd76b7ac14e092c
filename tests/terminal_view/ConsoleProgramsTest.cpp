// busybox vi and busybox top, each started by the receiver's real busybox
// telnetd in place of the login, shown by a control shaped like the console.
// They lay themselves out for the size the control gives telnetd.
#include "telnet/view/TelnetTerminal.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"
#include "tests/receiver/telnet/ReceiverTelnet.h"
#include "tests/terminal_view/ViewHelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

QString SettingsLine(int Number) { return QStringLiteral("config.av.videomode.entry%1=1080i50Hz").arg(Number, 2, 10, QChar('0')); }

class ConsolePrograms : public testing::Test {
 protected:
  QTemporaryDir Folder;
  TTelnetTerminal Terminal;
  std::unique_ptr<ReceiverTelnet> Receiver;
  std::string Received;

  void SetUp() override {
    ShapeLikeConsole(Terminal);
    Terminal.Screen().AutoWrap = true;
    Terminal.HostName = QStringLiteral("127.0.0.1");
    Terminal.OnDataAvailable = [this](TTelnetTerminal*, const char* Buffer, int& Len) {
      Received.append(Buffer, size_t(Len));
    };
  }

  // telnetd runs Command in the test's folder for the connection.
  void Start(const QString& Command) {
    QFile Script(Folder.filePath(QStringLiteral("program")));
    ASSERT_TRUE(Script.open(QIODevice::WriteOnly));
    Script.write(("#!/bin/sh\ncd '" + Folder.path() + "'\nexec " + Command + "\n").toUtf8());
    Script.close();
    Script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Receiver = std::make_unique<ReceiverTelnet>(QString(), QStringLiteral("root"), QStringLiteral("secret"),
                                                Script.fileName());
    Terminal.Port = QString::number(Receiver->Port());
    Terminal.Connect();
  }

  QString Row(int Index) const { return RowText(Terminal.Screen(), Index); }
};

TEST_F(ConsolePrograms, ViUsesExactlyTheTwentyRows) {
  QFile Settings(Folder.filePath(QStringLiteral("settings")));
  ASSERT_TRUE(Settings.open(QIODevice::WriteOnly));
  for (int Number = 1; Number <= 40; ++Number) Settings.write((SettingsLine(Number) + "\n").toLatin1());
  Settings.close();
  Start(QStringLiteral("busybox vi -R settings"));
  ASSERT_TRUE(WaitUntil([&] { return Row(0) == SettingsLine(1) && Row(19).contains("settings"); }))
      << ScreenText(Terminal.Screen()).toStdString();
  // vi centres the last line in its 19 text rows: 31 to 40, then nine '~'.
  // Laid out for 24 rows it would start at 29.
  Terminal.SendText(QStringLiteral("G"));
  EXPECT_TRUE(WaitUntil([&] {
    return Row(0) == SettingsLine(31) && Row(9) == SettingsLine(40) && Row(10) == "~" && Row(18) == "~" &&
           Row(19).contains("40/40");
  })) << ScreenText(Terminal.Screen()).toStdString();
  SaveScreenshot(Render(Terminal), QStringLiteral("console_vi.png"));
}

TEST_F(ConsolePrograms, TopKeepsItsHeaderOnTheFirstRow) {
  // Alone in a process namespace with thirty sleepers, top has more to list
  // than fits, and shows nothing of the machine.
  Start(QStringLiteral("unshare --pid --fork --mount-proc sh -c "
                       "'for i in $(seq 30); do sleep 60 & done; exec busybox top -d 1'"));
  auto Refreshes = [&] {
    std::size_t Count = 0;
    for (std::size_t At = Received.find("\x1B[H\x1B[J"); At != std::string::npos;
         At = Received.find("\x1B[H\x1B[J", At + 1))
      ++Count;
    return Count;
  };
  // The header scrolls away when top writes more lines than the screen has.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Refreshes() >= 2 && Row(0).startsWith("Mem: ") && Row(3).contains("PID  PPID USER") &&
               Row(19).contains("sleep 60");
      },
      10000))
      << ScreenText(Terminal.Screen()).toStdString();
  SaveScreenshot(Render(Terminal), QStringLiteral("console_top.png"));
}

}  // namespace
