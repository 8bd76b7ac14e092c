// The media panel filling its receiver list from the receiver double's
// vsftpd: a movie folder of recordings with their side files, chosen through
// the disk box of a real window (offscreen). Each folder size runs in a
// process of its own, so the peak memory printed is that size's alone.
// Prints the seconds from the disk choice to the painted list (median of the
// runs) and the process's peak resident memory. Goals: 3 000 entries in
// under 0.3 s, 100 000 in under 5 s.
//
// Usage: media_list [entries ...] (default 3000 100000); MEDIA_LIST_RUNS
// sets the runs per size (default 3), MEDIA_LIST_LIMIT the seconds after
// which a size is given up (default 300).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "bench/Median.h"
#include "tasks/MediaPanel.h"
#include "tests/receiver/ftp/ReceiverFtp.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

// What one recording leaves in the movie folder.
const char* const kSideFiles[] = {".ts", ".ts.meta", ".eit", ".ts.ap", ".ts.sc", ".ts.cuts"};

void FillMovieFolder(const ReceiverFtp& receiver, int entries) {
  const QString folder = receiver.LocalPath(QStringLiteral("/media/hdd/movie/"));
  for (int i = 0; i < entries; ++i) {
    const QString name = QStringLiteral("20260101 %1 - Channel %2 - Recording %3%4")
                             .arg(i % 2400, 4, 10, QLatin1Char('0'))
                             .arg(i % 40)
                             .arg(i / 6)
                             .arg(QLatin1String(kSideFiles[i % 6]));
    QFile file(folder + name);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
  }
}

double PeakMiB(const rusage& usage) { return usage.ru_maxrss / 1024.0; }

// Runs in the child: prints the median seconds; exit status 0 when every
// run listed all entries.
int MeasureFill(int entries, int runs) {
  int argc = 1;
  char name[] = "media_list";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ReceiverFtp receiver;
  FillMovieFolder(receiver, entries);
  // The receiver double's folder holds a sample recording of its own.
  int listed = 0;
  for (QDirIterator files(receiver.LocalPath(QStringLiteral("/media/hdd/movie")), QDir::Files); files.hasNext();
       files.next())
    ++listed;
  QTemporaryDir program;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  TForm1 form(program.path() + "/", &dialogs, &shell);
  form.Network->Edit1->setText(QStringLiteral("127.0.0.1"));
  form.Network->Edit3->setText(receiver.Password());
  form.Network->Edit5->setMaxLength(5);
  form.Network->Edit5->setText(QString::number(receiver.Port()));
  form.Network->Button12->click();
  form.Button4->click();
  form.show();
  TMediaPanel& panel = *form.Media;
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    panel.ComboBox1->setCurrentIndex(0);
    panel.ComboBox1Change();
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    panel.ComboBox1->setCurrentIndex(1);
    panel.ComboBox1Change();
    QApplication::processEvents();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (panel.ListBox5->count() != listed) {
      std::fprintf(stderr, "media_list: %d entries listed of %d\n", panel.ListBox5->count(), listed);
      return 1;
    }
  }
  std::printf("media_list: %6d entries: %7.3f s (median of %d, min %.3f, max %.3f)", entries, Median(seconds), runs,
              *std::min_element(seconds.begin(), seconds.end()), *std::max_element(seconds.begin(), seconds.end()));
  std::fflush(stdout);
  form.Shutdown();
  return 0;
}

enum class Outcome { Done, Failed, TooSlow };

// Waits for the child, giving up after the limit; its usage is left in usage.
Outcome WaitFor(pid_t child, int limitSeconds, rusage& usage) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  int status = 0;
  while (::wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      return Outcome::TooSlow;
    }
    ::usleep(20000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Done : Outcome::Failed;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(QByteArray(argv[i]).toInt());
  if (sizes.empty()) sizes = {3000, 100000};
  const int runs = qEnvironmentVariableIsSet("MEDIA_LIST_RUNS") ? qEnvironmentVariableIntValue("MEDIA_LIST_RUNS") : 3;
  const int limit =
      qEnvironmentVariableIsSet("MEDIA_LIST_LIMIT") ? qEnvironmentVariableIntValue("MEDIA_LIST_LIMIT") : 300;
  int failures = 0;
  for (int entries : sizes) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(MeasureFill(entries, runs));
    rusage usage{};
    const Outcome outcome = WaitFor(child, limit, usage);
    if (outcome == Outcome::Done) {
      std::printf(", peak memory %.1f MiB\n", PeakMiB(usage));
      continue;
    }
    ++failures;
    if (outcome == Outcome::TooSlow)
      std::printf("media_list: %6d entries: not done within %d s, peak memory %.1f MiB\n", entries, limit,
                  PeakMiB(usage));
  }
  std::printf("media_list: goals 3000 entries < 0.3 s, 100000 entries < 5 s\n");
  return failures == 0 ? 0 : 1;
}
