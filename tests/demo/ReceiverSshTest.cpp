// The SSH receiver double driven by OpenSSH's own clients, as a user would
// drive a receiver: its file transfer, its shell on a pty, its host key.
#include "tests/receiver/ssh/ReceiverSsh.h"
#include "tests/receiver/telnet/FakeTelnetServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <optional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// status is the exit code, or -1 when QProcess reports an abnormal exit, such as a crash; out and
// err are everything the client wrote to stdout and stderr.
struct Finished {
  int status;
  QByteArray out;
  QByteArray err;
};

// ssh and sftp for one receiver, the password given as typed (through
// SSH_ASKPASS), the host keys kept in a known-hosts file of their own.
class OpenSsh {
 public:
  // Writes a shell script that prints the receiver's password, readable and executable by the
  // owner only; with SSH_ASKPASS_REQUIRE=force, ssh and sftp run it and take its output as the
  // typed password.
  explicit OpenSsh(const ReceiverSsh& receiver) : m_receiver(receiver) {
    QFile askpass(Path("askpass"));
    askpass.open(QIODevice::WriteOnly);
    askpass.write("#!/bin/sh\necho '" + receiver.Password().toUtf8() + "'\n");
    askpass.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  }

  // Every file of the client (askpass, known_hosts, batch and the tests' own copies) lives in one
  // temporary folder, which QTemporaryDir removes when the OpenSsh is destroyed.
  QString Path(const QString& name) const { return m_folder.filePath(name); }

  // The known-hosts file is private to this client, so the first connection records the receiver's
  // key there and later connections are checked against it; LogLevel=ERROR keeps OpenSSH's
  // informational warnings out of err.
  QStringList Options() const {
    return {"-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=" + Path("known_hosts"),
            "-o", "LogLevel=ERROR", "-o", "BatchMode=no"};
  }
  // Always the loopback address; the port goes separately, as -p for ssh and -P for sftp.
  QString Destination() const { return m_receiver.User() + "@127.0.0.1"; }

  // Sets the environment the clients read the password through.
  void Prepare(QProcessEnvironment& environment) const {
    environment.insert("SSH_ASKPASS", Path("askpass"));
    // "force" makes the clients use the askpass program even when they run on a terminal, as in
    // SshOnTerminal.
    environment.insert("SSH_ASKPASS_REQUIRE", "force");
  }

  Finished Ssh(const QString& command) const {
    return Run("ssh", Options() << "-p" << QString::number(m_receiver.Port()) << Destination() << command);
  }
  // sftp -b: the commands of the batch, one a line.
  Finished Sftp(const QString& batch) const {
    // Each call overwrites the same batch file, so only the latest batch is ever on disk.
    QFile file(Path("batch"));
    file.open(QIODevice::WriteOnly);
    file.write(batch.toUtf8());
    file.close();
    return Run("sftp", Options() << "-P" << QString::number(m_receiver.Port()) << "-b" << Path("batch")
                                 << Destination());
  }
  // The clients get the full system environment plus the askpass settings, and stdin reads the
  // null device so they never wait on the test's input; the wait is limited to sixty seconds.
  Finished Run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Prepare(environment);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
  }

 private:
  // Declared before m_receiver, so the folder exists by the time the constructor body writes the
  // askpass script into it.
  QTemporaryDir m_folder;
  // Only a reference: the receiver has to outlive every call that reads its port, user or
  // password.
  const ReceiverSsh& m_receiver;
};

// "ssh -tt" on a terminal of ours, as a user in a terminal window runs it.
class SshOnTerminal {
 public:
  // argv and envp are built before forking, and their pointers point into words and settings,
  // which do not change afterwards. forkpty gives the test the master side with the given size,
  // and the child runs ssh with the slave side as its controlling terminal.
  SshOnTerminal(const OpenSsh& client, const ReceiverSsh& receiver, unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    client.Prepare(environment);
    std::vector<std::string> words{"ssh", "-tt", "-p", std::to_string(receiver.Port())};
    for (const QString& option : client.Options()) words.push_back(option.toStdString());
    words.push_back(client.Destination().toStdString());
    std::vector<std::string> settings;
    for (const QString& entry : environment.toStringList()) settings.push_back(entry.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    for (std::string& entry : settings) envp.push_back(entry.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    m_pid = forkpty(&m_terminal, nullptr, nullptr, &size);
    if (m_pid == 0) {
      // If the test process dies, the kernel kills ssh as well, so no client is left behind.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execvpe("ssh", argv.data(), envp.data());
      // Reached only when exec fails; 127 is the shell's exit code for "command not found".
      _exit(127);
    }
  }
  // Kills ssh, then reaps it so no zombie is left, then closes the master side.
  ~SshOnTerminal() {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    close(m_terminal);
  }

  // A failed ASSERT returns only from Type: the test is marked failed, but the caller goes on.
  void Type(const std::string& text) { ASSERT_EQ(write(m_terminal, text.data(), text.size()), ssize_t(text.size())); }
  void Resize(unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    // Setting the size on the master sends SIGWINCH to ssh, which tells the server later; that
    // delay is why the resize test asks again and again.
    ioctl(m_terminal, TIOCSWINSZ, &size);
  }
  // Reads until the text has appeared after what was read before (true) or
  // twenty seconds have passed.
  bool Shows(const std::string& text) {
    // Matches are found only after m_seen, so consecutive calls must match in order. For example,
    // if the screen holds "a# b# " and m_seen is 0, Shows("# ") moves m_seen to 3, and a second
    // Shows("# ") finds the match at 4 and moves it to 6.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_screen.find(text, m_seen) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready{m_terminal, POLLIN, 0};
      // The 100 ms poll makes sure the deadline is checked even when ssh prints nothing.
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t got = read(m_terminal, buffer, sizeof buffer);
      // EOF or an error, such as after ssh has exited, ends the wait at once instead of waiting
      // out the deadline.
      if (got <= 0) return false;
      m_screen.append(buffer, std::size_t(got));
    }
    m_seen = m_screen.find(text, m_seen) + text.size();
    return true;
  }
  const std::string& Screen() const { return m_screen; }

 private:
  int m_terminal = -1;
  pid_t m_pid = -1;
  std::string m_screen;
  std::size_t m_seen = 0;
};

// The prompt of the receiver's shell in root's home folder; after a cd, the folder replaces "~".
const std::string kPrompt = "root@receiver:~# ";

QByteArray RandomBytes(int size) {
  // A fixed seed gives the same bytes on every run; bounded(256) returns values from 0 to 255.
  QRandomGenerator random(27);
  QByteArray bytes(size, '\0');
  for (char& byte : bytes) byte = char(random.bounded(256));
  return bytes;
}

TEST(ReceiverSsh, FileTransferShowsTheTreeAsRootAndMovesBytesExactly) {
  ReceiverSsh receiver;
  OpenSsh client(receiver);
  // 3 MiB plus 17 bytes is not a multiple of any power-of-two block size, so the transfer ends on
  // a partial block.
  const QByteArray recording = RandomBytes(3 * 1024 * 1024 + 17);
  receiver.AddFile("/media/hdd/movie/20260101 2000 - News.ts", recording);
  const QString local = client.Path("copy.ts");
  // sftp -b stops the batch at the first failing command unless the command starts with "-". The
  // two "-" lines are expected to fail without changing the exit status, and the quotes keep the
  // spaces of the recording's name.
  const Finished sftp = client.Sftp(QStringLiteral(
      "get \"/media/hdd/movie/20260101 2000 - News.ts\" %1\n"
      "put %1 /tmp/back.ts\n"
      "ls -1 /\n"
      "-get /etc/os-release %2\n"
      "-put %1 /new-at-root\n")
      .arg(local, client.Path("host-file")));

  EXPECT_EQ(sftp.status, 0) << sftp.err.toStdString();
  QFile copy(local);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll() == recording);
  EXPECT_TRUE(receiver.ReadFile("/tmp/back.ts") == recording);
  // The listing of "/" shows the receiver's tree, not the host's: its folders appear and the
  // host-only ones do not.
  for (const char* name : {"/etc", "/media", "/usr", "/tmp"})
    EXPECT_TRUE(sftp.out.contains(QByteArray(name) + '\n')) << name << "\n" << sftp.out.toStdString();
  for (const char* name : {"/proc", "/bin", "/root", "/var", "/sys"})
    EXPECT_FALSE(sftp.out.contains(QByteArray(name) + '\n')) << name << "\n" << sftp.out.toStdString();
  EXPECT_FALSE(QFile::exists(client.Path("host-file"))) << "the host's /etc is out of reach";
  // An entry made at "/" would not reach the tree: refused, not lost.
  EXPECT_FALSE(QFile::exists(receiver.LocalPath("/new-at-root")));
  EXPECT_TRUE(sftp.err.contains("/new-at-root")) << sftp.err.toStdString();
  // File transfer adds nothing to the log of shell lines.
  EXPECT_TRUE(receiver.LogLines().isEmpty()) << receiver.LogLines().join(u'|').toStdString();
}

// sftp-server's loader and C library go where a receiver keeps its own, and
// links resolve as on the receiver: neither leads to the host's files.
TEST(ReceiverSsh, FileTransferKeepsTheTreesLibraryFolderAndLinksInsideTheTree) {
  ReceiverSsh receiver;
  OpenSsh client(receiver);
  receiver.AddFile("/lib/modules/tuner.ko", "module");
  // An absolute link, yet /etc-link/passwd below reads the receiver's own /etc/passwd.
  ASSERT_TRUE(QFile::link("/etc", receiver.LocalPath("/etc-link")));
  // Five levels up from /tmp/up lands on the tree's root, so listing it shows media but not the
  // host's proc.
  ASSERT_TRUE(QFile::link("../../../../..", receiver.LocalPath("/tmp/up")));
  const Finished sftp = client.Sftp(QStringLiteral(
      "get /lib/modules/tuner.ko %1\n"
      "put %1 /lib/modules/copy.ko\n"
      "get /etc-link/passwd %2\n"
      "ls -1 /tmp/up/\n")
      .arg(client.Path("tuner.ko"), client.Path("passwd")));

  EXPECT_EQ(sftp.status, 0) << sftp.err.toStdString();
  EXPECT_EQ(receiver.ReadFile("/lib/modules/copy.ko"), "module");
  QFile passwd(client.Path("passwd"));
  ASSERT_TRUE(passwd.open(QIODevice::ReadOnly));
  EXPECT_EQ(passwd.readAll(), receiver.ReadFile("/etc/passwd"));
  EXPECT_TRUE(sftp.out.contains("/tmp/up/media\n")) << sftp.out.toStdString();
  EXPECT_FALSE(sftp.out.contains("/tmp/up/proc\n")) << sftp.out.toStdString();
}

TEST(ReceiverSsh, WithoutFileTransferTheSubsystemIsNotFound) {
  // With file transfer off, the sftp subsystem is looked up through the receiver's shell, which
  // reports the program as not found; plain ssh commands still work.
  ReceiverSsh receiver({}, {.FileTransfer = false});
  OpenSsh client(receiver);
  const Finished sftp = client.Sftp("ls /\n");
  EXPECT_NE(sftp.status, 0);
  EXPECT_TRUE(sftp.err.contains("sh: /usr/lib/sftp-server: not found")) << sftp.err.toStdString();
  EXPECT_EQ(client.Ssh("echo the shell works").out, "the shell works\n");
}

TEST(ReceiverSsh, TheShellOnAPtyIsLoggedInKnowsItsSizeAndRecordsEachLine) {
  ReceiverSsh receiver;
  OpenSsh client(receiver);
  SshOnTerminal terminal(client, receiver, 20, 80);
  ASSERT_TRUE(terminal.Shows(kPrompt)) << terminal.Screen();
  EXPECT_EQ(terminal.Screen().find("login:"), std::string::npos) << "SSH has logged in";
  terminal.Type("stty size\r");
  // The terminal first echoes the typed line, then shows the answer "rows columns" and a new
  // prompt.
  EXPECT_TRUE(terminal.Shows("stty size\r\n20 80\r\n" + kPrompt)) << terminal.Screen();

  // The client announces the new size on its own time: asked until it shows.
  terminal.Resize(33, 97);
  bool followed = false;
  for (int attempt = 0; attempt < 50 && !followed; ++attempt) {
    terminal.Type("stty size\r");
    ASSERT_TRUE(terminal.Shows("stty size\r\n")) << terminal.Screen();
    ASSERT_TRUE(terminal.Shows(kPrompt)) << terminal.Screen();
    // Only the newest answer counts: an older "20 80" earlier on the screen does not end the loop.
    followed = terminal.Screen().ends_with("33 97\r\n" + kPrompt);
  }
  EXPECT_TRUE(followed) << terminal.Screen();

  terminal.Type("cd /media/hdd/movie\r");
  EXPECT_TRUE(terminal.Shows("root@receiver:/media/hdd/movie# "));
  EXPECT_TRUE(receiver.WaitForLogLine("cd /media/hdd/movie"));
  // Lines are logged in the order they were typed, so the first one is the earlier stty size.
  EXPECT_EQ(receiver.LogLines().value(0), "stty size");
}

TEST(ReceiverSsh, ACommandToRunIsRecordedAndAnsweredNeverExecuted) {
  ReceiverSsh receiver;
  OpenSsh client(receiver);
  const QString marker = client.Path("made-on-the-host");
  const QString command = "touch " + marker + "; echo answered";
  const Finished ssh = client.Ssh(command);
  EXPECT_EQ(ssh.status, 0) << ssh.err.toStdString();
  // The command is answered by the receiver's shell, which has no touch, so the marker file never
  // appears on the host.
  EXPECT_EQ(ssh.out, "sh: touch: not found\nanswered\n");
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_EQ(receiver.LogLines(), QStringList{command});
}

TEST(ReceiverSsh, TheHostKeyIsTheOneOpenSshSeesAndAReplacedOneIsRefused) {
  ReceiverSsh receiver;
  OpenSsh client(receiver);
  const Finished first = client.Ssh("echo first");
  ASSERT_EQ(first.out, "first\n") << first.err.toStdString();
  // ssh-keygen -l lists the fingerprint of the key that the first connection recorded in the
  // private known_hosts file.
  const Finished listed = client.Run("ssh-keygen", {"-l", "-f", client.Path("known_hosts")});
  EXPECT_TRUE(listed.out.contains(receiver.HostKeyFingerprint().toUtf8() + ' ')) << listed.out.toStdString();
  EXPECT_TRUE(listed.out.contains("(ED25519)")) << listed.out.toStdString();
  EXPECT_EQ(receiver.HostKeyType(), "ssh-ed25519");

  const QString before = receiver.HostKeyFingerprint();
  const quint16 port = receiver.Port();
  receiver.ReplaceHostKey();
  EXPECT_EQ(receiver.Port(), port);
  EXPECT_NE(receiver.HostKeyFingerprint(), before);
  // The same port now presents a different key than the one recorded, so OpenSSH warns and the
  // command never reaches the shell, as shown at 279.
  const Finished refused = client.Ssh("echo second");
  EXPECT_NE(refused.status, 0);
  EXPECT_TRUE(refused.err.contains("REMOTE HOST IDENTIFICATION HAS CHANGED")) << refused.err.toStdString();
  EXPECT_FALSE(receiver.LogLines().contains("echo second"));
}

TEST(ReceiverSsh, AStalledConnectionAnswersOnceResumedWhileNewOnesAreServed) {
  ReceiverSsh receiver;
  OpenSsh client(receiver);
  SshOnTerminal terminal(client, receiver, 24, 80);
  ASSERT_TRUE(terminal.Shows(kPrompt)) << terminal.Screen();
  receiver.Stall();
  terminal.Type("echo after the stall\r");
  // Served once the line above was typed: by then the stalled connection
  // would have answered, were it answering.
  EXPECT_EQ(client.Ssh("echo meanwhile").out, "meanwhile\n");
  EXPECT_FALSE(receiver.LogLines().contains("echo after the stall"));
  EXPECT_EQ(terminal.Screen().find("after the stall"), std::string::npos);
  receiver.Resume();
  EXPECT_TRUE(terminal.Shows("after the stall\r\n" + kPrompt)) << terminal.Screen();
}

// Ended while a connection is stalled, the server takes every process of it
// along: none of them names its folder any more.
TEST(ReceiverSsh, NothingOfTheServerOutlivesItEvenWhenStalled) {
  // The optional lets the test destroy the receiver in the middle while the client and the
  // terminal still exist.
  std::optional<ReceiverSsh> receiver(std::in_place);
  // The parent of Root; any process whose command line contains it belongs to this server.
  const QString folder = QFileInfo(receiver->Root()).path();
  OpenSsh client(*receiver);
  SshOnTerminal terminal(client, *receiver, 24, 80);
  ASSERT_TRUE(terminal.Shows(kPrompt)) << terminal.Screen();
  receiver->Stall();
  receiver.reset();
  QStringList left;
  // Reads the command line of every numeric /proc entry. Processes that ended during the scan fail
  // to open and are skipped.
  for (const QString& pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
    QFile commandLine("/proc/" + pid + "/cmdline");
    if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(folder.toLocal8Bit()))
      left << pid;
  }
  EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

}  // namespace
