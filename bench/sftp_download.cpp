// SFTP download throughput of the media panel and of our bare session
// against OpenSSH's sftp client, on the receiver double's dropbear with
// sftp-server: one large file fetched by each in turn into /dev/shm (or the
// temporary folder), changing which goes first. The session's runs connect,
// log in, download and disconnect, as sftp's do; the panel's run in a window
// (offscreen) connected by SSH, from the click to the file in place. Prints
// the medians in MB/s, the ratios against sftp, the cipher OpenSSH
// negotiated (ours asks for the same one first) and the longest gap between
// two of the bare session's turns.
//
// Usage: sftp_download [MiB, default 1024] [runs, default 5]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "bench/Median.h"
#include "bench/MediaWindow.h"
#include "bench/Transfers.h"
#include "ssh/Ssh.h"
#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/MediaPanel.h"
#include "tests/ssh/ReceiverEndpoint.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

// OpenSSH's client reads the password from a program named in SSH_ASKPASS.
QString WriteAskPass(const QTemporaryDir& dir, const QString& password) {
  const QString path = dir.filePath(QStringLiteral("askpass"));
  QFile script(path);
  if (!script.open(QIODevice::WriteOnly)) qFatal("cannot write the askpass script");
  script.write("#!/bin/sh\necho '" + password.toUtf8() + "'\n");
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  return path;
}

// Runs OpenSSH's sftp for one download; returns its diagnostics.
QByteArray RunSftp(const ReceiverSsh& receiver, const QTemporaryDir& dir, const QString& askPass,
                   const QString& dest, bool verbose) {
  QProcess sftp;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("SSH_ASKPASS"), askPass);
  environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
  sftp.setProcessEnvironment(environment);
  sftp.setStandardInputFile(QProcess::nullDevice());
  QStringList arguments{
      verbose ? QStringLiteral("-v") : QStringLiteral("-q"),
      QStringLiteral("-o"),
      QStringLiteral("StrictHostKeyChecking=no"),
      QStringLiteral("-o"),
      QStringLiteral("UserKnownHostsFile=") + dir.filePath(QStringLiteral("sftp_known_hosts")),
      QStringLiteral("-o"),
      QStringLiteral("PubkeyAuthentication=no"),
      QStringLiteral("-P"),
      QString::number(receiver.Port()),
      QStringLiteral("%1@127.0.0.1:/media/hdd/movie/big.bin").arg(receiver.User()),
      dest};
  sftp.start(QStringLiteral("sftp"), arguments);
  if (!sftp.waitForFinished(-1) || sftp.exitCode() != 0)
    qFatal("sftp failed: %s", sftp.readAllStandardError().constData());
  return sftp.readAllStandardError();
}

struct TClientRuns {
  const char* Name;
  std::vector<double> Seconds;
  double Rate(qint64 bytes) const { return bytes / 1e6 / Median(Seconds); }
};

// Medians first, then every run, both in MB/s.
void Report(const std::vector<const TClientRuns*>& clients, const TClientRuns& theirs, qint64 bytes) {
  for (const TClientRuns* client : clients)
    std::printf("%-5s %8.1f MB/s (median %.2f s)\n", client->Name, client->Rate(bytes), Median(client->Seconds));
  for (const TClientRuns* client : clients) {
    std::printf("%-5s runs (MB/s):", client->Name);
    for (double seconds : client->Seconds) std::printf(" %.0f", bytes / 1e6 / seconds);
    std::printf("\n");
  }
  for (const TClientRuns* client : clients)
    if (client != &theirs)
      std::printf("ratio %s/sftp %.3f (goal at least 0.9)\n", client->Name, client->Rate(bytes) / theirs.Rate(bytes));
}

// The window connected to the receiver by SSH with the media panel open on
// the local folder and the receiver's internal disk chosen.
TMediaPanel& OpenMediaPanelBySsh(TForm1& form, const ReceiverSsh& receiver, const QString& localFolder) {
  TNetworkPanel& net = *form.Network;
  net.Edit1->setText(QStringLiteral("127.0.0.1"));
  net.Edit3->setText(receiver.Password());
  net.UseSshBox->setChecked(true);
  net.SshPortEdit->setText(QString::number(receiver.Port()));
  net.AskHostKey = [](const THostKeyQuestion&) { return true; };
  net.Button12->click();
  return OpenMediaPanelOnInternalDisk(form, localFolder);
}

// The folder for the files: memory when there is room, so that the figures
// compare the clients rather than the noise of a shared disk.
bool PutFilesInMemory(qint64 bytes) {
  const QStorageInfo shm(QStringLiteral("/dev/shm"));
  if (!shm.isValid() || shm.bytesAvailable() <= 4 * bytes) return false;
  qputenv("TMPDIR", "/dev/shm");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
  const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
  const qint64 bytes = mib << 20;
  const bool inMemory = PutFilesInMemory(bytes);

  ReceiverSsh receiver;
  QTemporaryDir local;
  WriteFile(receiver.LocalPath(QStringLiteral("/media/hdd/movie/big.bin")), bytes);
  const QString askPass = WriteAskPass(local, receiver.Password());
  const QString dest = local.filePath(QStringLiteral("down.bin"));

  TSftpSession session;
  session.Endpoint = ReceiverEndpoint(receiver, local.filePath(QStringLiteral("known_hosts")));
  session.OnHostKeyQuestion = [](const THostKeyQuestion&) { return true; };
  QElapsedTimer sinceTurn;
  qint64 longestGap = 0;
  session.OnWait = [&] {
    if (sinceTurn.isValid()) longestGap = std::max(longestGap, sinceTurn.elapsed());
    sinceTurn.start();
  };

  QTemporaryDir program;
  QTemporaryDir panelFolder;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  TForm1 form(program.path() + "/", &dialogs, &shell);
  TMediaPanel& panel = OpenMediaPanelBySsh(form, receiver, panelFolder.path());
  const QString panelDest = panelFolder.filePath(QStringLiteral("big.bin"));

  TClientRuns ours{"ours", {}}, theirs{"sftp", {}}, window{"panel", {}};
  QString cipher;
  const auto oursDownload = [&] {
    QFile::remove(dest);
    QFile file(dest);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(dest));
    ours.Seconds.push_back(Seconds([&] {
      session.Connect();
      session.Get(QStringLiteral("/media/hdd/movie/big.bin"), &file, bytes);
      session.Disconnect();
      file.close();
    }));
    sinceTurn.invalidate();
  };
  const auto sftpDownload = [&] {
    QFile::remove(dest);
    QByteArray diagnostics;
    theirs.Seconds.push_back(
        Seconds([&] { diagnostics = RunSftp(receiver, local, askPass, dest, cipher.isEmpty()); }));
    if (QFileInfo(dest).size() != bytes) qFatal("short download by sftp");
    const auto found = QRegularExpression(QStringLiteral("server->client cipher: (\\S+)"))
                           .match(QString::fromUtf8(diagnostics));
    if (found.hasMatch()) cipher = found.captured(1);
  };
  const auto panelDownload = [&] {
    QFile::remove(panelDest);
    panel.FileListBox1->Update();
    panel.ListBox5->clearSelection();
    const QList<QListWidgetItem*> items = panel.ListBox5->findItems(QStringLiteral("big.bin"), Qt::MatchExactly);
    if (items.isEmpty()) qFatal("the receiver's list lacks the file");
    items.first()->setSelected(true);
    window.Seconds.push_back(Seconds([&] { panel.Button11Click(); }));
    if (QFileInfo(panelDest).size() != bytes) qFatal("short download through the panel");
  };
  const std::vector<std::function<void()>> clients{panelDownload, oursDownload, sftpDownload};
  for (int run = 0; run < runs; ++run)
    for (std::size_t i = 0; i < clients.size(); ++i) clients[(i + std::size_t(run)) % clients.size()]();
  QFile::remove(dest);
  QFile::remove(panelDest);
  std::printf(
      "sftp_download: %lld MiB file, %d runs each, loopback dropbear + sftp-server, files %s, "
      "OpenSSH's cipher %s\n",
      static_cast<long long>(mib), runs, inMemory ? "in /dev/shm" : "on disk",
      cipher.isEmpty() ? "unknown" : qPrintable(cipher));
  Report({&window, &ours, &theirs}, theirs, bytes);
  std::printf("turns    longest gap between two of our caller's turns %lld ms\n",
              static_cast<long long>(longestGap));
  return 0;
}
