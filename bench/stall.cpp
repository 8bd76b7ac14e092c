// A download through the media panel from a receiver that stops sending for
// 10 s in the middle of the file, with a 10 ms timer running. Prints the
// longest gap between two ticks of the timer (the window's liveness while
// the receiver stalls), then, for a second stalled download cancelled half
// a second into the stall, the time from the Cancel click to a free panel
// and to the end of the task.
//
// The receiver double's vsftpd serves the listing sessions; the transfer
// session is pointed at a scripted server that stalls.
//
// Usage: stall [stall seconds, default 10]
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "bench/MediaWindow.h"
#include "tests/receiver/ftp/FakeFtpServer.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr qint64 kHalf = 4 << 20;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sends half the file, stops for the stall unless the client closes the
// data connection meanwhile (Cancel), then sends the rest.
FakeFtpRule StallingRetr(int stallMs) {
  return {"RETR", [stallMs](FakeFtpConnection& c, const QByteArray&) {
            c.Send("150 Opening BINARY mode data connection.\r\n");
            c.AcceptData();
            c.SendData(QByteArray(kHalf, 's'));
            const auto start = Clock::now();
            while (MsSince(start) < stallMs && !c.DataClosed()) QThread::msleep(5);
            if (c.DataClosed()) {
              c.Send("426 Failure writing network stream.\r\n");
              return;
            }
            c.SendData(QByteArray(kHalf, 's'));
            c.CloseData();
            c.Send("226 Transfer complete.\r\n");
          }};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int stallMs = (argc > 1 ? QByteArray(argv[1]).toInt() : 10) * 1000;

  ReceiverFtp receiver;
  receiver.AddFile("/media/hdd/movie/stall.ts", "listed here, served by the stalling server");
  FakeFtpServer stalling(Dialog("220 stalling\r\n",
                                WithLogin({ServePassive(), Answer("SIZE", "213 " + QByteArray::number(2 * kHalf) + "\r\n"),
                                           ServeData("LIST", ""), StallingRetr(stallMs),
                                           Answer("ABOR", "226 Abort successful.\r\n")})));
  QTemporaryDir program, local;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  TForm1 form(program.path() + "/", &dialogs, &shell);
  TMediaPanel& panel = OpenMediaPanel(form, receiver, local.path());
  TFtpSession& ftp3 = form.State.FTP3;
  ftp3.Disconnect();
  ftp3.Port = stalling.Port();
  ftp3.Connect();
  dialogs.Shown.clear();

  Clock::time_point lastTick, cancelAt;
  double longestGap = 0;
  bool cancelling = false;
  QTimer ticks;
  ticks.setInterval(10);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, MsSince(lastTick));
    lastTick = Clock::now();
  });
  const auto download = [&] {
    panel.ListBox5->clearSelection();
    panel.ListBox5->findItems("stall.ts", Qt::MatchExactly).first()->setSelected(true);
    longestGap = 0;
    lastTick = Clock::now();
    ticks.start();
    const auto start = Clock::now();
    panel.Button11Click();
    ticks.stop();
    return MsSince(start);
  };

  const double stalledMs = download();
  std::printf("stall: %d s stall in the middle of an 8 MiB download, 10 ms timer running\n", stallMs / 1000);
  std::printf("  download took %.0f ms; longest gap between timer ticks %.1f ms (goal < 100)\n", stalledMs,
              longestGap);

  auto onWork = ftp3.OnWork;
  ftp3.OnWork = [&](TFtpSession* sender, TWorkMode mode, qint64 count) {
    onWork(sender, mode, count);
    if (cancelling || count < kHalf) return;
    cancelling = true;
    QTimer::singleShot(500, [&] {
      cancelAt = Clock::now();
      panel.CancelButton->click();
    });
  };
  download();
  const double toFree = MsSince(cancelAt);
  std::printf("  cancelled 0.5 s into the stall: task over, panel free %.1f ms after Cancel (goal < 1000); "
              "status \"%s\"\n",
              toFree, qPrintable(panel.Label8->text()));
  std::printf("  longest gap between timer ticks %.1f ms\n", longestGap);
  form.Shutdown();
  return 0;
}
